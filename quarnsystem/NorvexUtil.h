// One set-up of the cluster-directory and compliance libraries for the whole process, and the
// directory walks the provider and the object services share.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "halvek/Logger.h"
#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"
#include "norvex/Norvex.h"
#include "norvex/QuarnCompliance.h"

namespace QuarnNorvexUtil {

class NorvexHandles : public Halvek::ObjectImpl {
public:
   // Created on first use and kept until the process ends; throws Brask::Fault::SystemError
   // when a library cannot be set up (the next call tries again).
   static Halvek::Ref<NorvexHandles> GetInstance();

   NorvexHandles();
   ~NorvexHandles() override;

   NORVEX_Handle GetNorvexHandle() const { return _norvexHandle; }
   QuarnCompliance_Handle GetComplianceHandle() const { return _complianceHandle; }
   Halvek::Service::Logger* GetLogger() const { return _logger.GetPtr(); }

private:
   NORVEX_Handle _norvexHandle = -1;
   QuarnCompliance_Handle _complianceHandle = 0;
   Halvek::Ref<Halvek::Service::Logger> _logger;
};

class NorvexUtil : public Halvek::ObjectImpl {
public:
   NorvexUtil();

   bool IsObjectAccessible(const QUARNUUID& object);
   int32_t WhatIfDecom(const QUARNUUID& object, QuarnWhatIf_DecomResult* result);
   void WhatIfDecomDestroy(QuarnWhatIf_DecomResult* result);

   bool IsObjectEntryMissingOrFlagged(const QUARNUUID& object, const QUARNUUID& cluster);
   // Appends (name, UUID text) of each top-level directory of the container.
   void ListTopLevelDirectories(const QUARNUUID& container, const QUARNUUID& cluster,
                                std::vector<std::pair<std::string, std::string>>& directories);
   // datastores: the directory names under "/dalk/volumes/" of the storage product's datastores.
   void ParseVmIdPath(const std::string& vmId, std::string& homeDir, const std::vector<std::string>& datastores);
   void MapVmIdToUuid(const std::string& vmId, QUARNUUID* uuid, const std::vector<std::string>& datastores);

private:
   Halvek::Service::Logger* Log() const { return _handles->GetLogger(); }

   Halvek::Ref<NorvexHandles> _handles;
};

} // namespace QuarnNorvexUtil

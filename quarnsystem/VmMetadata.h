// VM HA metadata of the object services: written and removed through the storage-object
// library on the VM's home-directory object, read back from the cluster directory's
// HA_METADATA entries. Every step logs "MDMgr : <step>: ..." on the logger it is given.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "KestanBatch.h"
#include "NorvexHAMetadata.h"
#include "brask/Brask.h"
#include "halvek/Logger.h"
#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"
#include "norvex/Norvex.h"
#include "ostra/host-storage.h"

namespace Quarn {
namespace PyNorvexUtil {

using VmMetadataInput = Ostra::Vm::MetadataManager::VmMetadataInput;
using VmMetadataResult = Ostra::Vm::MetadataManager::VmMetadataResult;
using VmMetadataInputArray = Brask::DataArray<VmMetadataInput>;
using VmMetadataResultArray = Brask::DataArray<VmMetadataResult>;

// Keeps the storage-object library initialised while an update or a clear runs; closes only
// an initialisation of its own, so a failed one leaves the module's opening in place.
class MDUtil : public Halvek::ObjectImpl {
public:
   explicit MDUtil(Halvek::Service::Logger* logger);
   ~MDUtil() override;

private:
   Halvek::Ref<Halvek::Service::Logger> _logger;
   bool _initialized;
};

// One result per input, in input order; each input is written as a batch of its own.
void UpdateMetadata(Halvek::Service::Logger* logger, long timeout, VmMetadataInputArray* inputs,
                    Halvek::Ref<VmMetadataResultArray>& results);
// The home-directory object's UUID text of a valid input; a management-API fault otherwise.
void ValidateInput(MDUtil& holder, VmMetadataInput* input, std::string& uuidText,
                   const std::vector<std::string>& containerIds);
// One item per entry, in key order.
void InitKestanInputs(MDUtil& holder, Halvek::Service::Logger* logger,
                      const std::map<std::string, VmMetadataInput*>& inputs, KestanBatch& batch);
// One result per filled item. With a failed `callStatus`, items that report no failure of
// their own were not carried out: they get a system error with the call's status text.
void BuildVmMetadataResult(MDUtil& holder, Halvek::Service::Logger* logger, const KestanBatch& batch,
                           VmMetadataResultArray* results, Kestan_Status callStatus = KESTAN_OK);
// A result for one VM: its id, the metadata when read (null: none) and the fault, if any.
Halvek::Ref<VmMetadataResult> MakeVmMetadataResult(const std::string& vmId, const std::string* metadata,
                                                   Brask::MethodFault* fault);
// The fault of a failed item status; null for a status that shows no failure.
void KestanErrorToFault(MDUtil& holder, Kestan_Status status, Halvek::Ref<Brask::MethodFault>& fault);

// Fetches and decodes the HA_METADATA entry behind `header` (length: the full entry's, may be
// null); a failure is logged under `step` and its status returned.
std::int32_t ReadHaMetadataEntry(Halvek::Service::Logger* logger, const char* step, const NORVEX_EntryHeader* header,
                                 DecodedHAMetadata& record, std::uint32_t* length);

// One result per VM id, in order.
void RetrieveMetadata(Halvek::Service::Logger* logger, Brask::Array<std::string>* vmIds,
                      Halvek::Ref<VmMetadataResultArray>& results);
// Every readable record, or those of the datastore the URL names (empty: all).
void RetrieveAllMetadata(Halvek::Service::Logger* logger, const std::string& datastoreUrl,
                         Halvek::Ref<VmMetadataResultArray>& results);
// The walk's function per HA_METADATA entry; the context is the walk's own.
int GetAllHAMD(void* context, const NORVEX_EntryHeader* header);

// Removes the metadata of every accessible VM in the cluster, in one batch.
void ClearMetadata(Halvek::Service::Logger* logger, long timeout, Halvek::Ref<VmMetadataResultArray>& results);
// The population pass's function per HA_METADATA entry.
int InitHAMDForClear(void* context, const NORVEX_EntryHeader* header);

} // namespace PyNorvexUtil
} // namespace Quarn

// Helpers of the disk-mapping computation and validation.
#pragma once

#include "QuarnLibManager.h"

#include <string>
#include <vector>

namespace Quarnsvc {

// A host has at most this many disk groups, a group this many capacity disks.
constexpr std::size_t kMaxDiskGroupsPerHost = 5;
constexpr int kMaxCapacityDisksPerGroup = 7;

// The mapping's non-empty canonical names, sorted byte-wise.
void CollectMappingDiskNames(const Ostra::Quarn::Host::DiskMapping* mapping, std::vector<std::string>& names);
void LogDiskMappings(Halvek::Service::Logger* logger, const DiskMappingArray* mappings);
std::vector<std::string> CapacityDiskNames(const Ostra::Quarn::Host::DiskMapping* mapping);

// A name of a disk the host no longer sees: "quarn:" and its Quarn UUID.
bool IsQuarnUuidName(const std::string& name);
// The UUID when exactly 36 characters follow the prefix, else empty.
void ExtractQuarnUuid(const std::string& name, std::string& uuid);

} // namespace Quarnsvc

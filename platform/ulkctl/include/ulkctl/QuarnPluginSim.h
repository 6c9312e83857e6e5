// Control of the plug-in's simulated host: the disks and disk groups it reports, its call log
// and its failures. Tests and the demo steer it; the system's code never calls these.
//
// Simulated-host settings it reads on every call:
//   "ulkctl.hostDescription"   a host description file, loaded when the setting names a new file
//   "ulkctl.autoClaim", "ulkctl.autoMount"   "1" turns the mode on
//   "ulkctl.<Operation>"       N: the next N calls fail ("<Operation>.at" = K: only the K-th);
//   "ulkctl.<Operation>.message", ".exception" (a kind of ThrowQuarnCtlExceptionOfKind),
//   ".disk" (the disk a storage exception names), ".afterChange" ("1": fail after the change)
// Every call is recorded in the journal channel "ulkctl.plugin" as "<Operation> <arguments>".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ulkctl/QuarnPlugin.h"

namespace UlkCtl {
namespace Quarn {
namespace SimHost {

extern const char* const kCallChannel;  // "ulkctl.plugin"

// Forgets disks, groups and the loaded description (settings and journal stay).
void Reset();
void SetDisks(const std::vector<CtlDiskInfo>& disks);
void AddDisk(const CtlDiskInfo& disk);
void SetDiskMappings(const std::vector<CtlDiskMapping>& mappings);
std::vector<CtlDiskInfo> GetDisks();
std::vector<CtlDiskMapping> GetDiskMappings();

// Lines of a description, blank lines and "#" comments aside:
//   disk name=<n> uuid=<u> state=<i> reason=<i> ssd=<0|1> absent=<0|1> capacityFlash=<0|1> formatVersion=<i>
//   group cache=<n> cacheUuid=<u> capacity=<n>:<u>,<n>:<u> formatVersion=<i> allFlash=<0|1> flag=<0|1>
// Omitted keys keep the record's defaults. Throws QuarnCtlException naming the line on bad input.
void LoadHostDescription(const std::string& path);
void ParseHostDescription(const std::string& text);

// Arms a failure through the simulated host's settings (see above).
void FailCall(const std::string& operation, int times, const std::string& message,
              const std::string& kind = "QuarnCtlException", const std::string& disk = std::string(),
              bool afterChange = false);

// Recorded calls, optionally of one operation only, as "<Operation> <arguments>".
std::vector<std::string> GetCalls(const std::string& operation = std::string());
std::size_t CountCalls(const std::string& operation = std::string());

// Calls the installed callbacks as the library would from its own threads.
void FireTaskProgress(const std::string& progressName, std::uint64_t startTime, int percent);
void FireSyncConfiguration();

}  // namespace SimHost
}  // namespace Quarn
}  // namespace UlkCtl

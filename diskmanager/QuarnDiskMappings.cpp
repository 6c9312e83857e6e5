// Eligibility, computation and validation of disk mappings.
#include "QuarnDiskMappings.h"

#include "QuarnDiskResults.h"
#include "QuarnFaults.h"

#include <algorithm>
#include <map>

namespace Quarnsvc {

using Halvek::System::AutoLock;
using Halvek::System::Mutex;
using Ostra::Host::ScsiDisk;
using Ostra::Quarn::Host::DiskMapping;
using Pellux::Lib::Quarn::QuarnCtlException;

namespace {

const char kQuarnUuidPrefix[] = "quarn:";

struct CandidateCacheDisk {
   Halvek::Ref<ScsiDisk> disk;
   int count;
   std::vector<Halvek::Ref<ScsiDisk>> added;
};

std::string OrUnset(const std::string& name) { return name.empty() ? std::string("<unset>") : name; }

} // namespace

// The size of the array counts its terminating zero, hence the minus one: 7 - 1 = 6 characters are
// compared. A shorter name compares unequal, so an empty name is not a UUID name.
bool IsQuarnUuidName(const std::string& name) { return name.compare(0, sizeof kQuarnUuidPrefix - 1, kQuarnUuidPrefix) == 0; }

void ExtractQuarnUuid(const std::string& name, std::string& uuid) {
   const std::size_t prefix = sizeof kQuarnUuidPrefix - 1;
   // The whole name must be 6 + 36 = 42 characters long. Anything else gives an empty uuid, which
   // overwrites what the caller had in it; the characters of the UUID themselves are not checked.
   uuid = IsQuarnUuidName(name) && name.size() == prefix + 36 ? name.substr(prefix) : std::string();
}

// Names keep the order of the mapping, and empty ones are kept too, so the size equals the number
// of capacity disks. ValidateExistingMapping relies on that when it compares counts.
std::vector<std::string> CapacityDiskNames(const DiskMapping* mapping) {
   std::vector<std::string> names;
   if (mapping->nonSsd) {
      for (const auto& disk : mapping->nonSsd->GetValues()) {
         names.push_back(CanonicalName(disk.GetPtr()));
      }
   }
   return names;
}

// Appends to names and then sorts the whole list, including what was there before. The sort puts
// equal names side by side, which the adjacent_find checks in the callers need.
void CollectMappingDiskNames(const DiskMapping* mapping, std::vector<std::string>& names) {
   const std::string cache = CanonicalName(mapping->ssd.GetPtr());
   if (!cache.empty()) {
      names.push_back(cache);
   }
   for (const std::string& name : CapacityDiskNames(mapping)) {
      if (!name.empty()) {
         names.push_back(name);
      }
   }
   std::sort(names.begin(), names.end());
}

void LogDiskMappings(Halvek::Service::Logger* logger, const DiskMappingArray* mappings) {
   if (mappings == nullptr) {
      return;
   }
   for (std::size_t i = 0; i < mappings->GetLength(); ++i) {
      const DiskMapping* mapping = (*mappings)[i];
      std::string capacity;
      for (const std::string& name : CapacityDiskNames(mapping)) {
         capacity += (capacity.empty() ? "" : ", ") + name;
      }
      logger->Log(5, "%1: Mapping[%2]: { SSD: %3, MDs: %4 }", "LogDiskMappings", i, CanonicalName(mapping->ssd.GetPtr()),
                  capacity);
   }
}

// Spreads the non-SSD candidates over cache disks and returns one mapping per cache disk that
// received some. SSD candidates start new groups; if none can, the capacity disks go to existing
// groups of the same kind. mappings is set to a new array on return, perhaps an empty one, so
// callers may dereference it.
void QuarnManagerImpl::ComputeMappings(const DiskArray& candidates, bool allFlash,
                                       Halvek::Ref<DiskMappingArray>& mappings, bool& exceeded) {
   std::vector<CtlDiskMapping> existing;
   try {
      Plugin().GetDiskMappings(existing, true);
   } catch (const QuarnCtlException& e) {
      _logger->Log(3, "Error retrieving disk mappings: %1", e.GetMessage());
      existing.clear();
   }

   std::vector<CandidateCacheDisk> caches;
   std::vector<Halvek::Ref<ScsiDisk>> capacityDisks;
   bool skipped = false;
   for (const auto& disk : candidates.GetValues()) {
      if (!IsSsd(disk.GetPtr())) {
         capacityDisks.push_back(disk);
      } else if (existing.size() + caches.size() < kMaxDiskGroupsPerHost) {
         caches.push_back({disk, 0, {}});
      } else {
         skipped = true;
      }
   }

   // Existing groups are extended only when no new group can be started, either because no SSD was
   // offered or because the host is at its group limit.
   if (caches.empty() && !existing.empty()) {
      // GetDisksFromMosk must not be called with the lock held, so a lock held on entry is
      // released for the call and taken again afterwards. Other threads can change the groups in
      // that window.
      const bool relock = IsLockHeld();
      if (relock) {
         Unlock();
      }
      Halvek::Ref<DiskArray> hostDisks;
      try {
         GetDisksFromMosk(hostDisks);
      } catch (const Brask::Fault::SystemError::Exception& e) {
         _logger->Log(3, "GetDisksFromMosk error %1", static_cast<Brask::Fault::SystemError*>(e.GetFault())->reason);
         existing.clear();
      }
      for (const CtlDiskMapping& group : existing) {
         // All-flash capacity goes only to all-flash groups and hybrid capacity only to hybrid
         // ones; groups with flag set are passed over.
         if (group.allFlash != allFlash || group.flag) {
            continue;
         }
         Halvek::Ref<ScsiDisk> cache;
         FindDiskByName(group.cacheDiskName, hostDisks.GetPtr(), cache);
         if (cache) {
            // The count starts at the group's present size, so a group with 5 capacity disks can
            // take 2 more before it reaches the limit of 7.
            caches.push_back({cache, static_cast<int>(group.capacityDisks.size()), {}});
         }
      }
      if (relock) {
         Lock();
      }
   }

   bool limited = false;
   // Only a full candidate group is a limit; without any candidate the disks lack a cache disk.
   for (std::size_t i = 0; i < capacityDisks.size() && !caches.empty(); ++i) {
      // Sorting before each placement puts the least filled group in front, and the stable sort
      // keeps ties in their current order. With empty groups A and B and five disks, A gets the
      // first, fourth and fifth and B the second and third.
      std::stable_sort(caches.begin(), caches.end(),
                       [](const CandidateCacheDisk& a, const CandidateCacheDisk& b) { return a.count < b.count; });
      // The front group is the least filled, so if it is full, so are the others and the remaining
      // disks have no place. With two new groups this happens at the fifteenth disk.
      if (caches.front().count >= kMaxCapacityDisksPerGroup) {
         limited = true;
         break;
      }
      caches.front().added.push_back(capacityDisks[i]);
      ++caches.front().count;
   }

   // The map points into caches, so that vector must not be sorted or resized from here on.
   // Iteration follows the addresses of the disk objects, so the order of the mappings says
   // nothing about the order of the candidates.
   std::map<const ScsiDisk*, const CandidateCacheDisk*> byIdentity;
   for (const CandidateCacheDisk& cache : caches) {
      // Cache disks that received nothing are dropped, since a mapping needs a capacity disk.
      if (!cache.added.empty()) {
         byIdentity[cache.disk.GetPtr()] = &cache;
      }
   }
   Halvek::Ref<DiskMappingArray> made = new DiskMappingArray();
   for (const auto& entry : byIdentity) {
      Halvek::Ref<DiskMapping> mapping = new DiskMapping();
      mapping->ssd = entry.second->disk;
      for (const auto& disk : entry.second->added) {
         mapping->GetNonSsd()->Append(disk.GetPtr());
      }
      made->Append(mapping.GetPtr());
   }
   mappings = made;
   // Reports a limit only if there was something to place and nothing could be placed. A host
   // whose matching groups all hold 7 disks sets it; a run that places 14 of 15 disks does not,
   // and the last disk is just left out.
   exceeded = !capacityDisks.empty() && made->GetLength() == 0 && (limited || skipped);
}

// Plans groups from flash disks alone and lists in usedNames the disks the hybrid pass must not
// see. If no disk qualifies, mappings and exceeded stay as the caller set them, so callers
// initialise exceeded and accept a null mappings.
void QuarnManagerImpl::ComputeAllFlashMappings(const DiskArray& disks, Halvek::Ref<DiskMappingArray>& mappings,
                                               std::vector<std::string>& usedNames, bool& exceeded) {
   // An empty name list would query every disk of the host.
   if (disks.GetLength() == 0) {
      return;
   }
   try {
      std::vector<std::string> names;
      for (const auto& disk : disks.GetValues()) {
         names.push_back(CanonicalName(disk.GetPtr()));
      }
      std::vector<CtlDiskInfo> records;
      {
         AutoLock<Mutex> guard(*_cacheLock);
         DiskQueryFilter eligible;
         eligible.matchState = true;
         LimitQueryDisksForQuarn(_logger.GetPtr(), names, eligible, _diskCache, records);
         // Keeps SSDs and capacity flash; other disks are left for the hybrid pass.
         records.erase(std::remove_if(records.begin(), records.end(),
                                      [](const CtlDiskInfo& r) { return !r.ssd && !r.capacityFlash; }),
                       records.end());
      }
      Halvek::Ref<DiskResultArray> results;
      MarshalPelluxDiskResults(_logger.GetPtr(), nullptr, records, results, false);
      if (results->GetLength() > 0) {
         _logger->Log(5, "Queried %1 All-Flash eligible disks to be added to QUARN", results->GetLength());
         DiskArray candidates;
         for (const auto& result : results->GetValues()) {
            candidates.Append(result->disk.GetPtr());
            // A capacity-flash disk counts as used even if ComputeMappings found no place for it,
            // which keeps it out of the hybrid groups. An SSD counts as used only once it heads a
            // mapping, so a spare one can still become the cache disk of a hybrid group.
            if (!IsSsd(result->disk.GetPtr())) {
               usedNames.push_back(CanonicalName(result->disk.GetPtr()));
            }
         }
         ComputeMappings(candidates, true, mappings, exceeded);
         _logger->Log(5, "Computed %1 All-Flash mappings from the queried %2 disks for QUARN", mappings->GetLength(),
                      candidates.GetLength());
         LogDiskMappings(_logger.GetPtr(), mappings.GetPtr());
         for (const auto& mapping : mappings->GetValues()) {
            usedNames.push_back(CanonicalName(mapping->ssd.GetPtr()));
         }
      }
   } catch (const Brask::MethodFault::Exception& e) {
      _logger->Log(5, "Got fault %1", Halvek::DemangleTypeName(typeid(*e.GetFault()).name()));
   }
}

// Divides the disks by canonical name into those the all-flash plan uses and the rest, in their
// given order. If a fault gets here, the plan is dropped and the full list goes to remaining, so
// the hybrid pass still runs.
void QuarnManagerImpl::SplitAllFlashDisks(const DiskArray& disks, Halvek::Ref<DiskMappingArray>& allFlashMappings,
                                          Halvek::Ref<DiskArray>& remaining, bool& exceeded) {
   try {
      std::vector<std::string> used;
      ComputeAllFlashMappings(disks, allFlashMappings, used, exceeded);
      Halvek::Ref<DiskArray> rest = new DiskArray();
      for (const auto& disk : disks.GetValues()) {
         if (std::find(used.begin(), used.end(), CanonicalName(disk.GetPtr())) == used.end()) {
            rest->Append(disk.GetPtr());
         }
      }
      remaining = rest;
   } catch (const Brask::MethodFault::Exception& e) {
      _logger->Log(5, "Got fault %1", Halvek::DemangleTypeName(typeid(*e.GetFault()).name()));
      Halvek::Ref<DiskArray> all = new DiskArray();
      for (const auto& disk : disks.GetValues()) {
         all->Append(disk.GetPtr());
      }
      remaining = all;
      // Null means no all-flash plan; AppendAll accepts it.
      allFlashMappings = nullptr;
   }
}

void QuarnManagerImpl::CollectRestampMappings(const DiskArray& givenDisks, DiskMappingArray& mappings) {
   // With no disk given, no group was asked for.
   if (givenDisks.GetLength() == 0) {
      return;
   }
   std::vector<std::string> ssdNames;
   for (const auto& disk : givenDisks.GetValues()) {
      if (IsSsd(disk.GetPtr())) {
         ssdNames.push_back(CanonicalName(disk.GetPtr()));
      }
   }
   std::vector<CtlDiskInfo> records;
   {
      AutoLock<Mutex> guard(*_cacheLock);
      LimitQueryDisksForQuarn(_logger.GetPtr(), ssdNames, DiskQueryFilter(), _diskCache, records);
   }
   std::vector<std::string> kept;
   for (const CtlDiskInfo& record : records) {
      // Only cache disks are kept, because a group is looked up below by the name of its cache
      // disk.
      if (record.ssd && record.reason == kReasonNeedsRestamp) {
         kept.push_back(record.name);
      }
   }
   // Leaves early to save the plug-in query and the host disk query when nothing needs a restamp.
   if (kept.empty()) {
      return;
   }
   std::vector<CtlDiskMapping> groups;
   try {
      Plugin().GetDiskMappings(groups, true);
   } catch (const QuarnCtlException& e) {
      _logger->Log(3, "Error retrieving disk mappings: %1", e.GetMessage());
      groups.clear();
   }
   Halvek::Ref<DiskArray> hostDisks;
   try {
      GetDisksFromMosk(hostDisks);
   } catch (const Brask::Fault::SystemError::Exception& e) {
      _logger->Log(3, "GetDisksFromMosk error %1", static_cast<Brask::Fault::SystemError*>(e.GetFault())->reason);
      // Without host disks no group can be completed, so the loop below is given nothing to do.
      groups.clear();
   }
   for (const CtlDiskMapping& group : groups) {
      if (std::find(kept.begin(), kept.end(), group.cacheDiskName) == kept.end()) {
         continue;
      }
      Halvek::Ref<DiskMapping> mapping = new DiskMapping();
      FindDiskByName(group.cacheDiskName, hostDisks.GetPtr(), mapping->ssd);
      bool complete = static_cast<bool>(mapping->ssd);
      for (const CtlCapacityDisk& capacity : group.capacityDisks) {
         Halvek::Ref<ScsiDisk> disk;
         FindDiskByName(capacity.name, hostDisks.GetPtr(), disk);
         if (disk) {
            mapping->GetNonSsd()->Append(disk.GetPtr());
         } else {
            complete = false;
         }
      }
      // A group whose disks the host does not all report cannot be restamped from here.
      if (!complete) {
         _logger->Log(4, "Skipping restamp of disk group %1: not all of its disks are reported by the host",
                      group.cacheDiskName);
         continue;
      }
      mappings.Append(mapping.GetPtr());
   }
}

// Checks the whole request before any disk is touched: at least two names in total, and no name
// twice, even across mappings. Mappings {a, b} and {b, c} sort to a, b, b, c and fault on b. The
// count is a total, so two mappings with just a cache disk pass here and are rejected one by one
// in ValidateMapping.
void QuarnManagerImpl::CheckDiskUniquenessAndCount(DiskMappingArray* mappings) {
   std::vector<std::string> names;
   if (mappings != nullptr) {
      for (const auto& mapping : mappings->GetValues()) {
         CollectMappingDiskNames(mapping.GetPtr(), names);
      }
   }
   // The names of different mappings must be in one sorted run for adjacent_find to see duplicates
   // across mappings.
   std::sort(names.begin(), names.end());
   if (mappings == nullptr || mappings->GetLength() == 0 || names.size() < 2) {
      _logger->Log(3, "Error checking disks (only found %1): insufficient disks in given mappings", names.size());
      ThrowFault(Halvek::Ref<Brask::MethodFault>(new Ostra::Fault::InsufficientDisks()).GetPtr());
   }
   auto duplicate = std::adjacent_find(names.begin(), names.end());
   if (duplicate != names.end()) {
      _logger->Log(3, "Error checking disk uniqueness, duplicate disks found in mappings: %1", *duplicate);
      ThrowFault(MakeDiskFault<Ostra::Fault::DuplicateDisks>(*duplicate).GetPtr());
   }
}

// Runs its checks from cheap to costly and stops at the first error, which it stores in the result
// instead of throwing, so that AddDiskMappings can go on with the next mapping. The mapping and
// the disk results are filled in either way; the disk results stay empty if a check before the
// query fails.
void QuarnManagerImpl::ValidateMapping(DiskMapping* mapping, Halvek::Ref<Ostra::Quarn::Host::DiskMapResult>& result) {
   Halvek::Ref<DiskResultArray> diskResults = new DiskResultArray();
   Halvek::Ref<Brask::MethodFault> error;
   std::vector<std::string> names;
   CollectMappingDiskNames(mapping, names);

   if (names.empty()) {
      _logger->Log(3, "Given invalid empty mapping");
      error = new Ostra::Fault::InsufficientDisks();
   }
   if (!error) {
      _logger->Log(5, "Checking %1 disks for uniqueness", names.size());
      auto duplicate = std::adjacent_find(names.begin(), names.end());
      if (duplicate != names.end()) {
         _logger->Log(3, "Duplicate disks found in mapping: %1", *duplicate);
         error = MakeDiskFault<Ostra::Fault::DuplicateDisks>(*duplicate);
      }
      _logger->Log(5, "Done checking disk uniqueness: %1", error ? "FAIL" : "OK");
   }
   if (!error && (!mapping->nonSsd || mapping->nonSsd->GetLength() == 0)) {
      _logger->Log(3, "Error checking disk count: insufficient non-SSD disks in mapping");
      error = new Ostra::Fault::InsufficientDisks();
   }
   if (!error) {
      if (!IsSsd(mapping->ssd.GetPtr())) {
         _logger->Log(3, "Error with SSD: invalid SSD in mapping (disk is not an SSD): %1",
                      OrUnset(CanonicalName(mapping->ssd.GetPtr())));
         error = new Brask::Fault::InvalidArgument();
      }
      _logger->Log(5, "Done checking disk types: %1", error ? "FAIL" : "OK");
   }
   if (!error) {
      std::vector<CtlDiskInfo> records;
      {
         AutoLock<Mutex> guard(*_cacheLock);
         // Reads the cache without refreshing it, so callers must have refreshed it beforehand;
         // AddDisks, InitializeDisks and AddAllEligibleDisks do so before they format.
         LimitQueryDisksForQuarn(_logger.GetPtr(), names, DiskQueryFilter(), _diskCache, records);
      }
      MarshalPelluxDiskResults(_logger.GetPtr(), nullptr, records, diskResults, false);
      for (const auto& diskResult : diskResults->GetValues()) {
         // An ineligible disk fails the mapping only if it carries an error, and the first such
         // error becomes the error of the mapping.
         if (diskResult->state == Ostra::Quarn::Host::DiskResult::STATE_INELIGIBLE && diskResult->error) {
            _logger->Log(3, "Found ineligible disk in mapping: %1", OrUnset(CanonicalName(diskResult->disk.GetPtr())));
            error = diskResult->error;
            break;
         }
      }
      _logger->Log(5, "Done checking for ineligible disks: %1", error ? "FAIL" : "OK");
   }
   if (!result) {
      result = new Ostra::Quarn::Host::DiskMapResult();
   }
   result->mapping = mapping;
   result->diskResult = diskResults;
   result->error = error;
}

// Tells whether the plug-in currently has a group with this cache disk and the same capacity disks
// in any order. A failed query counts as no match, so callers refuse to act on a group they could
// not confirm.
bool QuarnManagerImpl::ValidateExistingMapping(DiskMapping* mapping) {
   const std::string cache = CanonicalName(mapping->ssd.GetPtr());
   const std::vector<std::string> capacity = CapacityDiskNames(mapping);
   if (capacity.empty()) {
      return false;
   }
   try {
      std::vector<CtlDiskMapping> groups;
      Plugin().GetDiskMappings(groups, false);
      for (const CtlDiskMapping& group : groups) {
         // Equal counts let a one-way search below prove that the sets match. Given b and c, a
         // group of b, c and d stops here, and a group of b and d stops at d.
         if (group.cacheDiskName != cache || group.capacityDisks.size() != capacity.size()) {
            continue;
         }
         bool all = true;
         for (const CtlCapacityDisk& disk : group.capacityDisks) {
            // A capacity disk without a name is compared under its UUID name, the form used for a
            // disk the host no longer sees.
            const std::string name = disk.name.empty() ? kQuarnUuidPrefix + disk.quarnUuid : disk.name;
            if (std::find(capacity.begin(), capacity.end(), name) == capacity.end()) {
               all = false;
               break;
            }
         }
         if (all) {
            return true;
         }
      }
   } catch (const QuarnCtlException& e) {
      _logger->Log(3, "Failed to validate disk mapping: %1", e.GetMessage());
   }
   return false;
}

} // namespace Quarnsvc

/*
 * Keeps the host's capacity sums in step with its disk groups and decides when they are worth
 * publishing. A group change adjusts the sums, and a check compares them with the last published
 * record; values that moved enough become the pending ones, which a single work item sends. The
 * mutex guards the pending and last published values with their flags. UpdateFromGroup and
 * GetHostCapacity use the sums without it, so calls to them must not overlap.
 */
#include "HostCapacityCacheEntry.h"

#include "CapacityLogger.h"
#include "PyQuarnCommonUtil.h"
#include "SubscrMgr.h"
#include "halvek/Clock.h"
#include "halvek/Exception.h"
#include "ulkctl/AdvancedOptionApi.h"
#include "ulkctl/PelluxException.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace QuarnCapacity {

namespace {

using UlkCtl::Quarn::NorvexHostCapacity;

// The record's eight values in its own order, for comparing member by member.
std::array<std::uint64_t, kCapacityMemberCount> Members(const NorvexHostCapacity& v) {
   return {v.capacity,      v.capacityUsed,          v.logicalCapacity,     v.logicalCapacityUsed,
           v.dedupMetadata, v.diskLogicalFSOverhead, v.diskBlkAttrOverhead, v.transientCapacityUsed};
}

std::int64_t NowSeconds() { return Halvek::System::GetWallTimeUs() / 1000000; }

std::int32_t QuarnOption(const char* name) {
   return UlkCtl::Adv::AdvancedOptionApi::AdvOptGetIntegerValue("QUARN", name);
}

std::string ValuesText(const NorvexHostCapacity& v) {
   // Eight 64-bit numbers of at most 20 digits, seven spaces and the terminator need 168 bytes, so
   // nothing is cut off.
   char text[200];
   std::snprintf(text, sizeof text, "%lu %lu %lu %lu %lu %lu %lu %lu", v.capacity, v.capacityUsed, v.logicalCapacity,
                 v.logicalCapacityUsed, v.dedupMetadata, v.diskLogicalFSOverhead, v.diskBlkAttrOverhead,
                 v.transientCapacityUsed);
   return text;
}

bool IsZeroUuid(const QUARNUUID& uuid) {
   static const QUARNUUID zero{};
   return std::memcmp(uuid.bytes, zero.bytes, sizeof zero.bytes) == 0;
}

} // namespace

HostCapacityCacheEntry::HostCapacityCacheEntry() : _mutex(new Halvek::System::Mutex()) {}

// Only healthy groups are part of the sums, so the change of health picks the step: a group that
// turns healthy is added whole, one that turns unhealthy is taken out with its old values, and one
// that stays healthy adds its difference. With a host sum of 100, a healthy group going from 30 to
// 20 leaves 90, and its turning unhealthy then leaves 70. A group unhealthy before and after
// changes nothing.
void HostCapacityCacheEntry::UpdateFromGroup(const DiskGroupCapacityCacheEntry& before,
                                             const DiskGroupCapacityCacheEntry& after) {
   if (!before.healthy) {
      if (after.healthy) {
         for (std::size_t i = 0; i < kCapacityMemberCount; ++i) {
            values[i] += after.values[i];
         }
      }
   } else if (after.healthy) {
      for (std::size_t i = 0; i < kCapacityMemberCount; ++i) {
         values[i] += after.values[i] - before.values[i];
      }
   } else {
      for (std::size_t i = 0; i < kCapacityMemberCount; ++i) {
         values[i] -= before.values[i];
      }
   }
}

NorvexHostCapacity HostCapacityCacheEntry::GetHostCapacity() const {
   NorvexHostCapacity capacity{};
   // Only the result is zeroed. The sums go on following the groups, so the true totals are back
   // as soon as both flags are clear.
   if (nodeFlag || decomFlag) {
      return capacity;
   }
   capacity.capacity = values[kCapacity];
   capacity.capacityUsed = values[kCapacityUsed];
   capacity.logicalCapacity = values[kLogicalCapacity];
   capacity.logicalCapacityUsed = values[kLogicalCapacityUsed];
   capacity.dedupMetadata = values[kDedupMetadata];
   capacity.diskLogicalFSOverhead = values[kDiskLogicalFSOverhead];
   capacity.diskBlkAttrOverhead = values[kDiskBlkAttrOverhead];
   capacity.transientCapacityUsed = values[kTransientCapacityUsed];
   return capacity;
}

// Copies the last publication under the lock and reads the options after releasing it. Reading an
// option can throw, which the caller handles.
bool HostCapacityCacheEntry::ShouldPublish(const NorvexHostCapacity& values, std::size_t diskCount) {
   NorvexHostCapacity last;
   std::int64_t lastTime;
   {
      Halvek::System::AutoLock<Halvek::System::Mutex> lock(*_mutex);
      last = _lastPublished;
      lastTime = _lastPublicationTime;
   }
   // After a reset the last time is 0, so the age is the whole time since the epoch and exceeds
   // any ordinary timeout: the first check then publishes whatever the values are.
   if (NowSeconds() - lastTime >= QuarnOption("hostCapacityUpdateTimeout")) {
      return true;
   }
   // A percentage of the last published value; the limit below is absolute and grows with the
   // disks. Four disks and an option value of 10 give 4 * 1024 * 10 = 40960.
   const std::uint64_t threshold =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(QuarnOption("hostCapacityUpdateThreshold")));
   // In 64 bits: with many disks a 32-bit product wraps to a small limit.
   const std::uint64_t limit = static_cast<std::uint64_t>(diskCount) * 1024u *
                               static_cast<std::uint32_t>(QuarnOption("hostCapacityUpdateAbsoluteValue"));
   const auto old = Members(last);
   const auto now = Members(values);
   for (std::size_t i = 0; i < kCapacityMemberCount; ++i) {
      const std::uint64_t difference = old[i] > now[i] ? old[i] - now[i] : now[i] - old[i];
      // One member over either limit is enough. With a threshold of 5, an old value of 1000 allows
      // a difference of 50, so 1060 publishes and 1050 does not. An old value of 0 allows none, so
      // any other value publishes.
      if (difference > old[i] * threshold / 100 || difference > limit) {
         return true;
      }
   }
   return false;
}

void HostCapacityCacheEntry::CheckAndPublishHostCapacityEntry(const QUARNUUID& cluster, std::size_t diskCount) {
   const NorvexHostCapacity capacity = GetHostCapacity();
   bool publish = false;
   try {
      publish = ShouldPublish(capacity, diskCount);
   } catch (const Pellux::Lib::PelluxException& e) {
      // Without the options nothing is decided; the next check reads them again.
      GetLogger()->Log(3, "%1 Unable to read advanced options: %2", "CheckAndPublishHostCapacityEntry",
                       e.GetMessage());
   }
   if (!publish) {
      Halvek::System::AutoLock<Halvek::System::Mutex> lock(*_mutex);
      // Values still waiting for the work item are older than these: it publishes these instead.
      if (_pendingFlag) {
         _pending = capacity;
      }
      return;
   }
   // Only this caller sets the node UUID; the work item reads it under the mutex.
   QUARNUUID node;
   {
      Halvek::System::AutoLock<Halvek::System::Mutex> lock(*_mutex);
      node = _nodeUuid;
   }
   // The node UUID is asked for once and then kept, even over a reset. If that fails nothing is
   // queued, and the next check that wants to publish asks again.
   if (IsZeroUuid(node)) {
      const NORVEX_Status status = NORVEX_GetSelfUUID(&node);
      if (status != NORVEX_OK) {
         GetLogger()->Log(3, "%1 Unable to get self uuid: %2", "CheckAndPublishHostCapacityEntry",
                          ULK_ReturnStatusToString(status));
         return;
      }
   }
   Halvek::System::AutoLock<Halvek::System::Mutex> lock(*_mutex);
   _nodeUuid = node;
   // Replaces values that have not gone out yet: only the newest matter, so intermediate ones may
   // never be published.
   _pending = capacity;
   _pendingFlag = true;
   // A work item already scheduled finds the new values in its loop. It clears the flag under this
   // same mutex, and only after seeing nothing pending or after a failure, so a second one is not
   // needed.
   if (!_scheduled) {
      // The shared pointer in the work item keeps this object alive until it has run.
      std::shared_ptr<HostCapacityCacheEntry> self = shared_from_this();
      const QUARNUUID target = cluster;
      // The callers are the directory's callbacks: nothing may leave this call.
      try {
         Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper([self, target] { self->PublishHostCapacityEntry(target); });
         // Set only once scheduling succeeded. After an exception it stays false, so the next
         // check that publishes tries to schedule again.
         _scheduled = true;
      } catch (const Halvek::Exception& e) {
         GetLogger()->Log(3, "Failed to publish host capacity entry %1", e.GetMessage());
      }
   }
}

void HostCapacityCacheEntry::PublishHostCapacityEntry(const QUARNUUID& cluster) {
   Halvek::System::Mutex& mutex = *_mutex;
   mutex.Lock();
   while (_pendingFlag) {
      const NorvexHostCapacity values = _pending;
      const QUARNUUID node = _nodeUuid;
      // Cleared before the mutex is released: values queued during the call set it again and get
      // another round.
      _pendingFlag = false;
      // Reset clears this while the call runs without the lock, which marks the values being sent
      // as belonging to the state before the reset.
      _record = true;
      mutex.Unlock();
      Halvek::Service::Logger* logger = GetLogger();
      if (logger->IsEnabled(6)) {
         logger->Log(6, "%1 uuid: %2 %3", "PublishHostCapacityEntry", QuarnUuidToText(node), ValuesText(values));
      }
      std::string failure;
      try {
         UlkCtl::Quarn::QuarnUtil::UpdateHostCapacity(node, cluster, values);
      } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
         failure = e.GetMessage();
      } catch (const Halvek::Throwable& e) {
         // Any failure ends the round: a scheduled flag left set would stop every later one.
         failure = e.GetMessage().empty() ? e.what() : e.GetMessage();
      } catch (const std::exception& e) {
         failure = e.what();
      } catch (...) {
         failure = "unknown exception";
      }
      mutex.Lock();
      // The last published values and time stay as they were, so later checks still measure
      // against the last success.
      if (!failure.empty()) {
         _scheduled = false;
         mutex.Unlock();
         GetLogger()->Log(3, "Failed to publish host capacity entry %1", failure);
         return;
      }
      ++_publicationCount;
      // After a reset during the call the publication is counted but not remembered. Otherwise the
      // old values would undo the reset's zeros, and the next check could find nothing to publish.
      if (_record) {
         _lastPublished = values;
         _lastPublicationTime = NowSeconds();
      }
   }
   // Still under the lock that saw nothing pending, so no values can slip in between and be left
   // without a work item.
   _scheduled = false;
   mutex.Unlock();
}

// A work item may be scheduled or running meanwhile. It finds nothing pending and ends by itself,
// which is why the scheduled flag is left to it.
void HostCapacityCacheEntry::Reset() {
   Halvek::System::AutoLock<Halvek::System::Mutex> lock(*_mutex);
   values = CapacityValues{};
   _pending = NorvexHostCapacity{};
   _lastPublished = NorvexHostCapacity{};
   _pendingFlag = false;
   _record = false;
   nodeFlag = false;
   decomFlag = false;
   _lastPublicationTime = 0;
}

std::uint32_t HostCapacityCacheEntry::GetPublicationCount() {
   Halvek::System::AutoLock<Halvek::System::Mutex> lock(*_mutex);
   return _publicationCount;
}

NorvexHostCapacity HostCapacityCacheEntry::GetLastPublished() {
   Halvek::System::AutoLock<Halvek::System::Mutex> lock(*_mutex);
   return _lastPublished;
}

} // namespace QuarnCapacity

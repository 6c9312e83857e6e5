// The directory library's callbacks: each runs under an operation id, records what changed
// and hands the rest to work items or the notification queue. Nothing they throw may reach
// the library, which would end the process.
#include "QuarnSystemUlkProvider.h"

#include "DiskEntryDecision.h"
#include "NorvexEntryRecords.h"
#include "PyQuarnCommonUtil.h"
#include "halvek/Exception.h"
#include "pynarwen/OpIdOnStack.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <cstring>
#include <exception>

namespace Nerra {

namespace {

using P = QuarnSystemUlkProvider;

// The context is the provider as an untyped pointer. No reference is taken here, so work that
// outlives the callback has to take its own, as NORVEXAccessUpdate does.
P* ProviderOf(void* context) { return static_cast<P*>(context); }

// Compares the whole byte array, so two all-zero UUIDs match as well.
bool SameUuid(const QUARNUUID& a, const QUARNUUID& b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

// The callback's body under the caller's operation id (the callback's name when it has none);
// whatever it throws is logged and the callback answers 0.
template <typename Body>
int RunCallback(const char* name, void* context, Body&& body) {
   // The directory still delivers what was queued, as the closing status, after the exit's
   // unsubscription; the exit waits for a callback that entered before.
   P::DirectoryCallbackScope gate(ProviderOf(context));
   // The scope lives to the end of the function, so the exit's wait also covers the handlers
   // below. When it was not entered, neither the provider's logger nor the body is touched.
   if (!gate.Entered()) {
      return 0;
   }
   // Picked before the try block, because each handler needs it.
   Halvek::Service::Logger* logger =
      context != nullptr ? ProviderOf(context)->GetLogger() : Halvek::Service::Logger::sDefaultLogger;
   try {
      std::string opId = PyNarwen::OpIdOnStack::GetOpId();
      // With no id on the stack the name stands in: a node update then runs and logs under
      // "NORVEXNodeUpdate".
      if (opId.empty()) {
         opId = name;
      }
      PyNarwen::OpIdOnStack scope("", opId);
      // Runs before RunCallback returns, which is why the callbacks' lambdas may capture their
      // parameters by reference.
      body();
   } catch (const Halvek::Throwable& e) {
      // Halvek's own throwables carry their text in GetMessage, standard exceptions in what().
      // Anything else has no text to read and gets a fixed one.
      logger->Log(3, "%1 failed with exception: %2", name, e.GetMessage());
   } catch (const std::exception& e) {
      logger->Log(3, "%1 failed with exception: %2", name, e.what());
   } catch (...) {
      logger->Log(3, "%1 failed with exception: %2", name, "unknown exception");
   }
   return 0;
}

bool NewCapacityScheme() { return UlkCtl::Quarn::QuarnUtil::IsQuarnNewCapacityApproachEnabled(); }

// The host capacity tracker of the process's provider learns of a change of this host.
void FeedInstanceTracker(std::uint8_t type, const QUARNUUID& cluster, const NORVEX_EntryHeader* entry,
                         std::uint32_t length, NORVEX_Status status) {
   // The tracker belongs to the process's instance, not to the provider in the callback's context.
   // The reference keeps the instance alive during the call; with no instance the notification is
   // dropped without a log line.
   Halvek::Ref<P> instance = P::GetInstance();
   if (instance) {
      instance->FeedCapacityTracker(cluster, type, entry, length, status);
   }
}

} // namespace

// Only the status is passed on: the entry and its length stay unnamed because nothing here reads
// them.
int P::NORVEXMembershipUpdate(void* context, const NORVEX_EntryHeader*, std::uint32_t, NORVEX_Status status) {
   return RunCallback("NORVEXMembershipUpdate", context,
                      [&] { ProviderOf(context)->PostMembershipUpdate(static_cast<std::uint32_t>(status)); });
}

int P::NORVEXHostnameUpdate(void* context, const NORVEX_EntryHeader*, std::uint32_t, NORVEX_Status status) {
   return RunCallback("NORVEXHostnameUpdate", context,
                      [&] { ProviderOf(context)->PostHostnameUpdate(static_cast<std::uint32_t>(status)); });
}

int P::NORVEXDiskDecommEntryUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t,
                                   NORVEX_Status status) {
   return RunCallback("NORVEXDiskDecommEntryUpdate", context, [&] {
      P* provider = ProviderOf(context);
      provider->GetLogger()->Log(7, "Updated status code %1", ULK_ReturnStatusToString(status));
      // A notification without an entry leaves the abort timer as it is, but the watch below is
      // started in both cases.
      if (entry != nullptr) {
         provider->RescheduleDiskDecomAbortTimer(static_cast<std::int32_t>(status));
      }
      provider->StartDiskDecomWatch();
   });
}

int P::NORVEXNodeUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t length, QUARNUUID cluster,
                        NORVEX_Status status) {
   return RunCallback("NORVEXNodeUpdate", context, [&] {
      P* provider = ProviderOf(context);
      // A node entry is matched by its own UUID, while disk and decommission entries are matched
      // by their owner. The null test must come before the comparison, which reads the entry.
      // Other nodes' updates skip the tracker but are still posted below.
      if (NewCapacityScheme() && entry != nullptr && SameUuid(entry->uuid, provider->GetSelfNodeUuid())) {
         FeedInstanceTracker(NorvexEntryTypes::kNode, cluster, entry, length, status);
      }
      provider->PostNodeUpdate(static_cast<std::uint32_t>(status));
   });
}

int P::NORVEXNodeDecommEntryUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t length,
                                   QUARNUUID cluster, NORVEX_Status status) {
   return RunCallback("NORVEXNodeDecommEntryUpdate", context, [&] {
      // Unlike a node update, a notification without an entry ends here: nothing is fed to the
      // tracker and nothing is posted.
      if (entry == nullptr) {
         return;
      }
      P* provider = ProviderOf(context);
      if (NewCapacityScheme() && SameUuid(entry->owner, provider->GetSelfNodeUuid())) {
         FeedInstanceTracker(NorvexEntryTypes::kNodeDecomState, cluster, entry, length, status);
      }
      provider->PostNodeDecommEntryUpdate(static_cast<std::uint32_t>(status));
   });
}

int P::NORVEXDiskStatusUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t length, QUARNUUID cluster,
                              NORVEX_Status status) {
   // Status, usage and health changes go to the tracker alone. A null entry or a failing status is
   // handed on unchanged, so the tracker has to sort those out.
   return RunCallback("NORVEXDiskStatusUpdate", context,
                      [&] { FeedInstanceTracker(NorvexEntryTypes::kDiskStatus, cluster, entry, length, status); });
}

int P::NORVEXDiskUsageUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t length, QUARNUUID cluster,
                             NORVEX_Status status) {
   return RunCallback("NORVEXDiskUsageUpdate", context,
                      [&] { FeedInstanceTracker(NorvexEntryTypes::kDiskUsage, cluster, entry, length, status); });
}

int P::NORVEXDiskHealthUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t length, QUARNUUID cluster,
                              NORVEX_Status status) {
   // kHealthStatus is the type NorvexDiskHealthInfo reads, so the tracker's reader and this
   // notification name the same kind of entry.
   return RunCallback("NORVEXDiskHealthUpdate", context,
                      [&] { FeedInstanceTracker(NorvexEntryTypes::kHealthStatus, cluster, entry, length, status); });
}

int P::NORVEXAccessUpdate(void* context, const NORVEX_EntryHeader*, std::uint32_t, QUARNUUID, NORVEX_Status status) {
   return RunCallback("NORVEXAccessUpdate", context, [&] {
      // An entry that is gone counts as a change just like one that was written; any other status
      // is dropped before a work item is made.
      if (status != NORVEX_OK && status != NORVEX_NOT_FOUND) {
         return;
      }
      // The work item may run after this callback has returned and its gate is released. It
      // therefore captures a reference by value, which keeps the provider alive until the item is
      // done.
      Halvek::Ref<P> provider(ProviderOf(context));
      Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper([provider] { provider->PostAccessGenerationUpdate(); });
   });
}

int P::NORVEXLocalObjectEntryUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t,
                                     NORVEX_Status status) {
   return RunCallback("NORVEXLocalObjectEntryUpdate", context, [&] {
      P* provider = ProviderOf(context);
      // Posted for each status, failures included, since the status travels with the entry.
      provider->PostLocalObjectUpdate(entry, static_cast<std::uint32_t>(status));
      provider->GetLogger()->Log(7, "Updated status code %1", ULK_ReturnStatusToString(status));
   });
}

int P::NORVEXDiskEntryUpdate(void* context, const NORVEX_EntryHeader* entry, std::uint32_t length, QUARNUUID cluster,
                             NORVEX_Status status) {
   return RunCallback("NORVEXDiskEntryUpdate", context, [&] {
      P* provider = ProviderOf(context);
      const QUARNUUID self = provider->GetSelfNodeUuid();
      // Feeding the tracker and deciding on the storage update are independent: the decision below
      // is taken whether or not the new scheme is on and whoever owns the disk.
      if (NewCapacityScheme() && entry != nullptr && SameUuid(entry->owner, self)) {
         FeedInstanceTracker(NorvexEntryTypes::kDisk, cluster, entry, length, status);
      }
      const std::uint32_t code = static_cast<std::uint32_t>(status);
      // The cache tier test is handed over as a function, so it runs only if the decision calls
      // it. The entry may be null here.
      const DiskEntryDecision decision = DecideDiskEntryUpdate(code, entry, self, &IsCacheTierDiskEntry);
      if (!decision.capacityUpdate) {
         return;
      }
      // The flag is only logged at this point; it is passed on with the queued work below.
      if (decision.invalidate) {
         provider->GetLogger()->Log(6, "Invalidate storage info cache");
      }
      provider->GetLogger()->Log(6, "Schedule capacity update");
      // The work gets the status and the decision's results, not the entry pointer, so it does not
      // depend on how long the directory keeps the entry.
      provider->QueueDiskEntryUpdateWork(code, decision.disk, decision.invalidate);
   });
}

} // namespace Nerra

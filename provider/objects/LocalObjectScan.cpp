// The local object scan: a full scan of this host's object entries, then the objects the
// directory reports changed, batched on a 2 s timer; the node fitness value is published
// whenever nothing is left to evaluate. Whatever a pass throws re-arms a full scan, so the
// machine is never left marked running with nothing armed.
#include "QuarnSystemUlkProvider.h"

#include "NorvexEntryRecords.h"
#include "NorvexUtil.h"
#include "PyQuarnCommonUtil.h"
#include "halvek/Exception.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <exception>

namespace Nerra {

namespace {

using UlkCtl::Quarn::QuarnUtil;

constexpr std::int64_t kObjectScanDelayUs = 2000000;
constexpr std::uint8_t kOwnEntriesAnyUuid = 0x0A;
constexpr std::uint8_t kOwnEntryRemote = 0x08;

using MutexLock = Halvek::System::AutoLock<Halvek::System::Mutex>;

NORVEX_Query LocalObjectQuery(std::uint8_t flags) {
   NORVEX_Query query{};
   query.owner = QUARN_UUID_SELF;
   query.type = NorvexEntryTypes::kVexoObject;
   query.flags = flags;
   return query;
}

struct FullScanWalk {
   QuarnSystemUlkProvider* provider;
   std::string faultDomainId;
};

// One object that cannot be read or decoded, or that vanished meanwhile, is left out of the
// value; only the storage system going away ends the walk.
int EvaluateWalkedObject(void* context, const NORVEX_EntryHeader* entry) {
   auto* walk = static_cast<FullScanWalk*>(context);
   const std::int32_t status = walk->provider->EvaluateLocalObject(walk->faultDomainId, entry);
   if (status == NORVEX_OK || status == NORVEX_NOT_INITIALIZED) {
      return status;
   }
   walk->provider->GetLogger()->Log(3, "Skip local object %1 in the full scan: %2",
                                    QuarnUtil::QuarnUuidToString(entry->uuid), ULK_ReturnStatusToString(status));
   return NORVEX_OK;
}

} // namespace

// The caller holds _changedObjectsLock, which guards _objectScanTimer. The timer handle doubles as
// the mark of a running machine: it stays set while a pass waits or runs, and a pass clears it
// when it goes idle.
void QuarnSystemUlkProvider::ArmObjectScanPassLocked(void (QuarnSystemUlkProvider::*pass)()) {
   // The provider lives for the process: the timer holds no reference to it.
   QuarnSystemUlkProvider* self = this;
   Quarn::PyQuarnCommonUtil::ScheduleTimerWrapper([self, pass] { (self->*pass)(); }, kObjectScanDelayUs,
                                                  _objectScanTimer);
}

// Runs one pass and turns whatever it throws into text for the retry. Unwinding has released the
// body's locks by then, so RetryObjectFullScan can take _changedObjectsLock. A body that returns
// normally must itself have armed the next pass or cleared _objectScanTimer; otherwise later
// updates would find the timer set and arm nothing.
template <typename Body>
void QuarnSystemUlkProvider::RunObjectScanPass(Body&& body) {
   std::string failure;
   try {
      body();
      return;
   } catch (const Halvek::Throwable& e) {
      failure = e.GetMessage();
   } catch (const std::exception& e) {
      failure = e.what();
   } catch (...) {
      failure = "unknown exception";
   }
   RetryObjectFullScan(failure);
}

void QuarnSystemUlkProvider::RetryObjectFullScan(const std::string& failure) {
   _logger->Log(3, "Failed to update node fitness value: %1 ", failure);
   _logger->Log(6, "Retry node fitness calculation");
   MutexLock lock(*_changedObjectsLock);
   // The full scan is armed whichever pass failed: ComputeObjectAvailabilityScores has already
   // taken its batch out of _changedObjects, and running it again would miss those objects.
   ArmObjectScanPassLocked(&QuarnSystemUlkProvider::ScanLocalObjects);
}

// Records one directory report and arms a pass if the machine is idle and its cache ready. A null
// entry gets past the first check only with an overflow status, which is what makes reading
// entry->uuid below valid.
void QuarnSystemUlkProvider::PostLocalObjectUpdate(const NORVEX_EntryHeader* entry, std::uint32_t status) {
   if (entry == nullptr && status != NORVEX_OVERFLOW) {
      _logger->Log(4, "Skip null entry header");
      return;
   }
   MutexLock lock(*_changedObjectsLock);
   void (QuarnSystemUlkProvider::*pass)() = &QuarnSystemUlkProvider::ComputeObjectAvailabilityScores;
   if (status == NORVEX_OVERFLOW) {
      _objectFullScanPending = true;
      _logger->Log(6, "Overflow detected, need a full scan");
      pass = &QuarnSystemUlkProvider::ScanLocalObjects;
   } else {
      const std::string object = QuarnUtil::QuarnUuidToString(entry->uuid);
      _logger->Log(6, "Local object %1 update detected", object);
      // A set, so ten reports on one object before the next pass cost one evaluation.
      _changedObjects.insert(object);
   }
   // The report is already recorded at this point. Before the cache is ready it waits for a full
   // scan; with a timer set, the armed or running machine takes care of it.
   if (!_objectCacheReady) {
      _logger->Log(7, "Object cache is not ready to use.");
   } else if (_objectScanTimer) {
      _logger->Log(7, "Skip schedule node fitness calculation as already in-progress");
   } else {
      _logger->Log(7, "Start node fitness calculation in 2 seconds");
      ArmObjectScanPassLocked(pass);
   }
}

void QuarnSystemUlkProvider::ScanLocalObjects() {
   RunObjectScanPass([this] {
      {
         // Cleared before the walk, not after: a change or overflow reported while the walk runs
         // is then kept and handled by ConsumeQueuedObjectChanges.
         MutexLock lock(*_changedObjectsLock);
         _objectFullScanPending = false;
         _changedObjects.clear();
      }
      {
         MutexLock lock(*_objectSetLock);
         // Emptied so that objects no longer in the directory drop out. The walk adds the others
         // again, and GetObjectSet may return a partly filled set meanwhile.
         _objectSet.clear();
      }
      NORVEX_Status status = NORVEX_OK;
      {
         QuarnNorvexUtil::NorvexUtil norvexScope;
         FullScanWalk walk{this, QuarnUtil::GetFaultDomainId()};
         const NORVEX_Query query = LocalObjectQuery(kOwnEntriesAnyUuid);
         status = NORVEX_ForEachEntry(&query, EvaluateWalkedObject, &walk, 0, 0, 0);
      }
      if (status == NORVEX_OK) {
         {
            MutexLock lock(*_changedObjectsLock);
            _objectCacheReady = true;
         }
         ConsumeQueuedObjectChanges();
      } else if (status == NORVEX_NOT_INITIALIZED) {
         _logger->Log(5, "Stop object full scan when Quarn is disabled");
         // Idle again, so that the next subscription starts the machine afresh.
         MutexLock lock(*_changedObjectsLock);
         _objectScanTimer = nullptr;
         _objectCacheReady = false;
      } else {
         const std::string text = ULK_ReturnStatusToString(status);
         _logger->Log(3, "Failed to traverse local VEXO_OBJECT: %1 ", text);
         throw Halvek::Exception(text);
      }
   });
}

void QuarnSystemUlkProvider::ComputeObjectAvailabilityScores() {
   RunObjectScanPass([this] {
      std::set<std::string> changed;
      {
         MutexLock lock(*_changedObjectsLock);
         // The batch is swapped out, so the lookups run without the lock and new reports gather in
         // the emptied set for the next pass.
         changed.swap(_changedObjects);
      }
      const std::string faultDomainId = QuarnUtil::GetFaultDomainId();
      {
         QuarnNorvexUtil::NorvexUtil norvexScope;
         for (const std::string& object : changed) {
            NORVEX_Query query = LocalObjectQuery(kOwnEntryRemote);
            query.uuid = QuarnUtil::ConvertFromQuarnUuidStr(object);
            // Room for the header alone is enough, because EvaluateLocalObject fetches the full
            // entry from it. The byte buffer needs the header type's alignment for the cast below.
            alignas(NORVEX_EntryHeader) unsigned char buffer[NORVEX_HEADER_SIZE] = {};
            auto* header = reinterpret_cast<NORVEX_EntryHeader*>(buffer);
            const NORVEX_Status status = NORVEX_FindEntry(&query, 0, header, sizeof buffer);
            if (status == NORVEX_OK) {
               _logger->Log(6, "Start computing object %1 availability scores", object);
               EvaluateLocalObject(faultDomainId, header);
            } else {
               _logger->Log(6, "Failed to query object %1 during fitness refresh %2", object,
                            ULK_ReturnStatusToString(status));
               // An object whose lookup fails is taken out, so that it stops counting toward the
               // fitness value.
               UpdateObjectSet(object, false);
            }
         }
      }
      ConsumeQueuedObjectChanges();
   });
}

// Ends a pass that did not fail: publishes when the queue is empty, then goes idle or arms the
// next pass. If an object is reported during publishing, the second check finds it, and
// ComputeObjectAvailabilityScores is armed instead of the timer being cleared.
void QuarnSystemUlkProvider::ConsumeQueuedObjectChanges() {
   bool publish = false;
   {
      MutexLock lock(*_changedObjectsLock);
      publish = _changedObjects.empty();
   }
   // Published without the lock, so that changes keep being collected meanwhile.
   if (publish) {
      UpdateNodeFitnessValue();
   }
   MutexLock lock(*_changedObjectsLock);
   // Checking the queue and clearing the timer under one lock matters: a report slipping in
   // between would see the timer set, arm nothing and stay unhandled.
   if (publish && !_objectFullScanPending && _changedObjects.empty()) {
      _objectScanTimer = nullptr;
      return;
   }
   // The full scan takes precedence because it clears the queued changes and walks the local
   // objects anyway.
   if (_objectFullScanPending) {
      _logger->Log(7, "Trigger a full scan on local objects");
      ArmObjectScanPassLocked(&QuarnSystemUlkProvider::ScanLocalObjects);
   } else {
      _logger->Log(7, "Consume queued VEXO object change");
      ArmObjectScanPassLocked(&QuarnSystemUlkProvider::ComputeObjectAvailabilityScores);
   }
}

void QuarnSystemUlkProvider::UpdateNodeFitnessValue() {
   std::size_t size = 0;
   {
      MutexLock lock(*_objectSetLock);
      // The size is copied so that the lock is not held during the directory update. An exception
      // from that update ends the pass and leads to a full rescan.
      size = _objectSet.size();
   }
   _logger->Log(5, "Updating node fitness value to %1", static_cast<std::uint64_t>(size));
   UlkCtl::Quarn::NorvexNodeFitness fitness{};
   fitness.fitness = static_cast<std::uint32_t>(size);
   QuarnUtil::UpdateNodeFitnessEntry(fitness);
}

void QuarnSystemUlkProvider::UponLocalObjectSubscription(std::int32_t status) {
   if (status == NORVEX_ALREADY_EXISTS) {
      _logger->Log(6, "Skip scanning all local objects");
      return;
   }
   _logger->Log(6, "Scheduling scanning all local objects to initialize cache");
   MutexLock lock(*_changedObjectsLock);
   if (_objectScanTimer) {
      // A pass of the machine is armed or running: its next pass is the full scan.
      _objectFullScanPending = true;
   } else {
      ArmObjectScanPassLocked(&QuarnSystemUlkProvider::ScanLocalObjects);
   }
}

void QuarnSystemUlkProvider::DropLocalObjectSubscription() {
   MutexLock lock(*_changedObjectsLock);
   // Later reports are still collected but arm no pass until a full scan has completed again.
   _objectCacheReady = false;
}

std::set<std::string> QuarnSystemUlkProvider::GetObjectSet() {
   MutexLock lock(*_objectSetLock);
   return _objectSet;
}

bool QuarnSystemUlkProvider::IsObjectCacheReady() {
   MutexLock lock(*_changedObjectsLock);
   return _objectCacheReady;
}

bool QuarnSystemUlkProvider::IsObjectScanRunning() {
   MutexLock lock(*_changedObjectsLock);
   return static_cast<bool>(_objectScanTimer);
}

} // namespace Nerra

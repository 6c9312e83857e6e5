// The wipe status of disks, from the device and the wipe records. The provider's lock is taken
// only around the accesses of the wipe cache, whose records the running wipes share.
#include "QuarnSystemUlkProvider.h"

#include "CurrentExceptionText.h"
#include "WipeDiskInfoCache.h"
#include "halvek/DateTime.h"
#include "ulkctl/DiskLunApi.h"

#include <functional>

namespace Nerra {

namespace {

using Ostra::Quarn::Host::WipeDiskStatus;
using UlkCtl::Storage::DiskLunApi;

// The keys passed here share a family with those given to ThrowWipeDiskFault: a disk that can't be
// wiped gets a reason inside its status, while a disk that can't be examined ends the whole query
// with a fault.
Halvek::Ref<Brask::LocalizableMessage> Reason(const std::string& disk, const std::string& key) {
   Halvek::Ref<Brask::LocalizableMessage> message;
   QuarnSystemUlkProvider::MakeWipeDiskMessage(message, disk, key);
   return message;
}

// A record holds the epoch for a time it does not know (a wipe not seen to end); that is no time.
bool KnownTime(const std::string& text, Halvek::System::DateTime& out) {
   // The comparison runs after Parse has filled out, so a false answer can still leave the epoch
   // in it; callers read out only on true. WipeDiskInfoCache::AddOrUpdate writes exactly this
   // default DateTime as the completion time of a new record, so a running wipe yields no
   // completion time here.
   return Halvek::System::DateTime::Parse(text, out) && !(out == Halvek::System::DateTime());
}

// A wipe that ended, well or badly, leaves the disk eligible: a failed one may be tried again.
void SetFinished(WipeDiskStatus& status, const char* wipeState) {
   status.eligible = true;
   status.wipeState = std::string(wipeState);
}

} // namespace

// The caller must hold the provider's lock, because the record read here is shared with the
// running wipes. A disk without a record is logged and keeps both times unset; that is no error,
// since the device can report a sanitize that this cache knows nothing of.
void QuarnSystemUlkProvider::FillWipeTimes(WipeDiskStatus* status, Halvek::Service::Logger* logger,
                                           const std::string& disk, bool withCompletion) {
   std::shared_ptr<Pellux::Quarn::WipeDiskInfo> record = WipeDiskInfoCache::GetInstance()->Find(disk);
   if (!record) {
      logger->Log(3, "Couldn't find wiping disk %1 in cache.", disk);
      return;
   }
   Halvek::System::DateTime time;
   if (KnownTime(record->GetWipeStartTime(), time)) {
      status->wipeStartTime = time;
   }
   if (withCompletion && KnownTime(record->GetWipeCompleteTime(), time)) {
      status->wipeCompleteTime = time;
   }
}

// Gives one status per requested name, in request order, so a name given twice gets two. Checks
// run from cheap to specific: is the disk known, does its state allow a wipe, does the device
// support sanitize, how far is it, and last what the record says. An unknown disk or a failed
// device call throws, and the statuses gathered so far are lost with it.
Halvek::Ref<Brask::DataArray<WipeDiskStatus>> QuarnSystemUlkProvider::QueryWipeDiskStatus(
   Brask::Array<std::string>* names) {
   Halvek::Ref<Brask::DataArray<WipeDiskStatus>> statuses = new Brask::DataArray<WipeDiskStatus>();
   const std::vector<std::string> requested = names == nullptr ? std::vector<std::string>() : names->GetValues();
   std::vector<CtlDiskInfo> disks;
   // The plug-in's empty list means every disk; no names need none.
   if (!requested.empty()) {
      _plugin->QueryDisks(requested, disks, false);
   }
   Halvek::Ref<WipeDiskInfoCache> cache = WipeDiskInfoCache::GetInstance();
   // While the store fails, the query still answers from the record this process knows; the
   // record stays marked, so a later poll or query stores it.
   auto storeOrLog = [&](const std::string& name, const char* failure, const std::function<void()>& store) {
      // This takes no lock itself; it must run inside the caller's. It swallows every exception,
      // so a failing store costs a log line and not the answer.
      try {
         store();
      } catch (...) {
         _logger->Log(3, failure, name, DescribeCurrentException());
      }
   };
   auto retryStore = [&](const std::string& name) {
      storeOrLog(name, "Failed to store the wipe record of %1 again: %2", [&] { cache->RetryStore(name); });
   };
   // The lock lasts for this lambda only, which keeps the device calls of the loop outside it. The
   // retry does nothing unless the disk's last store failed.
   auto fillTimes = [&](WipeDiskStatus* status, const std::string& name, bool withCompletion) {
      Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
      retryStore(name);
      FillWipeTimes(status, _logger.GetPtr(), name, withCompletion);
   };
   for (const std::string& name : requested) {
      Halvek::Ref<WipeDiskStatus> status = new WipeDiskStatus();
      status->disk = name;
      // Appended before it is filled, so the continue paths and the default case below still
      // return an entry for the name.
      statuses->Append(status.GetPtr());
      auto disk = std::find_if(disks.begin(), disks.end(), [&](const CtlDiskInfo& d) { return d.name == name; });
      if (disk == disks.end()) {
         ThrowWipeDiskFault(name, "corvane.quarn.securewipe.precheck.notFound");
      }
      // Settled before the device is asked: a disk in either state gets a reason but no wipe
      // state, percentage or times.
      if (disk->state == 0 || disk->state == 2) {
         status->eligible = false;
         status->ineligibleReason = Reason(name, disk->state == 0 ? "corvane.quarn.securewipe.precheck.inUseByQuarn"
                                                                  : "corvane.quarn.securewipe.precheck.ineligibleForQuarn");
         continue;
      }
      Pellux::Storage::Lun::LunSanitizeSupport support = 0;
      // Only 5 counts as an answer here; support is not read after any other result.
      if (DiskLunApi::GetSanitizeSupport(name, support) != 5) {
         ThrowWipeDiskFault(name, "corvane.quarn.securewipe.precheck.internalError");
      }
      if (support == 2) {
         status->eligible = false;
         status->ineligibleReason = Reason(name, "corvane.quarn.securewipe.precheck.notSupportSanitize");
         continue;
      }
      Pellux::Storage::Lun::LunSanitizeProgress progress;
      const std::int32_t result = DiskLunApi::GetSanitizeProgress(name, progress);
      const std::string resultText = DiskLunApi::LunSanitizeReturnStatusToString(result);
      _logger->Log(6, "%1 GetSanitizeProgress %2 returns %3", "QueryWipeDiskStatus", name, resultText);
      // The return status doubles as the wipe state: 2 is a sanitize in progress, 5 one that
      // succeeded, 4 and 6 ones that failed, 3 none at all. The progress structure is read only
      // for 2.
      switch (result) {
      case 2:
         status->eligible = false;
         status->ineligibleReason = Reason(name, "corvane.quarn.securewipe.precheck.wiping");
         status->wipeState = std::string(Ostra::Quarn::Host::WIPEDISKSTATE_WIPING);
         status->percentageCompleted = static_cast<int>(progress.percentComplete);
         status->estimatedTime = static_cast<long>(progress.estimatedTimeRemaining);
         fillTimes(status.GetPtr(), name, false);
         break;
      case 5:
         // The device outranks the record, which supplies just the times. With 5 from the device
         // and a record still in the wiping state, the status says success, and the completion
         // time stays unset while the record holds the epoch for it.
         SetFinished(*status, Ostra::Quarn::Host::WIPEDISKSTATE_SUCCESS);
         fillTimes(status.GetPtr(), name, true);
         break;
      case 4:
      case 6:
         SetFinished(*status, Ostra::Quarn::Host::WIPEDISKSTATE_FAILURE);
         fillTimes(status.GetPtr(), name, true);
         break;
      case 3: {
         // No sanitize runs: the record tells how the last one ended.
         Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
         std::shared_ptr<Pellux::Quarn::WipeDiskInfo> record = cache->Find(name);
         if (!record) {
            status->eligible = true;
            break;
         }
         // The record says wiping but the device runs nothing, so the end was missed and counts as
         // a failure. SetStateAndStore changes the record before it stores it, so the state checks
         // below see the failure even when the store throws.
         if (record->GetState() == Pellux::Quarn::WIPE_DISK_WIPING) {
            storeOrLog(name, "Failed to store the wipe record of %1: %2",
                       [&] { cache->SetStateAndStore(record, Pellux::Quarn::WIPE_DISK_FAILURE); });
         } else {
            retryStore(name);
         }
         // A record in a state of its own tells nothing of the disk.
         if (record->GetState() == Pellux::Quarn::WIPE_DISK_SUCCESS) {
            SetFinished(*status, Ostra::Quarn::Host::WIPEDISKSTATE_SUCCESS);
         } else if (record->GetState() == Pellux::Quarn::WIPE_DISK_FAILURE) {
            SetFinished(*status, Ostra::Quarn::Host::WIPEDISKSTATE_FAILURE);
         }
         // Called directly and not through fillTimes, since this case already holds the lock and
         // has dealt with the store.
         FillWipeTimes(status.GetPtr(), _logger.GetPtr(), name, true);
         break;
      }
      case 7:
         _logger->Log(3, "%1 GetSanitizeProgress %2 returns %3", "QueryWipeDiskStatus", name, resultText);
         // No break follows: the case relies on the throw to leave the function and would
         // otherwise run on into the internal error below.
         ThrowWipeDiskFault(name, "corvane.quarn.securewipe.precheck.notFound");
      case 0:
      case 1:
         _logger->Log(3, "%1 GetSanitizeProgress %2 returns %3", "QueryWipeDiskStatus", name, resultText);
         ThrowWipeDiskFault(name, "corvane.quarn.securewipe.precheck.internalError");
      default:
         // An unknown status: only the disk's name.
         break;
      }
   }
   _logger->Log(5, "%1 wipeDisksStatus.size %2", "QueryWipeDiskStatus", statuses->GetLength());
   return statuses;
}

} // namespace Nerra

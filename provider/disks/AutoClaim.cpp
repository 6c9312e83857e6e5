// Disks claimed without a user's request: hot-plugged disks when the automatic claim mode is
// on, and the host's unmounted disk groups once the encryption keys are loaded.
#include "QuarnSystemUlkProvider.h"

#include "MoskConnection.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnUtil.h"

namespace Nerra {

namespace {

// The wait is in seconds: the claim queue turns 100 into a 100,000,000 us timer. If the keys do
// not load, the next wait is 128, the queue's ceiling, rather than 200. A waiting request of the
// same kind with a wait of 100 or less absorbs this one.
Quarnsvc::ClaimUnmountedDGReq StorageEventClaim() {
   Quarnsvc::ClaimUnmountedDGReq request;
   request.doWait = 100;
   return request;
}

} // namespace

void QuarnSystemUlkProvider::HandleStorageEvent() {
   bool autoClaim = false;
   {
      // Held just to read the mode; the claim below runs without it and takes the lock again
      // itself.
      Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
      autoClaim = _plugin->IsAutoClaimEnabled();
   }
   if (autoClaim) {
      _logger->Log(5, "QUARN service configured to automatically claim storage: adding eligible disks");
      ClaimHotPlugDisk();
   } else {
      _logger->Log(5, "QUARN service not configured to automatically claim storage: ignoring storage event");
      PostAutoClaimDiskUpdate();
   }
   // Comes after the claim, so that the next read sees disks it added. The call below only queues
   // a request, in both modes, and mounting happens later on a timer.
   InvalidateStorageInfo();
   ClaimUnmountedDiskGroup(StorageEventClaim());
}

void QuarnSystemUlkProvider::ClaimHotPlugDisk() {
   if (UlkCtl::Quarn::QuarnUtil::IsQuarnTelmicFeatureEnabled()) {
      _logger->Log(3, "Auto claim is not supported with config-store");
      return;
   }
   try {
      // The returned state is not used, and a failure here does not stop the claim.
      QuarnMgmt::MoskConnection::GetInstance()->GetStorageSystem()->GetMultipathStateInfo();
   } catch (const Halvek::Exception& e) {
      _logger->Log(4, "[%1] Suppress exception for GetMultipathStateInfo: %2", "ClaimHotPlugDisk", e.GetMessage());
   }
   {
      Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
      // Asked again because the mode may have changed since the caller released the lock.
      if (!_plugin->IsAutoClaimEnabled()) {
         _logger->Log(4, "Ignoring attempt to claim disks (QUARN service not configured to automatically claim "
                         "storage)");
         return;
      }
   }
   try {
      AddAllEligibleDisks(Task());
   } catch (const Brask::MethodFault::Exception& e) {
      _logger->Log(4, "AddAllEligibleDisks got exception: %1", e.GetMessage());
   }
   PostAutoClaimDiskUpdate();
}

// True means that mounting may go ahead, also when there are no keys to load. False makes
// ClaimUnmountedDiskgroupInt keep the request and retry it after a longer wait.
bool QuarnSystemUlkProvider::CheckAndLoadKeys(const Quarnsvc::ClaimUnmountedDGReq&) {
   bool loaded = false;
   try {
      bool enabled = false;
      bool witness = false;
      bool encryption = false;
      {
         // Takes the three values together, then releases the lock before the key work.
         Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
         enabled = IsQuarnEnabled();
         witness = _plugin->GetNodeType() != 0;
         encryption = _plugin->IsEncryptionEnabled();
      }
      if (!enabled || witness || !encryption) {
         _logger->Log(5, "No need to load keys,quarnEnabled: %1, witness: %2, encryption: %3", enabled, witness,
                      encryption);
         return true;
      }
      _logger->Log(5, "Ensure host crypto safe before load KEK");
      // Must precede the key load, which relies on the host key being in place.
      UpdateHostKey();
      loaded = _plugin->LoadKeysToKernel();
      _logger->Log(5, "CheckAndLoadKeys loaded: %1", loaded);
      return loaded;
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      // Turned into false on purpose: an exception reaching the caller would leave its request
      // marked done and drop it from the queue without a retry.
      _logger->Log(3, "Failed to check and load keys: %1", e.GetMessage());
   } catch (const Halvek::Exception& e) {
      _logger->Log(3, "Exception happened while running CheckAndLoadKeys: %1", e.GetMessage());
   }
   _logger->Log(5, "CheckAndLoadKeys loaded: %1", false);
   return false;
}

} // namespace Nerra

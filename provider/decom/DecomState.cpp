// The host's decommission state as its own entry tells it, and the cluster's.
#include "QuarnSystemUlkProvider.h"

#include "DecomStatus.h"
#include "NorvexDecomStateEntry.h"
#include "NorvexUtil.h"
#include "QuarnFaults.h"

#include <cstring>

namespace Nerra {

namespace {

// Answers which decommission state this host, the whole cluster or the other nodes are in, by
// finding a decommission entry and mapping it with DecomEntryToState. A host without QUARN or
// without an entry counts as NotDecommissioned and is no error. Lookup and mapping errors of the
// host's own entry, and mapping errors of a cluster entry, leave as thrown faults. The cluster
// questions share one search, which can skip the host's own entry.
void ThrowDecomFault(std::int32_t status) {
   Halvek::Ref<Brask::MethodFault> fault;
   QuarnSystemUlkProvider::MakeDecomFault(status, fault);
   if (fault) {
      Quarnsvc::ThrowFault(fault.GetPtr());
   }
}

} // namespace

// Also reached with the provider lock already held, as from CheckDecomStateTransition, so
// RunUnderProviderLock has to cope with a second entry by the same thread.
bool QuarnSystemUlkProvider::IsQuarnEnabledForDecom() {
   return RunUnderProviderLock<bool>([this] { return IsQuarnEnabled(); });
}

// Mode and version may be null when the caller does not need them. When the lookup itself fails,
// the outputs keep the caller's values and the call ends in a fault.
void QuarnSystemUlkProvider::GetDecommissionStateInt(HostDecommissionState& state, HostDecommissionMode* mode,
                                                     std::uint32_t* version) {
   HostDecommissionMode foundMode = None;
   std::uint32_t foundVersion = 0;
   // Null pointers are redirected to locals, so the code below can write and log both values
   // without further checks.
   HostDecommissionMode& modeOut = mode != nullptr ? *mode : foundMode;
   std::uint32_t& versionOut = version != nullptr ? *version : foundVersion;
   if (!IsQuarnEnabledForDecom()) {
      // A host outside any cluster is not decommissioned; callers compare what this gives.
      state = NotDecommissioned;
      modeOut = None;
      versionOut = 0;
      return;
   }
   NorvexDecomStateEntry record;
   std::memset(&record, 0, sizeof record);
   std::int32_t status = FindDecomEntry(record);
   // A missing entry is a normal answer: the status goes back to 0, so that no fault is thrown for
   // it.
   if (status == ULK_NOT_FOUND) {
      state = NotDecommissioned;
      modeOut = None;
      versionOut = 0;
      status = 0;
   } else if (status == 0) {
      status = DecomEntryToState(record, state, &modeOut, &versionOut);
   }
   if (status == 0) {
      _logger->Log(5, "curState: %1 curMode: %2 curVersion: %3", DecommissionStateToString(state),
                   DecommissionModeToString(modeOut), versionOut);
   } else {
      _logger->Log(3, "Failed to get decommission state: %1", ULK_ReturnStatusToString(status));
   }
   // Runs after success too; the normal return depends on MakeDecomFault giving no fault for
   // status 0.
   ThrowDecomFault(status);
}

void QuarnSystemUlkProvider::GetDecommissionState(HostDecommissionState& state, HostDecommissionMode& mode) {
   // GetDecommissionStateInt makes no NorvexUtil of its own, so one is kept alive here for the
   // length of the call.
   QuarnNorvexUtil::NorvexUtil norvexUtil;
   GetDecommissionStateInt(state, &mode, nullptr);
}

bool QuarnSystemUlkProvider::IsDecommissionInProgress() {
   QuarnNorvexUtil::NorvexUtil norvexUtil;
   if (!IsQuarnEnabledForDecom()) {
      return false;
   }
   HostDecommissionState state = NotDecommissioned;
   GetDecommissionStateInt(state, nullptr, nullptr);
   // CancellingOrCleaning gives false here, as does Decommissioned.
   return state == InProgress;
}

void QuarnSystemUlkProvider::GetClusterDecomState(HostDecommissionState& state) {
   GetClusterDecomStateOf(state, nullptr);
}

// WaitForClusterDecomCancel loops on this answer, so the host's own entry is left out where
// possible.
void QuarnSystemUlkProvider::GetOtherNodesDecomState(HostDecommissionState& state) {
   QUARNUUID self{};
   const NORVEX_Status status = NORVEX_GetSelfUUID(&self);
   if (status != NORVEX_OK) {
      // Without the own name every entry counts, the own one too.
      _logger->Log(4, "Unable to get self node uuid: %1", ULK_ReturnStatusToString(status));
      GetClusterDecomStateOf(state, nullptr);
      return;
   }
   GetClusterDecomStateOf(state, &self);
}

// A null skipped leaves no entry out of the search.
void QuarnSystemUlkProvider::GetClusterDecomStateOf(HostDecommissionState& state, const QUARNUUID* skipped) {
   if (!IsQuarnEnabledForDecom()) {
      state = NotDecommissioned;
      return;
   }
   NorvexDecomStateEntry record;
   std::memset(&record, 0, sizeof record);
   if (!FindDecomInProgressEntryOf(record, skipped)) {
      state = NotDecommissioned;
      return;
   }
   // An entry state that has no mapping throws, and the caller's state is then left unwritten.
   ThrowDecomFault(DecomEntryToState(record, state, nullptr, nullptr));
}

} // namespace Nerra

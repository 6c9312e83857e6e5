/*
 * Answers accessibility and what-if queries from tables that a test fills, keyed by an object's 16
 * UUID bytes. Callers take a handle with Init, pass it to the queries, release each what-if result
 * with the destroy call and hand the handle back; two counters let a test check that both were
 * balanced. Init and the two queries check their arguments, then an injected status, and only then
 * touch the state, which sits behind one mutex.
 */
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "InjectedStatus.h"
#include "norvex/QuarnCompliance.h"

namespace {

using Key = std::array<uint8_t, 16>;

// Each Init hands out this one value, so initializeCount, not the handle, tells how many users
// remain.
const QuarnCompliance_Handle kHandle = 0xc0de;

struct State {
  std::mutex mutex;
  std::map<Key, bool> accessible;
  std::map<Key, std::array<Norvex::Test::WhatIfMode, 3>> whatIf;
  int initializeCount = 0;
  int liveResults = 0;
};

State& Get() {
  // Allocated once and not deleted, so it stays usable while other statics are destroyed.
  static State* state = new State();
  return *state;
}

Key KeyOf(const QUARNUUID& uuid) {
  Key key;
  std::memcpy(key.data(), uuid.bytes, 16);
  return key;
}

// Copies into malloc memory that the target list then owns, to be released with free. An empty
// source gives a null pointer and count 0 without allocating, so a null from malloc can only mean
// failure.
bool CopyList(const std::vector<QUARNUUID>& from, QuarnWhatIf_UuidList& to) {
  to = QuarnWhatIf_UuidList{nullptr, 0, 0};
  if (from.empty()) return true;
  to.items = static_cast<QUARNUUID*>(std::malloc(from.size() * sizeof(QUARNUUID)));
  if (!to.items) return false;
  std::memcpy(to.items, from.data(), from.size() * sizeof(QUARNUUID));
  to.count = static_cast<uint32_t>(from.size());
  return true;
}

}  // namespace

extern "C" int32_t QuarnCompliance_Init(QuarnCompliance_Handle* handle) {
  if (!handle) return NORVEX_BAD_PARAMETER;
  int32_t injected;
  // An injected failure leaves the count and the caller's handle untouched.
  if (Norvex::InjectedStatus("QuarnCompliance_Init", injected)) return injected;
  std::lock_guard<std::mutex> lock(Get().mutex);
  ++Get().initializeCount;
  *handle = kHandle;
  return NORVEX_OK;
}

extern "C" int32_t QuarnCompliance_Deinit(QuarnCompliance_Handle* handle) {
  if (!handle || *handle != kHandle) return NORVEX_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(Get().mutex);
  // A surplus Deinit is refused instead of taking the count below zero.
  if (Get().initializeCount == 0) return NORVEX_INVALID_HANDLE;
  --Get().initializeCount;
  *handle = 0;
  return NORVEX_OK;
}

extern "C" int32_t QuarnCompliance_IsObjectAccessible(QuarnCompliance_Handle handle, const QUARNUUID* object,
                                                      int* accessible) {
  if (handle != kHandle) return NORVEX_INVALID_HANDLE;
  if (!object || !accessible) return NORVEX_BAD_PARAMETER;
  int32_t injected;
  if (Norvex::InjectedStatus("QuarnCompliance_IsObjectAccessible", injected)) return injected;
  std::lock_guard<std::mutex> lock(Get().mutex);
  // An object that no test has set counts as accessible; only an entry stored as false yields 0.
  auto known = Get().accessible.find(KeyOf(*object));
  *accessible = known == Get().accessible.end() || known->second;
  return NORVEX_OK;
}

extern "C" int32_t QuarnWhatIf_Decom(QuarnCompliance_Handle handle, const QUARNUUID* object,
                                     QuarnWhatIf_DecomResult* result) {
  if (handle != kHandle) return NORVEX_INVALID_HANDLE;
  if (!object || !result) return NORVEX_BAD_PARAMETER;
  int32_t injected;
  if (Norvex::InjectedStatus("QuarnWhatIf_Decom", injected)) return injected;
  std::lock_guard<std::mutex> lock(Get().mutex);
  auto known = Get().whatIf.find(KeyOf(*object));
  // What-if answers have no default: an object without a SetWhatIfDecom entry is not found, and
  // result stays unwritten.
  if (known == Get().whatIf.end()) return NORVEX_NOT_FOUND;
  for (int i = 0; i < 3; ++i) {
    const Norvex::Test::WhatIfMode& mode = known->second[i];
    QuarnWhatIf_ModeResult& out = result->modes[i];
    out.success = mode.success;
    out.extraSpaceNeeded = mode.extraSpaceNeeded;
    out.failedDueToInaccessibleObjects = mode.failedDueToInaccessibleObjects;
    out.bytesToSync = mode.bytesToSync;
    if (!CopyList(mode.inaccessibleObjects, out.inaccessibleObjects) ||
        !CopyList(mode.incompliantObjects, out.incompliantObjects)) {
      ++Get().liveResults;  // the caller's destroy still runs and frees what was copied
      return EXPRMSH_OUT_OF_MEMORY;
    }
  }
  ++Get().liveResults;
  return NORVEX_OK;
}

extern "C" void QuarnWhatIf_DecomDestroy(QuarnWhatIf_DecomResult* result) {
  if (!result) return;
  for (QuarnWhatIf_ModeResult& mode : result->modes) {
    for (QuarnWhatIf_UuidList* list : {&mode.inaccessibleObjects, &mode.incompliantObjects}) {
      // free accepts null, so empty lists need no check of their own.
      std::free(list->items);
      *list = QuarnWhatIf_UuidList{nullptr, 0, 0};
    }
  }
  std::lock_guard<std::mutex> lock(Get().mutex);
  // ResetCompliance may have zeroed the count while a result was still held; destroying that
  // result later must not make it negative.
  if (Get().liveResults > 0) --Get().liveResults;
}

namespace Norvex {
namespace Test {

void SetObjectAccessible(const QUARNUUID& object, bool accessible) {
  std::lock_guard<std::mutex> lock(Get().mutex);
  Get().accessible[KeyOf(object)] = accessible;
}

void SetWhatIfDecom(const QUARNUUID& object, const WhatIfMode (&modes)[3]) {
  std::lock_guard<std::mutex> lock(Get().mutex);
  Get().whatIf[KeyOf(object)] = {modes[0], modes[1], modes[2]};
}

int ComplianceInitializeCount() {
  std::lock_guard<std::mutex> lock(Get().mutex);
  return Get().initializeCount;
}

int LiveWhatIfResults() {
  std::lock_guard<std::mutex> lock(Get().mutex);
  return Get().liveResults;
}

void ResetCompliance() {
  std::lock_guard<std::mutex> lock(Get().mutex);
  Get().accessible.clear();
  Get().whatIf.clear();
  Get().initializeCount = 0;
  Get().liveResults = 0;
}

}  // namespace Test
}  // namespace Norvex

#include "garvo/FeatureList.h"

#include <optional>
#include <string>

#include "sim/SimHost.h"

namespace {

// Read and written from any thread, and by readers of the table data: every access of the
// library goes through the atomic operations below.
uint8_t switchStates[FEATURE_LIST_SIZE];

uint8_t LoadState(unsigned index) { return __atomic_load_n(&switchStates[index], __ATOMIC_ACQUIRE); }

void StoreState(unsigned index, bool enabled) {
  __atomic_store_n(&switchStates[index], static_cast<uint8_t>(enabled ? 1 : 0), __ATOMIC_RELEASE);
}

std::string SettingKey(unsigned index) { return "garvo.feature." + std::to_string(index); }

// A present setting decides the switch; one that is empty or not a number turns it off.
std::optional<bool> SettingState(unsigned index) {
  const std::string key = SettingKey(index);
  if (!Sim::HasSetting(key)) return std::nullopt;
  return Sim::GetIntSetting(key, 0) != 0;
}

}  // namespace

// Constant-initialised: one pointer per switch byte, no work at load.
#define GARVO_SWITCH_1(n) &switchStates[n]
#define GARVO_SWITCH_8(n)                                                                  \
  GARVO_SWITCH_1(n), GARVO_SWITCH_1(n + 1), GARVO_SWITCH_1(n + 2), GARVO_SWITCH_1(n + 3), \
      GARVO_SWITCH_1(n + 4), GARVO_SWITCH_1(n + 5), GARVO_SWITCH_1(n + 6), GARVO_SWITCH_1(n + 7)
#define GARVO_SWITCH_32(n) \
  GARVO_SWITCH_8(n), GARVO_SWITCH_8(n + 8), GARVO_SWITCH_8(n + 16), GARVO_SWITCH_8(n + 24)

extern "C" uint8_t* const FeatureList[FEATURE_LIST_SIZE] = {
    GARVO_SWITCH_32(0), GARVO_SWITCH_32(32), GARVO_SWITCH_32(64), GARVO_SWITCH_32(96)};

static_assert(FEATURE_LIST_SIZE == 128, "the initialiser above spells out 128 switches");

extern "C" bool FeatureList_IsEnabled(unsigned index) {
  if (index >= FEATURE_LIST_SIZE) return false;
  // The setting, when present, answers; the table is left as it is.
  return SettingState(index).value_or(LoadState(index) != 0);
}

extern "C" void FeatureList_Set(unsigned index, bool enabled) {
  if (index >= FEATURE_LIST_SIZE) return;
  StoreState(index, enabled);
}

extern "C" void FeatureList_Refresh(void) {
  for (unsigned index = 0; index < FEATURE_LIST_SIZE; ++index) {
    if (const std::optional<bool> enabled = SettingState(index)) StoreState(index, *enabled);
  }
}

extern "C" void FeatureList_Reset(void) {
  for (unsigned index = 0; index < FEATURE_LIST_SIZE; ++index) StoreState(index, false);
}

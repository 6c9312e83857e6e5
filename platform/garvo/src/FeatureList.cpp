#include "garvo/FeatureList.h"

#include <string>

#include "sim/SimHost.h"

namespace {

uint8_t switchStates[FEATURE_LIST_SIZE];

std::string SettingKey(unsigned index) { return "garvo.feature." + std::to_string(index); }

void CopySetting(unsigned index) {
  std::string key = SettingKey(index);
  if (Sim::HasSetting(key)) switchStates[index] = Sim::GetIntSetting(key, 0) != 0 ? 1 : 0;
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
  CopySetting(index);
  return switchStates[index] != 0;
}

extern "C" void FeatureList_Set(unsigned index, bool enabled) {
  if (index >= FEATURE_LIST_SIZE) return;
  switchStates[index] = enabled ? 1 : 0;
}

extern "C" void FeatureList_Refresh(void) {
  for (unsigned index = 0; index < FEATURE_LIST_SIZE; ++index) CopySetting(index);
}

extern "C" void FeatureList_Reset(void) {
  for (auto& state : switchStates) state = 0;
}

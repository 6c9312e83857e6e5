/*
 * Answers a capacity query from two settings of the simulated host, each 0 when unset. The call is
 * recorded even if it is then refused, and the outputs are written only once the argument check
 * and the injected status have let it through.
 */
#include "norvex/QuarnCapacity.h"

#include <string>

#include "InjectedStatus.h"
#include "norvex/Norvex.h"
#include "sim/SimHost.h"

namespace {

uint64_t SettingBytes(const char* key) {
  return static_cast<uint64_t>(std::stoull(Sim::GetSetting(key, "0")));
}

void Clear(uint64_t* value) {
  if (value) *value = 0;
}

}  // namespace

extern "C" int32_t Quarn_GetCapacityWithCondition(const void*, uint32_t, uint64_t* capacityBytes, uint64_t* usedBytes,
                                                  uint64_t* reserved3, uint64_t* reserved4, uint64_t* reserved5,
                                                  uint64_t* reserved6, uint64_t* reserved7, int localHostOnly) {
  Sim::Record("norvex.capacity", "Quarn_GetCapacityWithCondition local=" + std::to_string(localHostOnly));
  if (!capacityBytes || !usedBytes) return NORVEX_BAD_PARAMETER;
  int32_t injected;
  if (Norvex::InjectedStatus("Quarn_GetCapacityWithCondition", injected)) return injected;
  // The reserved outputs are optional, so null ones are skipped; the others read as zero.
  for (uint64_t* value : {reserved3, reserved4, reserved5, reserved6, reserved7}) Clear(value);
  *capacityBytes = SettingBytes("norvex.capacityBytes");
  *usedBytes = SettingBytes("norvex.capacityUsedBytes");
  return NORVEX_OK;
}

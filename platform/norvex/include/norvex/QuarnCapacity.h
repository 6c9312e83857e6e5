// The object library's capacity answer: what the hosts contribute to Quarn and how much of it
// is used.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// With `localHostOnly` non-zero, this host's capacity and used bytes (the simulated host's
// settings "norvex.capacityBytes" and "norvex.capacityUsedBytes", 0 when unset); the other
// outputs, when given, are set to 0. A test arms a failing status through the switch
// "norvex.Quarn_GetCapacityWithCondition". Each call is recorded on "norvex.capacity".
int32_t Quarn_GetCapacityWithCondition(const void* reserved1, uint32_t reserved2, uint64_t* capacityBytes,
                                       uint64_t* usedBytes, uint64_t* reserved3, uint64_t* reserved4,
                                       uint64_t* reserved5, uint64_t* reserved6, uint64_t* reserved7,
                                       int localHostOnly);

#ifdef __cplusplus
}
#endif

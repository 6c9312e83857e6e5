// How an object's configuration-status `state` reads as status flags, and the entry types the
// object-status code looks up. The status query and the object-state monitor share them.
#pragma once

#include <cstdint>

namespace QuarnObjectStatusBits {

constexpr uint8_t kPolicyEntryType = 21;
constexpr uint8_t kConfigStatusEntryType = 23;
constexpr uint8_t kVexoOwnerCandidateEntryType = 31;

struct Flags {
   bool compliant;
   bool accessible;
   bool apd;
   bool pdl;
};

constexpr Flags FromState(uint32_t state) {
   return Flags{(state & ~0x80u) == 7, (state & 0x3u) == 0x3, (state & 0x20u) != 0, (state & 0x40u) != 0};
}

} // namespace QuarnObjectStatusBits

// The host's advanced options, by group and name.
#pragma once

#include <stdint.h>

#include <string>

namespace UlkCtl {
namespace Adv {

class AdvancedOptionApi {
 public:
  // The option's value, read anew from the simulated host's setting
  // "ulkctl.advopt.<group>.<name>" on every call. Throws Pellux::Lib::PelluxException for an
  // option the host does not have, and when the switch "ulkctl.AdvOptGetIntegerValue" fires
  // (text of ".message").
  static int32_t AdvOptGetIntegerValue(const std::string& group, const std::string& name);
};

}  // namespace Adv
}  // namespace UlkCtl

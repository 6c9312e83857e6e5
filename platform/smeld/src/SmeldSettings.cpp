/*
 * Turns the text of a device setting into a parameter bundle: entries are split at ";", their
 * fields at ":", and each field must parse completely as a number.
 */
#include "smeld/SmeldSettings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace Smeld {

std::string DeviceSettingKey(const std::string& device) { return "smeld.device." + device; }

namespace {

bool ParseNumber(const std::string& text, uint64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // Negative text goes through the signed parser, then wraps: "-1" becomes UINT64_MAX.
  if (text[0] == '-') {
    long long value = std::strtoll(text.c_str(), &end, 0);
    out = static_cast<uint64_t>(value);
  } else {
    out = std::strtoull(text.c_str(), &end, 0);
  }
  return errno == 0 && end && *end == '\0';
}

}  // namespace

bool ParseBundle(const std::string& text, smart_param_bundle_t& bundle) {
  // Unlisted parameters thus read as zero, and an empty text gives an all-zero bundle.
  std::memset(&bundle, 0, sizeof bundle);
  std::stringstream entries(text);
  std::string entry;
  while (std::getline(entries, entry, ';')) {
    if (entry.empty()) continue;
    std::stringstream parts(entry);
    std::string part;
    uint64_t numbers[5];
    int count = 0;
    while (std::getline(parts, part, ':')) {
      // The count is tested first, so a sixth field is refused before it could be written past the
      // array.
      if (count == 5 || !ParseNumber(part, numbers[count])) return false;
      ++count;
    }
    if (count != 5 || numbers[0] >= SMART_PARAM_COUNT || numbers[4] > 0xff) return false;
    smart_param_t& param = bundle.params[numbers[0]];
    param.value = numbers[1];
    param.worst = numbers[2];
    param.threshold = numbers[3];
    param.valid = static_cast<uint8_t>(numbers[4]);
  }
  return true;
}

}  // namespace Smeld

/*
 * Formats printf-style text into a std::string by measuring its length first and then writing into
 * a buffer of that size.
 */
#include "ulkctl/PelluxStrings.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace Pellux {

const std::string emptyString;

namespace Misc {

std::string StrPrintf(const char* format, ...) {
  if (format == nullptr) return std::string();
  va_list args;
  va_start(args, format);
  va_list measure;
  // vsnprintf uses up the list it is given, so the measuring pass works on a copy.
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text;
  if (length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    text.assign(buffer.data(), static_cast<size_t>(length));
  }
  va_end(args);
  return text;
}

}  // namespace Misc
}  // namespace Pellux

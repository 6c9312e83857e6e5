// String helpers of the host-control core library.
#pragma once

#include <string>
#include <string_view>

namespace Pellux {

// The library's shared empty text (e.g. "the host's own cluster" where a UUID is asked for).
extern const std::string emptyString;

namespace Misc {

// printf-style formatting into a string of whatever length the text needs.
// An invalid format gives the empty string.
std::string StrPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Joins the pieces without separator, every byte of each (zero bytes included).
template <typename... Pieces>
std::string StrCat(const Pieces&... pieces) {
  std::string text;
  text.reserve((std::string_view(pieces).size() + ... + 0));
  (text.append(std::string_view(pieces)), ...);
  return text;
}

}  // namespace Misc
}  // namespace Pellux

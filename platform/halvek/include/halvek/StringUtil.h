#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Halvek {
namespace StringUtil {

// Splits at any of the delimiter characters. Empty tokens are dropped unless keepEmpty is set.
std::vector<std::string> Tokenize(const std::string& text, const std::string& delimiters, bool keepEmpty = false);

// Number of characters of UTF-8 text; each byte that does not start a well-formed sequence
// counts as one character, so malformed text is never shorter than its characters.
std::size_t UTF8StringCharLength(const std::string& text);

} // namespace StringUtil
} // namespace Halvek

/*
 * Splits text at delimiter characters and counts the characters of UTF-8 text, malformed bytes
 * included.
 */
#include "halvek/StringUtil.h"

namespace Halvek {
namespace StringUtil {

// Each character of `delimiters` separates on its own. With "," the text "a,,b" gives "a" and "b",
// and with keepEmpty also the empty token between them.
std::vector<std::string> Tokenize(const std::string& text, const std::string& delimiters, bool keepEmpty) {
   std::vector<std::string> tokens;
   std::size_t start = 0;
   while (true) {
      const std::size_t end = text.find_first_of(delimiters, start);
      const std::string token = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (keepEmpty || !token.empty()) {
         tokens.push_back(token);
      }
      if (end == std::string::npos) {
         break;
      }
      // After a trailing delimiter this equals text.size(), which substr accepts, so the last
      // token is empty.
      start = end + 1;
   }
   return tokens;
}

namespace {

// Length of the well-formed sequence starting at `i`, or 0.
std::size_t SequenceLength(const std::string& text, std::size_t i) {
   const unsigned char lead = static_cast<unsigned char>(text[i]);
   std::size_t length;
   unsigned minimum;
   unsigned codePoint;
   if (lead < 0x80) {
      return 1;
   } else if ((lead & 0xE0) == 0xC0) {
      length = 2, minimum = 0x80, codePoint = lead & 0x1F;
   } else if ((lead & 0xF0) == 0xE0) {
      length = 3, minimum = 0x800, codePoint = lead & 0x0F;
   } else if ((lead & 0xF8) == 0xF0) {
      length = 4, minimum = 0x10000, codePoint = lead & 0x07;
   } else {
      return 0;
   }
   if (i + length > text.size()) {
      return 0;
   }
   for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
         return 0;
      }
      codePoint = (codePoint << 6) | (next & 0x3F);
   }
   // Refuses overlong forms, surrogates and values past the Unicode range: C0 80 decodes to 0,
   // below the two-byte minimum of 0x80.
   if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return 0;
   }
   return length;
}

} // namespace

std::size_t UTF8StringCharLength(const std::string& text) {
   std::size_t count = 0;
   for (std::size_t i = 0; i < text.size(); ++count) {
      const std::size_t length = SequenceLength(text, i);
      // A malformed byte counts as one character and moves on by one, so the loop always ends: E2
      // 82 41 counts as 3.
      i += length == 0 ? 1 : length;
   }
   return count;
}

} // namespace StringUtil
} // namespace Halvek

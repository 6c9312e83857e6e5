/*
 * Converts between bytes and padded Base64 text, returning each result in a malloc buffer that the
 * caller frees. Both directions compute the full size first, allocate once, then work in groups of
 * three bytes to four characters. Output pointers that were supplied are cleared before any work,
 * so a failed call leaves null there rather than a stale pointer.
 */
#include "garvo/Base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sim/SimHost.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const int kNotInAlphabet = -1;

int SextetOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return kNotInAlphabet;
}

}  // namespace

extern "C" bool Base64_EasyEncode(const uint8_t* src, size_t length, char** target) {
  if (!target) return false;
  *target = nullptr;
  if (!src && length != 0) return false;
  // Keeps the size arithmetic below from wrapping: both length + 2 and the rounded-up text length
  // plus its terminator must fit in size_t.
  if (length > (SIZE_MAX - 1) / 4 * 3 - 2) return false;
  if (Sim::ConsumeFailure("garvo.Base64_EasyEncode")) return false;

  // Each started group of three bytes takes four characters, so 5 bytes give (5 + 2) / 3 * 4 = 8.
  size_t textLength = (length + 2) / 3 * 4;
  char* text = static_cast<char*>(std::malloc(textLength + 1));
  if (!text) return false;
  char* out = text;
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t group = (uint32_t(src[i]) << 16) | (uint32_t(src[i + 1]) << 8) | src[i + 2];
    *out++ = kAlphabet[(group >> 18) & 0x3f];
    *out++ = kAlphabet[(group >> 12) & 0x3f];
    *out++ = kAlphabet[(group >> 6) & 0x3f];
    *out++ = kAlphabet[group & 0x3f];
  }
  size_t rest = length - i;
  if (rest > 0) {
    // The missing low bytes count as zero. A single byte 0x4d yields sextets 19 and 16, so the
    // text is "TQ==".
    uint32_t group = uint32_t(src[i]) << 16;
    if (rest == 2) group |= uint32_t(src[i + 1]) << 8;
    *out++ = kAlphabet[(group >> 18) & 0x3f];
    *out++ = kAlphabet[(group >> 12) & 0x3f];
    *out++ = rest == 2 ? kAlphabet[(group >> 6) & 0x3f] : '=';
    *out++ = '=';
  }
  *out = '\0';
  *target = text;
  return true;
}

extern "C" bool Base64_EasyDecode(const char* src, uint8_t** target, size_t* length) {
  if (target) *target = nullptr;
  if (length) *length = 0;
  if (!src || !target || !length) return false;
  if (Sim::ConsumeFailure("garvo.Base64_EasyDecode")) return false;

  size_t textLength = std::strlen(src);
  if (textLength % 4 != 0) return false;
  size_t padding = 0;
  if (textLength > 0 && src[textLength - 1] == '=') padding = src[textLength - 2] == '=' ? 2 : 1;
  // "TQ==" has length 4 and padding 2, giving 4 / 4 * 3 - 2 = 1 byte.
  size_t byteCount = textLength / 4 * 3 - padding;

  // One spare byte so that an empty result is still a buffer the caller can free.
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(byteCount + 1));
  if (!bytes) return false;
  size_t written = 0;
  for (size_t i = 0; i < textLength; i += 4) {
    bool lastGroup = i + 4 == textLength;
    size_t padHere = lastGroup ? padding : 0;
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      int sextet = 0;
      // Padding is skipped only at the end of the last group; an '=' anywhere else reaches
      // SextetOf and is refused.
      if (k < 4 - padHere) {
        sextet = SextetOf(static_cast<unsigned char>(src[i + k]));
        if (sextet == kNotInAlphabet) {
          std::free(bytes);
          return false;
        }
      }
      group = (group << 6) | uint32_t(sextet);
    }
    bytes[written++] = uint8_t(group >> 16);
    if (padHere < 2) bytes[written++] = uint8_t(group >> 8);
    if (padHere < 1) bytes[written++] = uint8_t(group);
  }
  *target = bytes;
  *length = written;
  return true;
}

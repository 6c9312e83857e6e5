/*
 * Creates random UUID texts, normalises their case and checks their layout. Creation returns a
 * heap string the caller frees, while UUID_PackText edits the caller's buffer and returns the same
 * pointer.
 */
#include "garvo/Uuid.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <openssl/rand.h>

#include "sim/SimHost.h"

namespace {

bool IsDashPosition(size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// Checks characters in order and stops at the first terminator, so a short text is not read past
// its end. Longer text fails the final test.
bool HasUuidLayout(const char* text, bool lowercaseOnly) {
  if (!text) return false;
  for (size_t i = 0; i < UUID_TEXT_LENGTH; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\0') return false;
    if (IsDashPosition(i)) {
      if (c != '-') return false;
    } else if (!std::isxdigit(c) || (lowercaseOnly && std::isupper(c))) {
      return false;
    }
  }
  return text[UUID_TEXT_LENGTH] == '\0';
}

}  // namespace

extern "C" char* UUID_CreateRandom(void) {
  if (Sim::ConsumeFailure("garvo.UUID_CreateRandom")) return nullptr;
  const std::string planted = Sim::GetSetting("garvo.UUID_CreateRandom.text");
  // The planted text is returned as it stands, with no layout check.
  if (!planted.empty()) return strdup(planted.c_str());
  uint8_t bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return nullptr;
  // Replaces the high four bits: 0xff becomes 0x4f here, and 0xbf in the next step.
  bytes[6] = uint8_t((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = uint8_t((bytes[8] & 0x3f) | 0x80);  // variant 1
  char* text = static_cast<char*>(std::malloc(UUID_TEXT_SIZE));
  if (!text) return nullptr;
  std::snprintf(text, UUID_TEXT_SIZE,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7],
                bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

extern "C" char* UUID_PackText(char* text) {
  if (Sim::ConsumeFailure("garvo.UUID_PackText")) return nullptr;
  // Validation comes before any write, so refused text stays unmodified.
  if (!HasUuidLayout(text, false)) return nullptr;
  for (size_t i = 0; i < UUID_TEXT_LENGTH; ++i)
    text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  return text;
}

// Uppercase digits fail here, although UUID_PackText accepts and lowers them.
extern "C" bool UUID_IsValidText(const char* text) { return HasUuidLayout(text, true); }

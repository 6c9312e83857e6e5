// UUIDs in text form: 36 characters, 32 lowercase hexadecimal digits in groups 8-4-4-4-12.
#pragma once

#include <stdbool.h>

// Characters of a UUID text, and the size of a buffer that holds one with its NUL.
#define UUID_TEXT_LENGTH 36
#define UUID_TEXT_SIZE 37

#ifdef __cplusplus
extern "C" {
#endif

// A new random (version 4) UUID as text, in a buffer that the caller frees with free().
// Null when no random bytes could be had or on an injected failure
// (simulated-host failure "garvo.UUID_CreateRandom"). While the simulated host's setting
// "garvo.UUID_CreateRandom.text" is not empty, a copy of that text instead, whatever it holds.
char* UUID_CreateRandom(void);

// Normalises a UUID text in place: accepts the 8-4-4-4-12 layout in any letter case and
// lowers the letters. Returns text, or null (text unchanged) when it is not such a text or
// on an injected failure ("garvo.UUID_PackText").
char* UUID_PackText(char* text);

// True when text is a UUID text in the normalised form.
bool UUID_IsValidText(const char* text);

#ifdef __cplusplus
}
#endif

// Base64 in the standard alphabet (A-Z a-z 0-9 + /), the last group filled with '=',
// no line breaks. Stored texts depend on exactly this form: do not change it.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Encodes length bytes of src. On success *target receives a NUL-terminated text in a
// buffer that the caller frees with free(); zero bytes give the empty text.
// Returns false (and *target is null) for a null target, a null src with a non-zero
// length, a length too large to encode, out of memory, or an injected failure
// (simulated-host failure "garvo.Base64_EasyEncode").
bool Base64_EasyEncode(const uint8_t* src, size_t length, char** target);

// Decodes a NUL-terminated text. On success *target receives the bytes in a buffer that
// the caller frees with free() (never null, also for zero bytes) and *length their count.
// Returns false (*target null, *length 0) for a null argument, a character outside the
// alphabet (blanks and line breaks included), a length that is not a multiple of four,
// misplaced or surplus '=', out of memory, or an injected failure
// ("garvo.Base64_EasyDecode").
bool Base64_EasyDecode(const char* src, uint8_t** target, size_t* length);

#ifdef __cplusplus
}
#endif

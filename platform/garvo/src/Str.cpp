/*
 * Formats text into a caller's buffer or into a new malloc buffer that the caller frees.
 */
#include "garvo/Str.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "FormatText.h"

extern "C" int Str_Sprintf(char* buf, size_t maxSize, const char* format, ...) {
  if (maxSize == 0) return -1;
  if (!buf) return -1;
  if (!format) {
    buf[0] = '\0';
    return -1;
  }
  va_list args;
  va_start(args, format);
  int needed = std::vsnprintf(buf, maxSize, format, args);
  va_end(args);
  if (needed < 0) {
    buf[0] = '\0';
    return -1;
  }
  // Truncation also returns -1, though buf keeps the terminated part: "abcd" with maxSize 4 leaves
  // "abc".
  return static_cast<size_t>(needed) < maxSize ? needed : -1;
}

extern "C" char* Str_Asprintf(size_t* length, const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  bool formatted = Garvo::FormatText(text, format, args);
  va_end(args);
  if (!formatted) return nullptr;
  char* result = static_cast<char*>(std::malloc(text.size() + 1));
  if (!result) return nullptr;
  std::memcpy(result, text.c_str(), text.size() + 1);
  // Written only on success; on failure the caller's length is unchanged.
  if (length) *length = text.size();
  return result;
}

/*
 * Prints the formatted text to standard error, flushes it and aborts the process.
 */
#include "garvo/Panic.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

extern "C" void Panic(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
  std::abort();
}

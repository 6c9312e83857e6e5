// The platform's panic: a broken internal invariant ends the process.
// The text goes to standard error, then the process aborts (no exit handlers run).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void Panic(const char* format, ...) __attribute__((noreturn, format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#define NOT_REACHED() Panic("NOT_REACHED %s:%d\n", __FILE__, __LINE__)
#define NOT_IMPLEMENTED() Panic("NOT_IMPLEMENTED %s:%d\n", __FILE__, __LINE__)
#define VERIFY(cond)                                   \
  do {                                                 \
    if (!(cond)) Panic("VERIFY %s:%d\n", __FILE__, __LINE__); \
  } while (0)

// Warnings of the utility library: printf-style text to standard error.
// Each warning is also recorded on the simulated host's journal, channel "garvo.warning",
// with the formatted text as given (a trailing newline included), for tests to read back.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

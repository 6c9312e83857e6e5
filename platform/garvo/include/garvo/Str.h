// Bounded string formatting.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Formats into buf, which holds maxSize bytes; the result is always NUL-terminated when
// maxSize > 0. Returns the number of characters written (without the NUL), or -1 when the
// text did not fit: buf then holds the first maxSize - 1 characters. Also -1 for a null buf
// with a non-zero size, a null format or a formatting error.
int Str_Sprintf(char* buf, size_t maxSize, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Formats into a new buffer that the caller frees with free(). When length is not null it
// receives the text's length. Returns null (and leaves length alone) when out of memory or
// on a formatting error.
char* Str_Asprintf(size_t* length, const char* format, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif

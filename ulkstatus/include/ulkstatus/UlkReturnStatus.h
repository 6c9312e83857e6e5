// Kernel status codes and their fixed English texts.
// Zero is success; failure number i is the code 0x0bad0000 + i.
#pragma once

#include <cstdint>

typedef int32_t ULK_ReturnStatus;

constexpr ULK_ReturnStatus ULK_OK = 0;
constexpr ULK_ReturnStatus ULK_NOT_FOUND = 0x0bad0003;
constexpr ULK_ReturnStatus ULK_EXISTS = 0x0bad0005;
constexpr ULK_ReturnStatus ULK_IS_ENABLED = 0x0bad002f;
constexpr ULK_ReturnStatus ULK_IS_DISABLED = 0x0bad0030;
constexpr ULK_ReturnStatus ULK_BUSY_IN_PROGRESS = 0x0bad00da;
constexpr ULK_ReturnStatus ULK_EOVERFLOW = 0x0bad0113;
constexpr ULK_ReturnStatus ULK_SHUTTING_DOWN = 0x0bad012b;

// Rows of returnStatusStrs: row 0 is success, row i the text of the code 0x0bad0000 + i.
constexpr unsigned ULK_RETURN_STATUS_ROWS = 359;

// Read-only for the whole process. Defined once, here; a module that exports the table
// again re-exports this one.
extern "C" const char* const returnStatusStrs[ULK_RETURN_STATUS_ROWS];

// The text of a status, compared as a signed 32-bit code: every code with the top bit set
// reads "Unknown status". Never fails; the text is static and must not be freed.
const char* ULK_ReturnStatusToString(ULK_ReturnStatus status);

// The same lookup comparing the code as unsigned throughout: codes with the top bit set
// read "Opaque service console status". The health module exports this one as its C
// function ULK_ReturnStatusToString.
const char* ULK_ReturnStatusToStringUnsigned(uint32_t status);

// Prints the text of each kernel status code given on the command line (decimal, 0x hex,
// or negative), as the provider reads it and as the health module's export reads it.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ulkstatus/UlkReturnStatus.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CODE...\n", argv[0]);
    return 2;
  }
  int result = 0;
  for (int i = 1; i < argc; ++i) {
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(argv[i], &end, 0);
    if (errno != 0 || end == argv[i] || *end != '\0' || value < INT32_MIN || value > UINT32_MAX) {
      std::fprintf(stderr, "not a 32-bit status code: %s\n", argv[i]);
      result = 2;
      continue;
    }
    uint32_t bits = static_cast<uint32_t>(value);
    const char* providerText = ULK_ReturnStatusToString(static_cast<ULK_ReturnStatus>(bits));
    const char* healthText = ULK_ReturnStatusToStringUnsigned(bits);
    if (std::strcmp(providerText, healthText) == 0)
      std::printf("  0x%08" PRIx32 "  \"%s\"\n", bits, providerText);
    else
      std::printf("  0x%08" PRIx32 "  provider: \"%s\"  health export: \"%s\"\n", bits, providerText, healthText);
  }
  return result;
}

#include "NorvexDecomStateEntry.h"

std::uint32_t NorvexDecomStateEntryBufferSize(std::uint32_t affectedObjects) { return 656 + 24 * affectedObjects; }

/*
 * Gives each request that fits a whole block, testing by division so that count times size cannot
 * overflow.
 */
#include "VexoConfigAllocator.h"

#include <cstdlib>

void* VexoConfigAlloc(std::size_t count, std::size_t size) {
   if (size != 0 && count > kVexoConfigBlockSize / size) {
      return nullptr;
   }
   return std::calloc(1, kVexoConfigBlockSize);
}

void VexoConfigFree(void* block) { std::free(block); }

const QUARNVEXO_Allocator VexoConfigAllocator = {VexoConfigAlloc, VexoConfigFree};

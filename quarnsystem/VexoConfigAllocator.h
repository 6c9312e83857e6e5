// Memory for decoded object configurations: every block is 640 zero-filled bytes, so the
// decoder's tree, node and text requests share one size.
#pragma once

#include <cstddef>

#include "norvex/QuarnVexo.h"

constexpr std::size_t kVexoConfigBlockSize = 640;

// Null (the decoder then reports "Out of memory") when the request exceeds a block or no
// memory is left.
void* VexoConfigAlloc(std::size_t count, std::size_t size);
void VexoConfigFree(void* block);

extern const QUARNVEXO_Allocator VexoConfigAllocator;

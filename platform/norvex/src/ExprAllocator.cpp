/*
 * Provides the default allocator, a pair of callbacks over malloc and free.
 */
#include <cstdlib>

#include "norvex/ExprMsh.h"

namespace {

// malloc(0) may return null, which callers would take for exhausted memory.
void* DefaultAlloc(ExprAllocator*, size_t size) { return std::malloc(size ? size : 1); }

void DefaultFree(ExprAllocator*, void* block) { std::free(block); }

}  // namespace

extern "C" {
ExprAllocator exprDefaultAlloc = {DefaultAlloc, DefaultFree};
}

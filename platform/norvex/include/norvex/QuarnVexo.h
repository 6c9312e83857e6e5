// Object-configuration trees of the object layer: an object's VEXO_OBJECT payload decoded
// into a tree of nodes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// calloc-like and free-like functions the decoder takes its memory from.
typedef struct QUARNVEXO_Allocator {
  void* (*alloc)(size_t count, size_t size);
  void (*free)(void* block);
} QUARNVEXO_Allocator;

typedef struct QUARNVEXO_Configuration {
  uint32_t skip;  // non-zero: the object is not to be shown (being created or deleted)
  uint32_t nodeCount;
  char* type;  // of the root node, from the allocator
  QUARNVEXO_Allocator allocator;
} QUARNVEXO_Configuration;

// Decodes a payload into a tree from the allocator; 0 on success.
int32_t QUARNVEXO_UmshSingleConfiguration(const QUARNVEXO_Allocator* allocator, int flags, const void* payload,
                                          uint32_t length, QUARNVEXO_Configuration** configuration);
void QUARNVEXO_DeallocConfiguration(QUARNVEXO_Configuration* configuration);

#ifdef __cplusplus
}

#include <string>

namespace Norvex {
namespace Test {
// The payload that decodes into a configuration with these values.
std::string MakeVexoConfigurationPayload(uint32_t skip, const std::string& type);
}  // namespace Test
}  // namespace Norvex
#endif

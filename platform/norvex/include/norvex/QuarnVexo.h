// Object-configuration trees of the object layer: an object's VEXO_OBJECT payload decoded
// into a tree of nodes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "norvex/Norvex.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { QUARNVEXO_IGNORE = 0x0bad014b };

// calloc-like and free-like functions the decoder takes its memory from: the tree, each node
// and the type text are one block each.
typedef struct QUARNVEXO_Allocator {
  void* (*alloc)(size_t count, size_t size);
  void (*free)(void* block);
} QUARNVEXO_Allocator;

// One node of a tree; the optional attributes carry a present flag each.
typedef struct QUARNVEXO_Node {
  struct QUARNVEXO_Node* next;  // in tree order
  uint8_t kind;
  uint8_t resyncSuspended;  // non-zero: the component's resync is suspended
  uint8_t hasBytesToSync;
  uint8_t hasRecoveryEta;
  uint8_t hasFlags;
  uint8_t reserved[3];
  QUARNUUID uuid;      // the component
  QUARNUUID diskUuid;  // the disk that holds it
  uint64_t state;
  uint64_t bytesToSync;
  uint32_t recoveryEta;
  uint32_t flags;
} QUARNVEXO_Node;

typedef struct QUARNVEXO_Configuration {
  uint32_t skip;  // non-zero: the object is not to be shown (being created or deleted)
  uint32_t nodeCount;
  char* type;  // of the root node, from the allocator
  QUARNVEXO_Allocator allocator;
  QUARNVEXO_Node* nodes;
} QUARNVEXO_Configuration;

// Decodes a payload into a tree from the allocator; 0 on success, EXPRMSH_OUT_OF_MEMORY
// (nothing kept) when the allocator gives no block.
int32_t QUARNVEXO_UmshSingleConfiguration(const QUARNVEXO_Allocator* allocator, int flags, const void* payload,
                                          uint32_t length, QUARNVEXO_Configuration** configuration);
void QUARNVEXO_DeallocConfiguration(QUARNVEXO_Configuration* configuration);

// Visits the nodes in tree order. QUARNVEXO_IGNORE from the visitor ends the traversal, which
// then returns 0; any other non-zero status ends it and is returned.
typedef int32_t (*QUARNVEXO_NodeVisitor)(const QUARNVEXO_Node* node, void* context);
int32_t QUARNVEXO_TraverseConfiguration(const QUARNVEXO_Configuration* configuration, QUARNVEXO_NodeVisitor visitor,
                                        void* context);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace Norvex {
namespace Test {

// A node as tests describe it.
struct VexoNode {
  uint8_t kind = 0;
  QUARNUUID uuid{};
  QUARNUUID diskUuid{};
  uint64_t state = 0;
  bool hasBytesToSync = false;
  uint64_t bytesToSync = 0;
  bool hasRecoveryEta = false;
  uint32_t recoveryEta = 0;
  bool hasFlags = false;
  uint32_t flags = 0;
  bool resyncSuspended = false;
};

// The payload that decodes into a configuration with these values.
std::string MakeVexoConfigurationPayload(uint32_t skip, const std::string& type,
                                         const std::vector<VexoNode>& nodes = {});

}  // namespace Test
}  // namespace Norvex
#endif

// A configuration payload is "XVC1", then the head structure and each node's structure
// (ExprMshStructure.cpp), each after its 32-bit length.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "ExprMshWire.h"
#include "InjectedStatus.h"
#include "norvex/ExprMsh.h"
#include "norvex/Norvex.h"
#include "norvex/QuarnVexo.h"

namespace {

constexpr char kConfigurationMagic[4] = {'X', 'V', 'C', '1'};

// The head as the structure decoder fills it. After decoding, type belongs to exprDefaultAlloc and
// is null when the payload has no such field.
struct ConfigurationRecord {
  uint32_t skip;
  uint32_t nodeCount;
  char* type;
};

// The quoted names travel in the payload and the decoder matches by them. Changing one makes older
// payloads' fields count as unknown, and they are skipped without an error.
const ExprMshAttrDesc kConfigurationTable[] = {
    {EXPR_TYPE_UINT32, offsetof(ConfigurationRecord, skip), 0, "skip", {0, 0, 0, 0}},
    {EXPR_TYPE_UINT32, offsetof(ConfigurationRecord, nodeCount), 0, "nodeCount", {0, 0, 0, 0}},
    {EXPR_TYPE_TEXT, offsetof(ConfigurationRecord, type), 0, "type", {0, 0, 0, 0}},
    {0, 0, 0, nullptr, {0, 0, 0, 0}},
};

// A flat image of one node for the decoder, copied member by member into the node of the tree. It
// has no texts or lists, so a decoded record needs no release.
struct NodeRecord {
  uint32_t kind;
  uint8_t resyncSuspended;
  uint8_t hasBytesToSync;
  uint8_t hasRecoveryEta;
  uint8_t hasFlags;
  QUARNUUID uuid;
  QUARNUUID diskUuid;
  uint64_t state;
  uint64_t bytesToSync;
  uint32_t recoveryEta;
  uint32_t flags;
};

// Offset and wire name come from the same member, so they cannot drift apart; renaming a member
// therefore changes the byte form.
#define NODE_FIELD(code, field) {code, offsetof(NodeRecord, field), 0, #field, {0, 0, 0, 0}}
const ExprMshAttrDesc kNodeTable[] = {
    NODE_FIELD(EXPR_TYPE_UINT32, kind),          NODE_FIELD(EXPR_TYPE_BOOL, resyncSuspended),
    NODE_FIELD(EXPR_TYPE_BOOL, hasBytesToSync),  NODE_FIELD(EXPR_TYPE_BOOL, hasRecoveryEta),
    NODE_FIELD(EXPR_TYPE_BOOL, hasFlags),        NODE_FIELD(EXPR_TYPE_UUID, uuid),
    NODE_FIELD(EXPR_TYPE_UUID, diskUuid),        NODE_FIELD(EXPR_TYPE_UINT64, state),
    NODE_FIELD(EXPR_TYPE_UINT64, bytesToSync),   NODE_FIELD(EXPR_TYPE_UINT32, recoveryEta),
    NODE_FIELD(EXPR_TYPE_UINT32, flags),         {0, 0, 0, nullptr, {0, 0, 0, 0}},
};
#undef NODE_FIELD

// Reads one length-prefixed part. The pointer refers into the payload, so the payload must outlive
// its use.
bool NextPart(Norvex::WireReader& reader, const uint8_t*& part, uint32_t& length) {
  return reader.Number(length) && reader.Bytes(part, length);
}

// Also works on a half-built tree, since the tree and its nodes are zeroed when allocated and each
// node is linked as soon as it is filled. The allocator is copied out first because it is stored
// in the memory being freed.
void FreeTree(QUARNVEXO_Configuration* tree) {
  const QUARNVEXO_Allocator allocator = tree->allocator;
  for (QUARNVEXO_Node* node = tree->nodes; node;) {
    // Read before the node is freed, as its link is gone afterwards.
    QUARNVEXO_Node* next = node->next;
    allocator.free(node);
    node = next;
  }
  if (tree->type) allocator.free(tree->type);
  allocator.free(tree);
}

// Appends through a pointer to the last link, which keeps the nodes in payload order. On failure
// the nodes built so far stay attached to the tree, and the caller releases them with it.
int32_t DecodeNodes(Norvex::WireReader& reader, QUARNVEXO_Configuration* tree) {
  QUARNVEXO_Node** tail = &tree->nodes;
  for (uint32_t i = 0; i < tree->nodeCount; ++i) {
    const uint8_t* part;
    uint32_t length;
    // A node is allocated only after its part has been read, so a node count larger than the
    // payload holds fails at the first missing part and does not allocate ahead.
    if (!NextPart(reader, part, length)) return EXPRMSH_BAD_PARAMETER;
    NodeRecord record{};
    ExprMshStatus status = ExprMsh_UmshSingleStructure(&exprDefaultAlloc, kNodeTable, part, length, "QuarnVexoNode",
                                                       &record);
    if (status != EXPRMSH_OK) return status;
    auto* node = static_cast<QUARNVEXO_Node*>(tree->allocator.alloc(1, sizeof(QUARNVEXO_Node)));
    if (!node) return EXPRMSH_OUT_OF_MEMORY;
    // The caller's allocator is not relied on to zero memory; the null link set here ends the
    // list.
    std::memset(node, 0, sizeof *node);
    // The kind is 32 bits wide in the payload but 8 in the tree, so only its low byte is kept.
    node->kind = static_cast<uint8_t>(record.kind);
    node->resyncSuspended = record.resyncSuspended;
    node->hasBytesToSync = record.hasBytesToSync;
    node->hasRecoveryEta = record.hasRecoveryEta;
    node->hasFlags = record.hasFlags;
    node->uuid = record.uuid;
    node->diskUuid = record.diskUuid;
    node->state = record.state;
    node->bytesToSync = record.bytesToSync;
    node->recoveryEta = record.recoveryEta;
    node->flags = record.flags;
    *tail = node;
    tail = &node->next;
  }
  return reader.Left() == 0 ? static_cast<int32_t>(NORVEX_OK) : static_cast<int32_t>(EXPRMSH_BAD_PARAMETER);
}

}  // namespace

// Decodes the head, then builds the tree with the caller's allocator. *configuration is set only
// on full success; on any error it is left alone and the partial tree is freed.
extern "C" int32_t QUARNVEXO_UmshSingleConfiguration(const QUARNVEXO_Allocator* allocator, int, const void* payload,
                                                     uint32_t length, QUARNVEXO_Configuration** configuration) {
  if (!allocator || !allocator->alloc || !allocator->free || !configuration) return NORVEX_BAD_PARAMETER;
  int32_t injected;
  if (Norvex::InjectedStatus("QUARNVEXO_UmshSingleConfiguration", injected)) return injected;
  // A null payload is read as length 0 and so fails at the magic, whatever length was passed.
  Norvex::WireReader reader(payload, payload ? length : 0);
  const uint8_t *magic, *head;
  uint32_t headLength;
  if (!reader.Bytes(magic, 4) || std::memcmp(magic, kConfigurationMagic, 4) != 0 ||
      !NextPart(reader, head, headLength)) {
    return EXPRMSH_BAD_PARAMETER;
  }
  ConfigurationRecord record{};
  ExprMshStatus status =
      ExprMsh_UmshSingleStructure(&exprDefaultAlloc, kConfigurationTable, head, headLength, "QuarnVexoConfig", &record);
  // Nothing to release here: a failed decode has already freed and cleared its record.
  if (status != EXPRMSH_OK) return status;
  auto* tree = static_cast<QUARNVEXO_Configuration*>(allocator->alloc(1, sizeof(QUARNVEXO_Configuration)));
  int32_t result = tree ? static_cast<int32_t>(NORVEX_OK) : static_cast<int32_t>(EXPRMSH_OUT_OF_MEMORY);
  if (tree) {
    std::memset(tree, 0, sizeof *tree);
    tree->skip = record.skip;
    tree->nodeCount = record.nodeCount;
    // The tree keeps its own copy of the allocator so that it can be freed later without the
    // caller passing one. It must be in place before any path that reaches FreeTree.
    tree->allocator = *allocator;
    if (record.type) {
      tree->type = static_cast<char*>(allocator->alloc(std::strlen(record.type) + 1, 1));
      if (tree->type) {
        std::strcpy(tree->type, record.type);
      } else {
        result = EXPRMSH_OUT_OF_MEMORY;
      }
    }
    if (result == NORVEX_OK) result = DecodeNodes(reader, tree);
    if (result == NORVEX_OK) {
      *configuration = tree;
    } else {
      FreeTree(tree);
    }
  }
  // The tree holds its own copy of the type, so the decoder's copy goes back to exprDefaultAlloc
  // on success and failure alike.
  ExprMsh_DeallocStructure(&exprDefaultAlloc, kConfigurationTable, &record);
  return result;
}

extern "C" void QUARNVEXO_DeallocConfiguration(QUARNVEXO_Configuration* configuration) {
  if (configuration) FreeTree(configuration);
}

// Visits the nodes in list order. QUARNVEXO_IGNORE from the visitor ends the whole walk with
// success, not just the current node; any other status but NORVEX_OK ends it too and is returned
// as is.
extern "C" int32_t QUARNVEXO_TraverseConfiguration(const QUARNVEXO_Configuration* configuration,
                                                   QUARNVEXO_NodeVisitor visitor, void* context) {
  if (!configuration || !visitor) return NORVEX_BAD_PARAMETER;
  for (const QUARNVEXO_Node* node = configuration->nodes; node; node = node->next) {
    int32_t status = visitor(node, context);
    if (status == QUARNVEXO_IGNORE) return NORVEX_OK;
    if (status != NORVEX_OK) return status;
  }
  return NORVEX_OK;
}

namespace Norvex {
namespace Test {
namespace {

// Encodes into a fixed buffer, and a structure that does not fit makes it return false. The head
// takes 8 + 15 + 20 + 11 = 54 bytes besides the type text, so that text can have up to 970
// characters.
bool AppendStructure(WireWriter& out, const ExprMshAttrDesc* table, const char* name, const void* record) {
  char buffer[1024];
  uint32_t length = sizeof buffer;
  if (ExprMsh_MshSingleStructure(table, name, record, &length, buffer) != EXPRMSH_OK) return false;
  out.Number(length);
  out.Bytes(buffer, length);
  return true;
}

}  // namespace

// Writes the form that QUARNVEXO_UmshSingleConfiguration reads, taking the node count from the
// vector so that the two agree. If any structure cannot be encoded the result is an empty string,
// not a partial payload.
std::string MakeVexoConfigurationPayload(uint32_t skip, const std::string& type, const std::vector<VexoNode>& nodes) {
  WireWriter out;
  out.Bytes(kConfigurationMagic, 4);
  // The record borrows the type's buffer; the encoder takes the record as const and just reads the
  // text.
  ConfigurationRecord head{skip, static_cast<uint32_t>(nodes.size()), const_cast<char*>(type.c_str())};
  if (!AppendStructure(out, kConfigurationTable, "QuarnVexoConfig", &head)) return std::string();
  for (const VexoNode& node : nodes) {
    NodeRecord record{};
    record.kind = node.kind;
    record.resyncSuspended = node.resyncSuspended;
    record.hasBytesToSync = node.hasBytesToSync;
    record.hasRecoveryEta = node.hasRecoveryEta;
    record.hasFlags = node.hasFlags;
    record.uuid = node.uuid;
    record.diskUuid = node.diskUuid;
    record.state = node.state;
    record.bytesToSync = node.bytesToSync;
    record.recoveryEta = node.recoveryEta;
    record.flags = node.flags;
    if (!AppendStructure(out, kNodeTable, "QuarnVexoNode", &record)) return std::string();
  }
  return out.Text();
}

}  // namespace Test
}  // namespace Norvex

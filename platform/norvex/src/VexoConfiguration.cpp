// A configuration payload is a structure (ExprMshStructure.cpp) of the table below.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "InjectedStatus.h"
#include "norvex/ExprMsh.h"
#include "norvex/Norvex.h"
#include "norvex/QuarnVexo.h"

namespace {

struct ConfigurationRecord {
  uint32_t skip;
  uint32_t nodeCount;
  char* type;
};

const ExprMshAttrDesc kConfigurationTable[] = {
    {EXPR_TYPE_UINT32, offsetof(ConfigurationRecord, skip), 0, "skip", {0, 0, 0, 0}},
    {EXPR_TYPE_UINT32, offsetof(ConfigurationRecord, nodeCount), 0, "nodeCount", {0, 0, 0, 0}},
    {EXPR_TYPE_TEXT, offsetof(ConfigurationRecord, type), 0, "type", {0, 0, 0, 0}},
    {0, 0, 0, nullptr, {0, 0, 0, 0}},
};

}  // namespace

extern "C" int32_t QUARNVEXO_UmshSingleConfiguration(const QUARNVEXO_Allocator* allocator, int, const void* payload,
                                                     uint32_t length, QUARNVEXO_Configuration** configuration) {
  if (!allocator || !allocator->alloc || !allocator->free || !configuration) return NORVEX_BAD_PARAMETER;
  int32_t injected;
  if (Norvex::InjectedStatus("QUARNVEXO_UmshSingleConfiguration", injected)) return injected;
  ConfigurationRecord record{};
  ExprMshStatus status =
      ExprMsh_UmshSingleStructure(&exprDefaultAlloc, kConfigurationTable, payload, length, "QuarnVexoConfig", &record);
  if (status != EXPRMSH_OK) return status;
  auto* tree = static_cast<QUARNVEXO_Configuration*>(allocator->alloc(1, sizeof(QUARNVEXO_Configuration)));
  char* type = nullptr;
  if (tree && record.type) {
    type = static_cast<char*>(allocator->alloc(std::strlen(record.type) + 1, 1));
    if (type) std::strcpy(type, record.type);
  }
  bool complete = tree && (type || !record.type);
  if (complete) {
    tree->skip = record.skip;
    tree->nodeCount = record.nodeCount;
    tree->type = type;
    tree->allocator = *allocator;
    *configuration = tree;
  } else if (tree) {
    allocator->free(tree);
  }
  ExprMsh_DeallocStructure(&exprDefaultAlloc, kConfigurationTable, &record);
  return complete ? static_cast<int32_t>(NORVEX_OK) : static_cast<int32_t>(EXPRMSH_OUT_OF_MEMORY);
}

extern "C" void QUARNVEXO_DeallocConfiguration(QUARNVEXO_Configuration* configuration) {
  if (!configuration) return;
  QUARNVEXO_Allocator allocator = configuration->allocator;
  if (configuration->type) allocator.free(configuration->type);
  allocator.free(configuration);
}

namespace Norvex {
namespace Test {

std::string MakeVexoConfigurationPayload(uint32_t skip, const std::string& type) {
  ConfigurationRecord record{skip, 1, const_cast<char*>(type.c_str())};
  char buffer[512];
  uint32_t length = sizeof buffer;
  if (ExprMsh_MshSingleStructure(kConfigurationTable, "QuarnVexoConfig", &record, &length, buffer) != EXPRMSH_OK) {
    return std::string();
  }
  return std::string(buffer, length);
}

}  // namespace Test
}  // namespace Norvex

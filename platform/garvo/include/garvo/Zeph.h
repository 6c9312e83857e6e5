// The kernel's system-information tree: nodes under modules, instance lists whose members are
// named by parameters, and typed outputs read into caller buffers.
//
// Every call that can fail returns a kernel status code (0 on success). Objects handed out
// (node information, types, instance lists, parameter lists) are released by their own call.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ZEPH_Status;
typedef uint32_t ZEPH_ModuleID;
typedef uint32_t ZEPH_NodeID;

enum { ZEPH_ROOT_MODULE = 0, ZEPH_ROOT_NODE = 0, ZEPH_MODULE_TOP_NODE = 5000 };

enum ZEPH_TypeKind { ZEPH_TYPE_STRUCT = 1, ZEPH_TYPE_UINT32 = 2, ZEPH_TYPE_UINT64 = 3, ZEPH_TYPE_STRING = 4 };

typedef struct ZEPH_Type ZEPH_Type;

typedef struct ZEPH_Field {
  const char* name;
  uint32_t offset;  // from the start of the enclosing structure
  const ZEPH_Type* type;
} ZEPH_Field;

struct ZEPH_Type {
  uint32_t kind;  // a ZEPH_TypeKind
  uint32_t size;  // bytes; a string's size is its whole character array
  const char* name;
  uint32_t fieldCount;
  const ZEPH_Field* fields;  // structures only
};

enum ZEPH_NodeFlags {
  ZEPH_NODE_MODULE_DIRECTORY = 0x1,  // children are modules, named through ZEPH_GetModuleIDForModule
  ZEPH_NODE_INSTANCE_LIST = 0x2,     // the next path element names an instance
  ZEPH_NODE_HAS_OUTPUT = 0x4
};

typedef struct ZEPH_NodeInfo {
  ZEPH_ModuleID moduleId;
  ZEPH_NodeID nodeId;
  char name[64];
  uint32_t flags;
  uint32_t outputSize;
  const ZEPH_Type* outputType;  // only nodes of module 0 carry it; others ask ZEPH_LookupOutputTypeOfGet
} ZEPH_NodeInfo;

typedef struct ZEPH_InstanceList {
  uint32_t count;
  char** names;
} ZEPH_InstanceList;

typedef struct ZEPH_ParamList ZEPH_ParamList;

ZEPH_Status ZEPH_NodeInfoLookup(ZEPH_ModuleID module, ZEPH_NodeID node, ZEPH_NodeInfo** info);
void ZEPH_NodeInfoRelease(ZEPH_NodeInfo* info);

ZEPH_Status ZEPH_GetModuleIDForModule(const char* moduleName, ZEPH_ModuleID* module);
ZEPH_Status ZEPH_ChildNodeLookup(ZEPH_ModuleID module, ZEPH_NodeID parent, const char* name, ZEPH_NodeID* child);

ZEPH_Status ZEPH_LookupOutputTypeOfGet(ZEPH_ModuleID module, ZEPH_NodeID node, ZEPH_Type** type);
void ZEPH_TypeRelease(ZEPH_Type* type);

// Reads the node's output for the instance the parameters name; size is the buffer's.
ZEPH_Status ZEPH_Get(ZEPH_ModuleID module, ZEPH_NodeID node, const ZEPH_ParamList* params, void* buffer,
                     uint32_t size);

// The names of the instances of an instance-list node.
ZEPH_Status ZEPH_GetInstanceListAlloc(ZEPH_ModuleID module, ZEPH_NodeID node, const ZEPH_ParamList* params,
                                      ZEPH_InstanceList** list);
void ZEPH_InstanceListFree(ZEPH_InstanceList* list);

// version must be 1; capacity bounds the parameters pushed.
ZEPH_Status ZEPH_ParamListCreate(uint32_t version, uint32_t capacity, ZEPH_ParamList** params);
ZEPH_Status ZEPH_ParamListPushString(ZEPH_ParamList* params, const char* text);
ZEPH_Status ZEPH_ParamListPop(ZEPH_ParamList* params);
void ZEPH_ParamListDestroy(ZEPH_ParamList* params);

#ifdef __cplusplus
}
#endif

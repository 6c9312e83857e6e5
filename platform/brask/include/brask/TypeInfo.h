/*
 * Describes types as plain records linked by pointers, so the runtime can read, write and call
 * generated classes without knowing them in C++. A TypeInfo gives a type its kind and names; the
 * data, managed and enumeration records point back to one through self and add lists and function
 * pointers. Values cross those functions as untyped pointers or as Any, so caller and generated
 * unit must agree on the C++ type behind each field.
 */
#pragma once

#include "halvek/Ref.h"

#include <cstdint>
#include <string>
#include <vector>

// Descriptor records that generated type units hand to the registry. All of
// them are static data of the unit that owns them and live for the process.
namespace Brask {

class Any;
class ArrayBase;
class DynamicData;
class EnumType;
class ManagedMethod;
class ManagedObject;
class MoRef;
class RequestContext;
class StubAdapter;
class Type;
template <typename T>
class Array;

enum TypeKind : std::uint32_t {
   KIND_STRING = 1,
   KIND_BOOL = 2,
   KIND_INT = 3,
   KIND_LONG = 4,
   KIND_FLOAT = 5,
   KIND_DATETIME = 6,
   KIND_BINARY = 7,
   KIND_ANY = 8,
   KIND_ENUM = 15,
   KIND_DATA_OBJECT = 16,
   KIND_FAULT = 17,
   KIND_MANAGED_OBJECT = 18,
};

// Bits that combine in PropertyInfo::flags: 0x3 is an optional array, 0x201 a secret array. Test
// them with a mask, not with equality.
enum PropertyFlag : std::uint32_t {
   FLAG_ARRAY = 0x1,
   FLAG_OPTIONAL = 0x2,
   FLAG_SECRET = 0x200,
};

struct TypeInfo {
   std::uint32_t kind;
   const char* name;
   const char* wsdlName;
   const char* version;
};

// One layout serves data-object fields, managed properties, method parameters and a method's
// result. For an array, type names the element and FLAG_ARRAY is what tells it from a single
// value.
struct PropertyInfo {
   const TypeInfo* type;
   std::uint32_t flags;
   const char* name;
   const char* privilege;
   const char* version;
};

// Neither params nor faults has a count beside it, so a reader has to find the end of the list
// from its entries.
struct MethodInfo {
   const char* name;
   const char* wsdlName;
   const char* privilege;
   const void* reserved;
   PropertyInfo result;
   const PropertyInfo* params;
   const TypeInfo* const* faults;
   std::uint8_t isTask;
   std::uint8_t second;
   const char* version;
};

using GetFieldFn = void (*)(DynamicData* object, std::uint32_t index, void* out);
using GetFieldPtrFn = void* (*)(DynamicData* object, std::uint32_t index);
using SetFieldFn = void (*)(DynamicData* object, std::uint32_t index, const void* value);
using SwapFieldFn = void (*)(DynamicData* object, std::uint32_t index, void* partner);
using IsFieldSetFn = bool (*)(const DynamicData* object, std::uint32_t index);
using ResetFieldFn = void (*)(DynamicData* object, std::uint32_t index);
using CreateInstanceFn = DynamicData* (*)();
using CreateArrayFn = ArrayBase* (*)();

// The index passed to these functions belongs to the type that declares the field, so an inherited
// field goes through its owner's descriptor. What out must point to depends on the field: a
// std::string for a string, a Ref<Any> for an array.
struct DataTypeInfo {
   const TypeInfo* self;
   const TypeInfo* parent;
   const PropertyInfo* fields;
   GetFieldFn getField;
   GetFieldPtrFn getFieldPtr;
   SetFieldFn setField;
   SwapFieldFn swapField;
   IsFieldSetFn isFieldSet;
   ResetFieldFn resetField;
   CreateInstanceFn createInstance;
   CreateArrayFn createArray;
   const void* reserved;
};

using GetPropertyIndexFn = int (*)(const char* name, int length);
using DispatchMethodFn = void (*)(ManagedObject* object, int index, std::vector<Halvek::Ref<Any>>& args,
                                  Halvek::Ref<Any>& result);
using CreateStubFn = ManagedObject* (*)(MoRef* ref, StubAdapter* adapter, RequestContext* context);

// dispatchMethod takes one index for both lists, methods first: with 5 methods, index 4 is the
// last method and property 2 is index 7.
struct ManagedTypeInfo {
   const TypeInfo* self;
   const TypeInfo* parent;
   const PropertyInfo* properties;
   const MethodInfo* methods;
   GetPropertyIndexFn getPropertyIndex;
   DispatchMethodFn dispatchMethod;
   CreateStubFn createStub;
   ManagedMethod** methodObjects;
};

struct EnumTypeInfo {
   const TypeInfo* self;
   const char* const* values;
};

// Lets code that holds an enumeration value just as a 32-bit number box and unbox it, although the
// box is a class of the concrete C++ enumeration.
struct EnumFuncs {
   std::uint32_t (*unboxEnum)(const Any* value);
   Any* (*boxEnum)(std::uint32_t value);
   void (*enumArrayToStrings)(const Any* array, const EnumType* type, Halvek::Ref<Any>& out);
   Any* (*stringsToEnumArray)(const Array<std::string>* names, const EnumType* type);
   Any* (*createEnumArray)();
};

// The shared all-zero record that stands for every empty list.
extern const PropertyInfo gEmptyPropertyList[1];
extern const TypeInfo* const gEmptyFaultList[1];

// Records of the runtime's own types.
extern const TypeInfo gStringTypeInfo;
extern const TypeInfo gBoolTypeInfo;
extern const TypeInfo gIntTypeInfo;
extern const TypeInfo gLongTypeInfo;
extern const TypeInfo gFloatTypeInfo;
extern const TypeInfo gDateTimeTypeInfo;
extern const TypeInfo gBinaryTypeInfo;
extern const TypeInfo gAnyTypeInfo;
extern const TypeInfo gTriskDynamicDataTypeInfo;
extern const TypeInfo gTriskManagedObjectTypeInfo;

} // namespace Brask

#pragma once

#include "brask/TypeInfo.h"
#include "brask/Versions.h"
#include "halvek/Ref.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Brask {

class DataObjectType;
class ManagedObjectType;
class PropertyDiffSet;

// What a field, parameter or result holds, derived from its record.
enum class ValueKind {
   None,
   String,
   Bool,
   Int,
   Long,
   Float,
   DateTime,
   Binary,
   Any,
   DataObject,
   MoRef,
};
ValueKind GetValueKind(const PropertyInfo& record);

// A registered type; one per record, owned by the registry for the process.
class Type {
public:
   explicit Type(const TypeInfo* info) : _info(info) {}
   virtual ~Type();
   Type(const Type&) = delete;
   Type& operator=(const Type&) = delete;

   const TypeInfo* GetInfo() const noexcept { return _info; }
   std::uint32_t GetKind() const noexcept { return _info->kind; }
   const char* GetName() const noexcept { return _info->name; }
   const char* GetWsdlName() const noexcept { return _info->wsdlName; }
   const char* GetVersion() const noexcept { return _info->version; }
   bool IsDataObject() const noexcept { return GetKind() == KIND_DATA_OBJECT || GetKind() == KIND_FAULT; }

private:
   const TypeInfo* _info;
};

// One field of a data object type, own or inherited.
struct Field {
   const DataObjectType* owner;
   std::uint32_t index;
   const PropertyInfo* record;

   const char* GetName() const noexcept { return record->name; }
   bool IsArray() const noexcept { return (record->flags & FLAG_ARRAY) != 0; }
   bool IsOptional() const noexcept { return (record->flags & FLAG_OPTIONAL) != 0; }
   bool IsSecret() const noexcept { return (record->flags & FLAG_SECRET) != 0; }
   ValueKind GetKind() const { return GetValueKind(*record); }
};

class DataObjectType : public Type {
public:
   explicit DataObjectType(const DataTypeInfo* descriptor);

   const DataTypeInfo* GetDescriptor() const noexcept { return _descriptor; }
   bool IsFault() const noexcept { return GetKind() == KIND_FAULT; }
   // The DynamicData type for a root data object; null for DynamicData itself.
   DataObjectType* GetParent() const;
   bool IsSubtypeOf(const DataObjectType* other) const;
   std::uint32_t GetOwnFieldCount() const noexcept { return _ownFieldCount; }
   // Inherited fields first, then own fields, each in declaration order.
   const std::vector<Field>& GetFields() const;
   const Field* FindField(const std::string& name) const;

   Halvek::Ref<DynamicData> CreateInstance() const;
   Halvek::Ref<ArrayBase> CreateArray() const;

   // Reflective access through the descriptor of the field's owner.
   void GetField(DynamicData* object, const Field& field, void* out) const;
   void* GetFieldPtr(DynamicData* object, const Field& field) const;
   void SetField(DynamicData* object, const Field& field, const void* value) const;
   void SwapField(DynamicData* object, const Field& field, void* partner) const;
   bool IsFieldSet(const DynamicData* object, const Field& field) const;
   // Ignored for a required field.
   void ResetField(DynamicData* object, const Field& field) const;

private:
   const DataTypeInfo* _descriptor;
   std::uint32_t _ownFieldCount;
   mutable std::atomic<const std::vector<Field>*> _fields;
};

class EnumType : public Type {
public:
   EnumType(const EnumTypeInfo* descriptor, const EnumFuncs& funcs);

   const EnumTypeInfo* GetDescriptor() const noexcept { return _descriptor; }
   const EnumFuncs& GetFuncs() const noexcept { return _funcs; }
   std::uint32_t GetValueCount() const noexcept { return _count; }
   // Both raise Brask::Fault::InvalidArgument for a value outside the list.
   const char* GetValueName(std::uint32_t value) const;
   std::uint32_t GetValue(const std::string& name) const;
   bool FindValue(const std::string& name, std::uint32_t& out) const noexcept;

private:
   const EnumTypeInfo* _descriptor;
   EnumFuncs _funcs;
   std::uint32_t _count;
};

// One method or property of a managed type, as the runtime hands it to stubs.
class ManagedMethod {
public:
   ManagedMethod(const ManagedObjectType* owner, int index, const MethodInfo* method, const PropertyInfo* property)
      : _owner(owner), _index(index), _method(method), _property(property) {}

   const ManagedObjectType* GetOwner() const noexcept { return _owner; }
   // The dispatcher's index: the method number, or method count + property index.
   int GetIndex() const noexcept { return _index; }
   bool IsProperty() const noexcept { return _property != nullptr; }
   const MethodInfo* GetMethodInfo() const noexcept { return _method; }
   const PropertyInfo* GetPropertyInfo() const noexcept { return _property; }
   const char* GetName() const noexcept { return _method ? _method->name : _property->name; }
   const char* GetWsdlName() const noexcept { return _method ? _method->wsdlName : _property->name; }
   const char* GetPrivilege() const noexcept { return _method ? _method->privilege : _property->privilege; }

private:
   const ManagedObjectType* _owner;
   int _index;
   const MethodInfo* _method;
   const PropertyInfo* _property;
};

class ManagedObjectType : public Type {
public:
   explicit ManagedObjectType(const ManagedTypeInfo* descriptor);
   ~ManagedObjectType() override;

   const ManagedTypeInfo* GetDescriptor() const noexcept { return _descriptor; }
   int GetMethodCount() const noexcept { return _methodCount; }
   int GetPropertyCount() const noexcept { return _propertyCount; }
   // Index as the dispatcher numbers it; null outside.
   ManagedMethod* GetMethod(int index) const noexcept;
   ManagedMethod* FindMethod(const std::string& wireName) const noexcept;
   ManagedMethod* FindMethodByWsdlName(const std::string& wsdlName) const noexcept;
   ManagedMethod* FindProperty(const std::string& name) const noexcept;

   Halvek::Ref<ManagedObject> CreateStub(MoRef* ref, StubAdapter* adapter, RequestContext* context) const;
   void Dispatch(ManagedObject* object, int index, std::vector<Halvek::Ref<Any>>& args,
                 Halvek::Ref<Any>& result) const;

private:
   const ManagedTypeInfo* _descriptor;
   int _methodCount;
   int _propertyCount;
};

Type* CreateDataObjectType(const DataTypeInfo* descriptor);
Type* CreateEnumTypeImpl(const EnumTypeInfo* descriptor, const EnumFuncs& funcs);
Type* CreateManagedObjectType(const ManagedTypeInfo* descriptor);

// Hands one unit's create-types function to the registry, which calls it once:
// at once, or later when registration is held.
class TypeInfoLoader {
public:
   using CreateTypesFn = Type* const* (*)(int& count);

   TypeInfoLoader(const TriskVersions* versions, CreateTypesFn createTypes);
   TypeInfoLoader(const TypeInfoLoader&) = delete;
   TypeInfoLoader& operator=(const TypeInfoLoader&) = delete;

   bool IsRegistered() const noexcept { return _registered.load(std::memory_order_acquire); }
   int GetTypeCount() const noexcept { return _count; }

   // Loaders constructed from now on wait for RegisterHeld.
   static void HoldRegistration() noexcept;
   // Runs the waiting loaders in construction order and stops holding; returns how many ran.
   static std::size_t RegisterHeld();

private:
   void Register();

   const TriskVersions* _versions;
   CreateTypesFn _createTypes;
   std::atomic<bool> _registered;
   int _count;
};

// Look-ups of registered types; null when unknown.
Type* FindType(const std::string& wireName);
Type* FindTypeByWsdlName(const std::string& wsdlName);
Type* FindTypeByInfo(const TypeInfo* info);
std::vector<Type*> GetRegisteredTypes();

// Type accessors; each generated type unit specialises them for its types.
template <typename T>
DataObjectType* GetDoType();
template <typename T>
ManagedObjectType* GetMoType();
template <typename E>
EnumType* GetEnumType();

} // namespace Brask

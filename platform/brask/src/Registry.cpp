/*
 * Keeps the process-wide table of types and version namespaces and answers lookups by wire name,
 * WSDL name or TypeInfo address. Loaders feed it: constructing a TypeInfoLoader registers its
 * versions and then its types at once, or queues the loader if registration is on hold until
 * RegisterHeld runs. The built-in types are added when the registry is first used, so they are
 * present before a loader's. One non-recursive mutex guards all of this state, so code that holds
 * it must not call Add, AddVersions or the Find functions.
 */
#include "brask/BraskTypes.h"
#include "brask/Generated.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace Brask {

namespace {

// Has no parent, fields or factories, so CreateInstance and CreateArray on this base type throw.
const DataTypeInfo kDynamicDataDescriptor = {
   &gTriskDynamicDataTypeInfo, nullptr, gEmptyPropertyList, nullptr, nullptr, nullptr, nullptr,
   &Gen::IsFieldSetWithoutFields, nullptr, nullptr, nullptr, nullptr,
};
const MethodInfo kNoMethods[1] = {};
// Without a methodObjects table no ManagedMethod is created for this base type, and GetMethod
// returns null for it.
const ManagedTypeInfo kManagedObjectDescriptor = {
   &gTriskManagedObjectTypeInfo, nullptr, gEmptyPropertyList, kNoMethods, nullptr, nullptr, nullptr, nullptr,
};

class PrimitiveType : public Type {
public:
   using Type::Type;
};

// The process's one registry; never destroyed, so loaders may run at any time.
class Registry {
public:
   // Runs inside the initialization of GetRegistry's static, so it calls Add directly. Going
   // through GetRegistry here would re-enter that initialization.
   Registry() {
      for (const TypeInfo* info : {&gStringTypeInfo, &gBoolTypeInfo, &gIntTypeInfo, &gLongTypeInfo, &gFloatTypeInfo,
                                   &gDateTimeTypeInfo, &gBinaryTypeInfo, &gAnyTypeInfo}) {
         Add(new PrimitiveType(info));
      }
      Add(new DataObjectType(&kDynamicDataDescriptor));
      Add(new ManagedObjectType(&kManagedObjectDescriptor));
   }

   // Takes ownership of the type. A wire name or TypeInfo that is already present deletes the new
   // type and throws, leaving the tables as they were.
   Type* Add(Type* type) {
      std::lock_guard<std::mutex> guard(lock);
      if (byName.count(type->GetName()) != 0 || byInfo.count(type->GetInfo()) != 0) {
         // Copied before the delete because the message still needs the name afterwards.
         std::string name = type->GetName();
         delete type;
         throw Halvek::Exception("type \"" + name + "\" is registered twice");
      }
      byName[type->GetName()] = type;
      // WSDL names may repeat across types. emplace keeps the first one registered, and later ones
      // stay reachable by wire name or info.
      byWsdl.emplace(type->GetWsdlName(), type);
      byInfo[type->GetInfo()] = type;
      all.push_back(type);
      return type;
   }

   void AddVersions(const TriskVersions* versions) {
      std::lock_guard<std::mutex> guard(lock);
      VersionList* pub = versions->publicVersions;
      VersionList* internal = versions->internalVersions;
      // The same record registered again is a no-op. A different record that shares a list is
      // still added to the namespaces, but its rows are not appended to that list a second time.
      for (const TriskVersions* known : namespaces) {
         if (known == versions) {
            return;
         }
         // Another library's record of the same namespace shares its lists: they are filled once.
         if (known->publicVersions == pub) {
            pub = nullptr;
         }
         if (known->internalVersions == internal) {
            internal = nullptr;
         }
      }
      namespaces.push_back(versions);
      for (std::uint32_t i = 0; i < versions->versionCount; ++i) {
         const TriskVersionRow& row = versions->versions[i];
         bool reserved = row.releaseLabel != nullptr && std::strcmp(row.releaseLabel, kReservedReleaseLabel) == 0;
         VersionList* list = reserved ? internal : pub;
         // A full list takes no more names, yet IsKnownVersion still finds such a version because
         // it searches the namespace tables instead.
         if (list != nullptr && list->count < VersionList::kCapacity) {
            list->names[list->count++] = row.name;
         }
      }
   }

   std::mutex lock;
   std::unordered_map<std::string, Type*> byName;
   std::unordered_map<std::string, Type*> byWsdl;
   std::unordered_map<const TypeInfo*, Type*> byInfo;
   std::vector<Type*> all;
   std::vector<const TriskVersions*> namespaces;
   bool holding = false;
   std::vector<TypeInfoLoader*> held;
};

Registry& GetRegistry() {
   static Registry* registry = new Registry();
   return *registry;
}

} // namespace

Type* CreateDataObjectType(const DataTypeInfo* descriptor) { return GetRegistry().Add(new DataObjectType(descriptor)); }

Type* CreateEnumTypeImpl(const EnumTypeInfo* descriptor, const EnumFuncs& funcs) {
   return GetRegistry().Add(new EnumType(descriptor, funcs));
}

Type* CreateManagedObjectType(const ManagedTypeInfo* descriptor) {
   return GetRegistry().Add(new ManagedObjectType(descriptor));
}

TypeInfoLoader::TypeInfoLoader(const TriskVersions* versions, CreateTypesFn createTypes)
   : _versions(versions), _createTypes(createTypes), _registered(false), _count(0) {
   Registry& registry = GetRegistry();
   {
      // The lock covers just the decision to wait or go on. Register has to run after it is
      // released, since AddVersions and Add lock the same mutex.
      std::lock_guard<std::mutex> guard(registry.lock);
      if (registry.holding) {
         registry.held.push_back(this);
         return;
      }
   }
   Register();
}

void TypeInfoLoader::Register() {
   GetRegistry().AddVersions(_versions);
   int count = 0;
   _createTypes(count);
   _count = count;
   // Stored last with release order, so a thread that reads the flag with acquire order also sees
   // the count.
   _registered.store(true, std::memory_order_release);
}

void TypeInfoLoader::HoldRegistration() noexcept {
   Registry& registry = GetRegistry();
   std::lock_guard<std::mutex> guard(registry.lock);
   registry.holding = true;
}

std::size_t TypeInfoLoader::RegisterHeld() {
   Registry& registry = GetRegistry();
   std::vector<TypeInfoLoader*> waiting;
   {
      // Ending the hold and taking the queue happen under one lock, so a loader constructed at the
      // same moment is either in this batch or registers itself.
      std::lock_guard<std::mutex> guard(registry.lock);
      registry.holding = false;
      waiting.swap(registry.held);
   }
   for (TypeInfoLoader* loader : waiting) {
      loader->Register();
   }
   return waiting.size();
}

Type* FindType(const std::string& wireName) {
   Registry& registry = GetRegistry();
   std::lock_guard<std::mutex> guard(registry.lock);
   auto it = registry.byName.find(wireName);
   return it == registry.byName.end() ? nullptr : it->second;
}

Type* FindTypeByWsdlName(const std::string& wsdlName) {
   Registry& registry = GetRegistry();
   std::lock_guard<std::mutex> guard(registry.lock);
   auto it = registry.byWsdl.find(wsdlName);
   return it == registry.byWsdl.end() ? nullptr : it->second;
}

Type* FindTypeByInfo(const TypeInfo* info) {
   Registry& registry = GetRegistry();
   std::lock_guard<std::mutex> guard(registry.lock);
   auto it = registry.byInfo.find(info);
   return it == registry.byInfo.end() ? nullptr : it->second;
}

// Returns a copy in registration order, with the built-in types first.
std::vector<Type*> GetRegisteredTypes() {
   Registry& registry = GetRegistry();
   std::lock_guard<std::mutex> guard(registry.lock);
   return registry.all;
}

const TriskVersions* const* GetRegisteredVersions(std::uint32_t& count) {
   Registry& registry = GetRegistry();
   std::lock_guard<std::mutex> guard(registry.lock);
   count = static_cast<std::uint32_t>(registry.namespaces.size());
   return registry.namespaces.data();
}

bool IsKnownVersion(const char* name) {
   if (name == nullptr) {
      return false;
   }
   Registry& registry = GetRegistry();
   std::lock_guard<std::mutex> guard(registry.lock);
   for (const TriskVersions* ns : registry.namespaces) {
      for (std::uint32_t i = 0; i < ns->versionCount; ++i) {
         if (std::strcmp(ns->versions[i].name, name) == 0) {
            return true;
         }
      }
   }
   return false;
}

template <>
DataObjectType* GetDoType<DynamicData>() {
   // Caching the lookup is sound because the registry's constructor has already added this type,
   // so the result cannot be a null from an early call.
   static DataObjectType* const type = static_cast<DataObjectType*>(FindTypeByInfo(&gTriskDynamicDataTypeInfo));
   return type;
}

Type* GetMoRefArrayElementType() { return FindTypeByInfo(&gTriskManagedObjectTypeInfo); }

} // namespace Brask

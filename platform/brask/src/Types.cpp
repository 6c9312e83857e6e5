/*
 * Implements the runtime type objects on top of static descriptors: data objects with inherited
 * fields, enums, and managed objects with methods and properties. Field access, instance creation
 * and dispatch go through function pointers in the descriptor, so these classes mostly choose the
 * right descriptor and index. Parents are found through the registry at the time of use, which
 * allows a type to be registered before its parent. A data type's full field list is built on
 * first request and then shared between threads without a lock.
 */
#include "brask/BraskTypes.h"
#include "brask/Generated.h"

namespace Brask {

Type::~Type() = default;

ValueKind GetValueKind(const PropertyInfo& record) {
   // A record without a type stands for no value, as in the result of a method that returns
   // nothing.
   if (record.type == nullptr) {
      return ValueKind::None;
   }
   switch (record.type->kind) {
   case KIND_STRING:
      return ValueKind::String;
   case KIND_BOOL:
      return ValueKind::Bool;
   case KIND_INT:
      return ValueKind::Int;
   case KIND_LONG:
      return ValueKind::Long;
   case KIND_FLOAT:
      return ValueKind::Float;
   case KIND_DATETIME:
      return ValueKind::DateTime;
   case KIND_BINARY:
      return ValueKind::Binary;
   case KIND_ANY:
      return ValueKind::Any;
   case KIND_MANAGED_OBJECT:
      return ValueKind::MoRef;
   // Any kind not listed above is treated as a data object, so a new primitive kind needs its own
   // case here.
   default:
      return ValueKind::DataObject;
   }
}

namespace {

std::uint32_t CountFields(const PropertyInfo* list) {
   std::uint32_t n = 0;
   // The list ends at the first entry with a null name, and a null list counts as 0.
   while (list != nullptr && list[n].name != nullptr) {
      ++n;
   }
   return n;
}

} // namespace

DataObjectType::DataObjectType(const DataTypeInfo* descriptor)
   : Type(descriptor->self), _descriptor(descriptor), _ownFieldCount(CountFields(descriptor->fields)),
     _fields(nullptr) {}

// Null has two meanings: the type has no parent, or the parent is not registered yet. GetFields
// checks the descriptor to tell them apart.
DataObjectType* DataObjectType::GetParent() const {
   if (_descriptor->parent == nullptr) {
      return nullptr;
   }
   return static_cast<DataObjectType*>(FindTypeByInfo(_descriptor->parent));
}

// A type counts as a subtype of itself. The walk follows registered parents and ends in false when
// the chain runs out, which is also the answer for a null argument.
bool DataObjectType::IsSubtypeOf(const DataObjectType* other) const {
   for (const DataObjectType* t = this; t != nullptr; t = t->GetParent()) {
      if (t == other) {
         return true;
      }
   }
   return false;
}

const std::vector<Field>& DataObjectType::GetFields() const {
   // The acquire load pairs with the exchange below, so a thread that sees the pointer also sees
   // the finished vector.
   const std::vector<Field>* fields = _fields.load(std::memory_order_acquire);
   if (fields != nullptr) {
      return *fields;
   }
   auto* built = new std::vector<Field>();
   bool complete = true;
   if (_descriptor->parent != nullptr) {
      const DataObjectType* parent = GetParent();
      if (parent != nullptr) {
         *built = parent->GetFields();
      } else {
         complete = false;
      }
   }
   // Own fields follow the inherited ones, and each keeps its index within its owner. With 3
   // parent fields and 2 own fields, the first own field is at position 3 of the list but has
   // index 0.
   for (std::uint32_t i = 0; i < _ownFieldCount; ++i) {
      built->push_back(Field{this, i, &_descriptor->fields[i]});
   }
   if (!complete) {
      // The parent's unit is not registered yet: answer without caching.
      static thread_local std::vector<Field> partial;
      // The vector is shared by all types on this thread, so the returned reference holds its
      // contents just until the next uncached answer.
      partial.swap(*built);
      delete built;
      return partial;
   }
   const std::vector<Field>* expected = nullptr;
   // Several threads may build the list at once. The first to store its pointer wins; the others
   // delete their copy and return the winner's, which the failed exchange has put in expected.
   if (_fields.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) {
      return *built;
   }
   delete built;
   return *expected;
}

const Field* DataObjectType::FindField(const std::string& name) const {
   // Inherited fields come first, so if a name occurs twice the parent's field is found.
   for (const Field& f : GetFields()) {
      if (name == f.GetName()) {
         return &f;
      }
   }
   return nullptr;
}

Halvek::Ref<DynamicData> DataObjectType::CreateInstance() const {
   if (_descriptor->createInstance == nullptr) {
      ThrowInvalidArgument("type");
   }
   return _descriptor->createInstance();
}

Halvek::Ref<ArrayBase> DataObjectType::CreateArray() const {
   if (_descriptor->createArray == nullptr) {
      ThrowInvalidArgument("type");
   }
   return _descriptor->createArray();
}

void DataObjectType::GetField(DynamicData* object, const Field& field, void* out) const {
   // The owner's descriptor is used, not this type's, because the index counts within the owner's
   // fields. The other field accessors follow the same rule.
   field.owner->_descriptor->getField(object, field.index, out);
}

void* DataObjectType::GetFieldPtr(DynamicData* object, const Field& field) const {
   return field.owner->_descriptor->getFieldPtr(object, field.index);
}

void DataObjectType::SetField(DynamicData* object, const Field& field, const void* value) const {
   field.owner->_descriptor->setField(object, field.index, value);
}

void DataObjectType::SwapField(DynamicData* object, const Field& field, void* partner) const {
   field.owner->_descriptor->swapField(object, field.index, partner);
}

bool DataObjectType::IsFieldSet(const DynamicData* object, const Field& field) const {
   return field.owner->_descriptor->isFieldSet(object, field.index);
}

void DataObjectType::ResetField(DynamicData* object, const Field& field) const {
   // Resetting a required field, or one whose owner has no reset function, silently does nothing.
   if (field.IsOptional() && field.owner->_descriptor->resetField != nullptr) {
      field.owner->_descriptor->resetField(object, field.index);
   }
}

EnumType::EnumType(const EnumTypeInfo* descriptor, const EnumFuncs& funcs)
   : Type(descriptor->self), _descriptor(descriptor), _funcs(funcs), _count(0) {
   // The names end with a null entry, and a value is its name's position, so valid values run from
   // 0 to _count - 1.
   while (descriptor->values[_count] != nullptr) {
      ++_count;
   }
}

const char* EnumType::GetValueName(std::uint32_t value) const {
   if (value >= _count) {
      ThrowInvalidArgument(GetName());
   }
   return _descriptor->values[value];
}

// Reports an unknown name by returning false and leaves out untouched, whereas GetValue throws.
bool EnumType::FindValue(const std::string& name, std::uint32_t& out) const noexcept {
   for (std::uint32_t i = 0; i < _count; ++i) {
      if (name == _descriptor->values[i]) {
         out = i;
         return true;
      }
   }
   return false;
}

std::uint32_t EnumType::GetValue(const std::string& name) const {
   std::uint32_t value = 0;
   if (!FindValue(name, value)) {
      ThrowInvalidArgument(GetName());
   }
   return value;
}

namespace {

int CountMethods(const MethodInfo* list) {
   int n = 0;
   while (list != nullptr && list[n].name != nullptr) {
      ++n;
   }
   return n;
}

} // namespace

ManagedObjectType::ManagedObjectType(const ManagedTypeInfo* descriptor)
   : Type(descriptor->self), _descriptor(descriptor), _methodCount(CountMethods(descriptor->methods)),
     _propertyCount(static_cast<int>(CountFields(descriptor->properties))) {
   if (descriptor->methodObjects == nullptr) {
      return;
   }
   // Methods fill the first slots and properties follow. With 3 methods and 2 properties, the
   // second property gets slot 3 + 1 = 4. The descriptor's array must have room for both groups.
   for (int i = 0; i < _methodCount; ++i) {
      descriptor->methodObjects[i] = new ManagedMethod(this, i, &descriptor->methods[i], nullptr);
   }
   for (int p = 0; p < _propertyCount; ++p) {
      descriptor->methodObjects[_methodCount + p] =
         new ManagedMethod(this, _methodCount + p, nullptr, &descriptor->properties[p]);
   }
}

ManagedObjectType::~ManagedObjectType() = default;

ManagedMethod* ManagedObjectType::GetMethod(int index) const noexcept {
   // The index covers methods and properties together. Anything outside that range, or a type
   // without method objects, gives null.
   if (_descriptor->methodObjects == nullptr || index < 0 || index >= _methodCount + _propertyCount) {
      return nullptr;
   }
   return _descriptor->methodObjects[index];
}

ManagedMethod* ManagedObjectType::FindMethod(const std::string& wireName) const noexcept {
   for (int i = 0; i < _methodCount; ++i) {
      if (wireName == _descriptor->methods[i].name) {
         return GetMethod(i);
      }
   }
   return nullptr;
}

ManagedMethod* ManagedObjectType::FindMethodByWsdlName(const std::string& wsdlName) const noexcept {
   for (int i = 0; i < _methodCount; ++i) {
      if (wsdlName == _descriptor->methods[i].wsdlName) {
         return GetMethod(i);
      }
   }
   return nullptr;
}

// Searches properties alone and shifts the match past the methods to reach its slot.
ManagedMethod* ManagedObjectType::FindProperty(const std::string& name) const noexcept {
   for (int p = 0; p < _propertyCount; ++p) {
      if (name == _descriptor->properties[p].name) {
         return GetMethod(_methodCount + p);
      }
   }
   return nullptr;
}

Halvek::Ref<ManagedObject> ManagedObjectType::CreateStub(MoRef* ref, StubAdapter* adapter,
                                                         RequestContext* context) const {
   if (_descriptor->createStub == nullptr) {
      ThrowInvalidArgument("type");
   }
   return _descriptor->createStub(ref, adapter, context);
}

void ManagedObjectType::Dispatch(ManagedObject* object, int index, std::vector<Halvek::Ref<Any>>& args,
                                 Halvek::Ref<Any>& result) const {
   if (_descriptor->dispatchMethod == nullptr) {
      ThrowInvalidArgument("type");
   }
   _descriptor->dispatchMethod(object, index, args, result);
}

} // namespace Brask

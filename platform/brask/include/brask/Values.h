/*
 * Boxes C++ values as Any, so that reflective code can carry, copy, compare and list them without
 * knowing their class. Scalars sit in Primitive and Array, objects in DataArray, and both arrays
 * share ArrayBase, through which elements go in and out as Any. Narrow checks the class whenever
 * an untyped element is appended. TypeOfValue and DataArray::_GetType lead from the C++ type back
 * to the registered Type.
 */
#pragma once

#include "brask/Any.h"
#include "brask/Type.h"
#include "halvek/DateTime.h"
#include "halvek/Exception.h"
#include "halvek/Optional.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Brask {

using Binary = std::vector<std::uint8_t>;

// The runtime record of a primitive C++ value type.
template <typename T>
struct PrimitiveRecord;
// The primary template has no body, so a T without a specialisation fails to compile instead of
// getting a wrong record.
template <> struct PrimitiveRecord<std::string> { static const TypeInfo* Get() { return &gStringTypeInfo; } };
template <> struct PrimitiveRecord<bool> { static const TypeInfo* Get() { return &gBoolTypeInfo; } };
template <> struct PrimitiveRecord<int> { static const TypeInfo* Get() { return &gIntTypeInfo; } };
template <> struct PrimitiveRecord<long> { static const TypeInfo* Get() { return &gLongTypeInfo; } };
template <> struct PrimitiveRecord<float> { static const TypeInfo* Get() { return &gFloatTypeInfo; } };
template <> struct PrimitiveRecord<Halvek::System::DateTime> { static const TypeInfo* Get() { return &gDateTimeTypeInfo; } };
template <> struct PrimitiveRecord<Binary> { static const TypeInfo* Get() { return &gBinaryTypeInfo; } };

template <typename T>
Type* TypeOfValue() {
   // The compile-time branch is needed because an enumeration has no PrimitiveRecord; with an
   // ordinary if, the other branch would not compile for it.
   if constexpr (std::is_enum<T>::value) {
      return GetEnumType<T>();
   } else {
      // Null when the registry does not know the record.
      return FindTypeByInfo(PrimitiveRecord<T>::Get());
   }
}

// Narrows with a class test: null stays null, another class throws the type mismatch.
template <typename T, typename From>
T* Narrow(From* value) {
   // Null must leave before the cast: dynamic_cast also gives null for it, which would look like a
   // mismatch and lead to typeid on a null pointer.
   if (value == nullptr) {
      return nullptr;
   }
   T* narrowed = dynamic_cast<T*>(value);
   if (narrowed == nullptr) {
      Halvek::ThrowTypeMismatchException(typeid(T), typeid(*value));
   }
   return narrowed;
}
// Overload for const sources; the one above would try to cast constness away and not compile.
template <typename T, typename From>
const T* Narrow(const From* value) {
   if (value == nullptr) {
      return nullptr;
   }
   const T* narrowed = dynamic_cast<const T*>(value);
   if (narrowed == nullptr) {
      Halvek::ThrowTypeMismatchException(typeid(T), typeid(*value));
   }
   return narrowed;
}

// One boxed value; for an enumeration E the 32-bit integer of the value.
template <typename T>
class Primitive : public Any {
public:
   // Declared for any T, but a body follows just for bool.
   struct Factory;

   // The empty initialiser zeroes numbers and enumerations and makes a bool false, rather than
   // leaving them undefined.
   Primitive() : _value() {}
   explicit Primitive(const T& value) : _value(value) {}
   explicit Primitive(T&& value) : _value(std::move(value)) {}

   const T& GetValue() const noexcept { return _value; }
   T& GetValue() noexcept { return _value; }
   // Changes the box in place for everyone who holds it. Never call it on the Factory booleans,
   // which the whole process shares.
   void SetValue(const T& value) { _value = value; }

   Type* _GetType() const override { return TypeOfValue<T>(); }
   Any* _Clone() const override { return new Primitive(*this); }
   // The class has to match as well as the value: a boxed int 5 differs from a boxed long 5. A
   // null other fails the cast and so compares unequal.
   bool _IsEqual(const Any* other, bool) const override {
      const Primitive* o = dynamic_cast<const Primitive*>(other);
      return o != nullptr && o->_value == _value;
   }

private:
   T _value;
};

// The two shared booleans: never freed, never allocated per call.
template <>
struct Primitive<bool>::Factory {
   static Primitive<bool>* const sTrue;
   static Primitive<bool>* const sFalse;
   static Primitive<bool>* Get(bool value) noexcept { return value ? sTrue : sFalse; }
};

// Common face of every array, for reflective readers and writers.
class ArrayBase : public Any {
public:
   // Zero has a meaning beyond the count: the comparison and diff helpers treat an empty array
   // like a null one.
   virtual std::size_t GetLength() const noexcept = 0;
   // Element i as a value: boxed for scalars, the element itself for objects.
   virtual Halvek::Ref<Any> GetAnyAt(std::size_t index) const = 0;
   // Appends a value of the element class (boxed for scalars); another class throws.
   virtual void AppendAny(Any* value) = 0;
   virtual void Clear() noexcept = 0;
   // The C++ class of one element, not of the array; for DataArray it is the object class itself,
   // without the Ref.
   virtual const std::type_info& GetElementClass() const noexcept = 0;
};

// Array of scalar values (strings, numbers, enumeration integers).
template <typename T>
class Array : public ArrayBase {
public:
   Array() = default;
   // Creates that many value-initialised elements, so Array<int>(3) holds 0, 0, 0 and a later
   // Append adds a fourth.
   explicit Array(std::size_t length) : _values(length) {}
   explicit Array(std::vector<T> values) : _values(std::move(values)) {}

   std::vector<T>& GetValues() noexcept { return _values; }
   const std::vector<T>& GetValues() const noexcept { return _values; }
   T& operator[](std::size_t i) { return _values[i]; }
   const T& operator[](std::size_t i) const { return _values[i]; }
   void Append(const T& value) { _values.push_back(value); }

   std::size_t GetLength() const noexcept override { return _values.size(); }
   // Copies the element into a new box, so changing the box leaves the array as it was. An index
   // past the end throws std::out_of_range, while operator[] does not check.
   Halvek::Ref<Any> GetAnyAt(std::size_t index) const override { return new Primitive<T>(_values.at(index)); }
   void AppendAny(Any* value) override {
      const Primitive<T>* boxed = Narrow<Primitive<T>>(static_cast<const Any*>(value));
      // Narrow lets null pass, but a vector of plain values has no way to hold it, so it is
      // refused here.
      if (boxed == nullptr) {
         throw Halvek::InvalidArgumentException("null element for an array of values");
      }
      _values.push_back(boxed->GetValue());
   }
   void Clear() noexcept override { _values.clear(); }
   const std::type_info& GetElementClass() const noexcept override { return typeid(T); }

   // Reports the element type, so an Array<int> and a Primitive<int> give the same Type. Test for
   // ArrayBase to tell them apart.
   Type* _GetType() const override { return TypeOfValue<T>(); }
   Any* _Clone() const override { return new Array(*this); }
   bool _IsEqual(const Any* other, bool) const override {
      const Array* o = dynamic_cast<const Array*>(other);
      return o != nullptr && o->_values == _values;
   }

private:
   std::vector<T> _values;
};

// Array of references to objects (data objects or managed-object references).
template <typename T>
class DataArray : public ArrayBase {
public:
   DataArray() = default;
   // Deep copy: each element is cloned and null slots stay null, so a cloned array shares no
   // element with its source. The static_cast relies on _Clone returning an object of the
   // element's own class.
   DataArray(const DataArray& other) : ArrayBase(other) {
      _values.reserve(other._values.size());
      for (const auto& v : other._values) {
         _values.emplace_back(v ? static_cast<T*>(v->_Clone()) : nullptr);
      }
   }

   std::vector<Halvek::Ref<T>>& GetValues() noexcept { return _values; }
   const std::vector<Halvek::Ref<T>>& GetValues() const noexcept { return _values; }
   T* operator[](std::size_t i) const { return _values[i].GetPtr(); }
   void Append(T* value) { _values.emplace_back(value); }

   std::size_t GetLength() const noexcept override { return _values.size(); }
   // Returns the stored object, not a copy, so changes made through it show in the array.
   Halvek::Ref<Any> GetAnyAt(std::size_t index) const override { return _values.at(index).GetPtr(); }
   // Unlike Array, accepts null and stores an empty slot.
   void AppendAny(Any* value) override { _values.emplace_back(Narrow<T>(value)); }
   void Clear() noexcept override { _values.clear(); }
   const std::type_info& GetElementClass() const noexcept override { return typeid(T); }

   Type* _GetType() const override;
   Any* _Clone() const override { return new DataArray(*this); }
   bool _IsEqual(const Any* other, bool lenient) const override {
      const DataArray* o = dynamic_cast<const DataArray*>(other);
      if (o == nullptr || o->_values.size() != _values.size()) {
         return false;
      }
      for (std::size_t i = 0; i < _values.size(); ++i) {
         // Elements follow the null rules of AreEqualAnysInt. With lenient set, {x} equals {null}
         // but {null} does not equal {x}; the lengths must match either way.
         if (!AreEqualAnysInt(_values[i].GetPtr(), o->_values[i].GetPtr(), 0, lenient)) {
            return false;
         }
      }
      return true;
   }
   void _DiffProperties(const Any* other, const std::string& prefix, PropertyDiffSet& diffs) const override {
      const DataArray* o = dynamic_cast<const DataArray*>(other);
      // With different lengths the elements cannot be paired by position, so the array is reported
      // as one change: lengths 2 and 3 under "disk" give just "disk".
      if (o == nullptr || o->_values.size() != _values.size()) {
         diffs.AddChanged(prefix);
         return;
      }
      for (std::size_t i = 0; i < _values.size(); ++i) {
         // With equal lengths the element's index joins the path, so a difference in the second
         // element is reported at or below "disk[1]".
         DiffAnyPropertiesInt(_values[i].GetPtr(), o->_values[i].GetPtr(), prefix, "[" + std::to_string(i) + "]", 0,
                              diffs);
      }
   }

private:
   std::vector<Halvek::Ref<T>> _values;
};

// Reference to a managed object: the managed type's wire name and the object's id.
class MoRef : public Any {
public:
   MoRef() = default;
   MoRef(std::string typeName, std::string id) : _typeName(std::move(typeName)), _id(std::move(id)) {}

   const std::string& GetTypeName() const noexcept { return _typeName; }
   const std::string& GetId() const noexcept { return _id; }
   // Takes part in equality, so setting it on one of two otherwise equal references makes them
   // differ.
   const Halvek::Optional<std::string>& GetServerGuid() const noexcept { return _serverGuid; }
   void SetTypeName(std::string value) { _typeName = std::move(value); }
   void SetId(std::string value) { _id = std::move(value); }
   void SetServerGuid(std::string value) { _serverGuid = std::move(value); }

   Type* _GetType() const override;
   Any* _Clone() const override { return new MoRef(*this); }
   bool _IsEqual(const Any* other, bool lenient) const override;

private:
   std::string _typeName;
   std::string _id;
   Halvek::Optional<std::string> _serverGuid;
};

// Has to be declared before the template body below: the call there does not depend on T, so its
// name is looked up where the template is defined.
Type* GetMoRefArrayElementType();

template <typename T>
Type* DataArray<T>::_GetType() const {
   // MoRef derives from Any and not from DynamicData, so it takes its type from the runtime
   // instead of GetDoType.
   if constexpr (std::is_same<T, MoRef>::value) {
      return GetMoRefArrayElementType();
   } else {
      return GetDoType<T>();
   }
}

} // namespace Brask

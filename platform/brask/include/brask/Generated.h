#pragma once

// Shared pieces of the generated pattern: what every generated unit calls, once.
#include "brask/Any.h"
#include "brask/ManagedObject.h"
#include "brask/Type.h"
#include "brask/TypeInfo.h"
#include "brask/Values.h"
#include "brask/Versions.h"
#include "halvek/DateTime.h"
#include "halvek/Exception.h"
#include "halvek/Optional.h"
#include "halvek/Ref.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Brask {

// Raise Brask::Fault::InvalidArgument naming the property, Brask::Fault::SystemError with a reason.
[[noreturn]] void ThrowInvalidArgument(const char* property);
[[noreturn]] void ThrowSystemError(const char* reason);

class MethodFault;
// Raises the fault carrying the text as its message (a localizable message whose key and text
// are the text; a system error's reason too).
[[noreturn]] void ThrowFaultWithMsg(MethodFault* fault, const std::string& message);

namespace Gen {

// Equality of value members.
template <typename T>
bool EqualValue(const T& a, const T& b) { return a == b; }
inline bool EqualValue(const Halvek::System::DateTime& a, const Halvek::System::DateTime& b) {
   return a.GetUtcTime() == b.GetUtcTime();
}
// Two unset are equal; in lenient mode only an unset `b` is excused.
template <typename T>
bool EqualOptional(const Halvek::Optional<T>& a, const Halvek::Optional<T>& b, bool lenient) {
   if (a.IsSet() && b.IsSet()) {
      return EqualValue(a.GetValue(), b.GetValue());
   }
   if (a.IsSet() == b.IsSet()) {
      return true;
   }
   return lenient && !b.IsSet();
}

// Reflective access to the member kinds.
template <typename T>
void GetScalar(const T& member, void* out) { *static_cast<T*>(out) = member; }
template <typename T>
void GetScalar(const Halvek::Optional<T>& member, void* out) { *static_cast<T*>(out) = member.GetValue(); }
inline void GetScalar(const Halvek::Optional<bool>& member, void* out) {
   *static_cast<Halvek::Optional<bool>*>(out) = member;
}
inline void GetObject(Any* member, void* out) { *static_cast<Halvek::Ref<Any>*>(out) = member; }

template <typename T>
void* ScalarPtr(T& member) { return &member; }
template <typename T>
void* ScalarPtr(Halvek::Optional<T>& member) { return member.GetValuePtr(); }
inline void* ScalarPtr(Halvek::Optional<bool>& member) { return member.IsSet() ? &member : nullptr; }
inline void* ObjectPtr(Any* member) { return member; }
inline void* ArrayPtr(ArrayBase* member) { return member != nullptr && member->GetLength() > 0 ? member : nullptr; }

template <typename T>
void SetScalar(T& member, const void* value) { member = *static_cast<const T*>(value); }
template <typename T>
void SetScalar(Halvek::Optional<T>& member, const void* value) { member.SetValue(*static_cast<const T*>(value)); }
inline void SetScalar(Halvek::Optional<bool>& member, const void* value) {
   member = *static_cast<const Halvek::Optional<bool>*>(value);
}
// Narrows before storing, so a mismatch leaves the member unchanged.
template <typename T>
void SetObject(Halvek::Ref<T>& member, const void* value) {
   T* narrowed = Narrow<T>(static_cast<const Halvek::Ref<Any>*>(value)->GetPtr());
   member = narrowed;
}

template <typename T>
void SwapScalar(T& member, void* partner) {
   using std::swap;
   swap(member, *static_cast<T*>(partner));
}
template <typename T>
void SwapObject(Halvek::Ref<T>& member, void* partner) { member.Swap(*static_cast<Halvek::Ref<T>*>(partner)); }

template <typename T>
bool IsScalarSet(const Halvek::Optional<T>& member) { return member.IsSet(); }
inline bool IsFieldSetWithoutFields(const DynamicData*, std::uint32_t) { return true; }
inline bool IsArraySet(const ArrayBase* member) { return member != nullptr && member->GetLength() > 0; }

// Installs an empty array with one compare-and-swap; the loser frees its copy.
template <typename A>
A* LazyArray(Halvek::Ref<A>& member) {
   static_assert(sizeof(Halvek::Ref<A>) == sizeof(A*), "a handle is one pointer");
   A** slot = reinterpret_cast<A**>(&member);
   A* current = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
   if (current != nullptr) {
      return current;
   }
   A* fresh = new A();
   fresh->IncRef();
   A* expected = nullptr;
   if (__atomic_compare_exchange_n(slot, &expected, fresh, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      return fresh;
   }
   fresh->DecRef();
   return expected;
}

// Copy constructor helper: a clone of the value or null.
template <typename T>
T* CloneOf(const Halvek::Ref<T>& member) { return member ? static_cast<T*>(member->_Clone()) : nullptr; }

// Boxing of stub arguments and dispatcher results.
template <typename T>
Halvek::Ref<Any> BoxValue(const T& value) { return new Primitive<T>(value); }
inline Halvek::Ref<Any> BoxValue(bool value) { return Primitive<bool>::Factory::Get(value); }
template <typename T>
Halvek::Ref<Any> BoxOptional(const Halvek::Optional<T>& value) {
   return value.IsSet() ? BoxValue(value.GetValue()) : Halvek::Ref<Any>();
}
inline Halvek::Ref<Any> BoxOptional(const Halvek::Optional<bool>& value) {
   return value.IsSet() ? BoxValue(value.GetValue()) : Halvek::Ref<Any>();
}

// Unboxing of dispatcher arguments; a missing required value is an invalid argument.
template <typename T>
T UnboxRequired(const Halvek::Ref<Any>& slot, const char* name) {
   if (!slot) {
      ThrowInvalidArgument(name);
   }
   return Narrow<Primitive<T>>(slot.GetPtr())->GetValue();
}
template <typename T>
Halvek::Optional<T> UnboxOptional(const Halvek::Ref<Any>& slot) {
   if (!slot) {
      return Halvek::Optional<T>();
   }
   return Halvek::Optional<T>(Narrow<Primitive<T>>(slot.GetPtr())->GetValue());
}
template <typename T>
T* UnboxObject(const Halvek::Ref<Any>& slot) { return Narrow<T>(slot.GetPtr()); }

// A dispatcher is handed one slot per parameter; anything else is refused before a slot is read.
inline void CheckArgumentCount(const std::vector<Halvek::Ref<Any>>& args, std::size_t count) {
   if (args.size() != count) {
      ThrowInvalidArgument("args");
   }
}

// Stub results.
template <typename T>
T ResultRequired(const Halvek::Ref<Any>& result) {
   if (!result) {
      ThrowInvalidArgument("result");
   }
   return Narrow<Primitive<T>>(result.GetPtr())->GetValue();
}
template <typename T>
Halvek::Optional<T> ResultOptional(const Halvek::Ref<Any>& result) { return UnboxOptional<T>(result); }
template <typename T>
void ResultObject(const Halvek::Ref<Any>& result, Halvek::Ref<T>& out) { out = Narrow<T>(result.GetPtr()); }
template <typename A>
void ResultArray(const Halvek::Ref<Any>& result, Halvek::Ref<A>& out) {
   if (!result) {
      out = new A();
   } else {
      out = Narrow<A>(result.GetPtr());
   }
}

// The five functions of an enumeration.
template <typename E>
std::uint32_t UnboxEnum(const Any* value) {
   if (value == nullptr) {
      ThrowInvalidArgument("value");
   }
   return static_cast<std::uint32_t>(Narrow<Primitive<E>>(value)->GetValue());
}
template <typename E>
Any* BoxEnum(std::uint32_t value) { return new Primitive<E>(static_cast<E>(value)); }
// `out` receives the names only when every value converted.
template <typename E>
void EnumArrayToStrings(const Any* array, const EnumType* type, Halvek::Ref<Any>& out) {
   if (array == nullptr) {
      ThrowInvalidArgument("array");
   }
   const Array<E>* values = Narrow<Array<E>>(array);
   Halvek::Ref<Array<std::string>> names = new Array<std::string>(values->GetLength());
   for (std::size_t i = 0; i < values->GetLength(); ++i) {
      (*names)[i] = type->GetValueName(static_cast<std::uint32_t>((*values)[i]));
   }
   out = names;
}
template <typename E>
Any* StringsToEnumArray(const Array<std::string>* names, const EnumType* type) {
   if (names == nullptr) {
      ThrowInvalidArgument("names");
   }
   Array<E>* values = new Array<E>(names->GetLength());
   try {
      for (std::size_t i = 0; i < names->GetLength(); ++i) {
         (*values)[i] = static_cast<E>(type->GetValue((*names)[i]));
      }
   } catch (...) {
      delete values;
      throw;
   }
   return values;
}
template <typename E>
Any* CreateEnumArray() { return new Array<E>(); }

// Reflective access hands an enumeration member over boxed, as every other value of the type travels.
template <typename E>
void GetEnum(const E& member, void* out) {
   *static_cast<Halvek::Ref<Any>*>(out) = BoxEnum<E>(static_cast<std::uint32_t>(member));
}
template <typename E>
void GetEnum(const Halvek::Optional<E>& member, void* out) {
   *static_cast<Halvek::Ref<Any>*>(out) =
      member.IsSet() ? BoxEnum<E>(static_cast<std::uint32_t>(member.GetValue())) : nullptr;
}
template <typename E>
void SetEnum(E& member, const void* value) {
   member = static_cast<E>(UnboxEnum<E>(static_cast<const Halvek::Ref<Any>*>(value)->GetPtr()));
}
template <typename E>
void SetEnum(Halvek::Optional<E>& member, const void* value) {
   const Any* boxed = static_cast<const Halvek::Ref<Any>*>(value)->GetPtr();
   if (boxed == nullptr) {
      member.Unset();
   } else {
      member.SetValue(static_cast<E>(UnboxEnum<E>(boxed)));
   }
}

template <typename E>
constexpr EnumFuncs MakeEnumFuncs() {
   return EnumFuncs{&UnboxEnum<E>, &BoxEnum<E>, &EnumArrayToStrings<E>, &StringsToEnumArray<E>, &CreateEnumArray<E>};
}

} // namespace Gen
} // namespace Brask

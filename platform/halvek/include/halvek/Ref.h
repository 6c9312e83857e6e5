/*
 * Counts references inside the object itself: each non-null Ref holds one count, taken by IncRef()
 * and given back by DecRef(). Copies add a count, while moves hand over the pointer and leave the
 * count alone. Because the count travels with the object, a raw pointer can be wrapped again and
 * joins the same count. Comparison and hashing look at the address, not at the contents.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace Halvek {

// Intrusive handle to any type with IncRef()/DecRef() (normally an ObjectImpl).
template <typename T>
class Ref {
   // Removes the converting members from overload resolution unless U* converts implicitly to T*,
   // so a derived handle becomes a base handle but not the reverse.
   template <typename U>
   using IfConvertible = typename std::enable_if<std::is_convertible<U*, T*>::value, int>::type;

public:
   Ref() noexcept : _ptr(nullptr) {}
   Ref(std::nullptr_t) noexcept : _ptr(nullptr) {}
   // Adds a count of its own and does not adopt one: a pointer obtained from Detach() would be
   // counted twice if wrapped here.
   Ref(T* ptr) noexcept : _ptr(ptr) { Take(); }
   Ref(const Ref& other) noexcept : _ptr(other._ptr) { Take(); }
   Ref(Ref&& other) noexcept : _ptr(other._ptr) { other._ptr = nullptr; }
   template <typename U, IfConvertible<U> = 0>
   Ref(const Ref<U>& other) noexcept : _ptr(other.GetPtr()) { Take(); }
   // Detach() empties the source, so its count passes to this handle without an IncRef().
   template <typename U, IfConvertible<U> = 0>
   Ref(Ref<U>&& other) noexcept : _ptr(other.Detach()) {}
   ~Ref() { Drop(); }

   Ref& operator=(const Ref& other) noexcept { Reset(other._ptr); return *this; }
   Ref& operator=(Ref&& other) noexcept {
      // Without this test, moving a handle onto itself would null it and drop its count.
      if (this != &other) {
         // Both handles get their final values before DecRef(), because that call may destroy the
         // object and run code that reaches either handle again.
         T* old = _ptr;
         _ptr = other._ptr;
         other._ptr = nullptr;
         if (old != nullptr) {
            old->DecRef();
         }
      }
      return *this;
   }
   template <typename U, IfConvertible<U> = 0>
   Ref& operator=(const Ref<U>& other) noexcept { Reset(other.GetPtr()); return *this; }
   Ref& operator=(T* ptr) noexcept { Reset(ptr); return *this; }
   Ref& operator=(std::nullptr_t) noexcept { Reset(nullptr); return *this; }

   // Takes the new reference before dropping the old, so self-assignment is safe.
   void Reset(T* ptr = nullptr) noexcept {
      if (ptr != nullptr) {
         ptr->IncRef();
      }
      T* old = _ptr;
      _ptr = ptr;
      if (old != nullptr) {
         old->DecRef();
      }
   }

   // Hands the reference over to the caller without releasing it.
   T* Detach() noexcept {
      T* ptr = _ptr;
      _ptr = nullptr;
      return ptr;
   }

   void Swap(Ref& other) noexcept { std::swap(_ptr, other._ptr); }

   T* GetPtr() const noexcept { return _ptr; }
   T* get() const noexcept { return _ptr; }
   T* operator->() const noexcept { return _ptr; }
   // There is no null check here or in operator->, so test the handle first.
   T& operator*() const noexcept { return *_ptr; }
   explicit operator bool() const noexcept { return _ptr != nullptr; }
   bool IsNull() const noexcept { return _ptr == nullptr; }

private:
   void Take() noexcept {
      if (_ptr != nullptr) {
         _ptr->IncRef();
      }
   }
   void Drop() noexcept {
      if (_ptr != nullptr) {
         _ptr->DecRef();
      }
   }

   // Null, or an object on which this handle holds exactly one count.
   T* _ptr;
};

template <typename T, typename U>
bool operator==(const Ref<T>& a, const Ref<U>& b) noexcept { return a.GetPtr() == b.GetPtr(); }
template <typename T, typename U>
bool operator!=(const Ref<T>& a, const Ref<U>& b) noexcept { return a.GetPtr() != b.GetPtr(); }
// std::less gives a total order even for unrelated objects, which the built-in < on pointers does
// not promise. Ordered containers need that.
template <typename T, typename U>
bool operator<(const Ref<T>& a, const Ref<U>& b) noexcept { return std::less<const void*>()(a.GetPtr(), b.GetPtr()); }
template <typename T>
bool operator==(const Ref<T>& a, const T* b) noexcept { return a.GetPtr() == b; }
template <typename T>
bool operator!=(const Ref<T>& a, const T* b) noexcept { return a.GetPtr() != b; }
template <typename T>
bool operator==(const T* a, const Ref<T>& b) noexcept { return a == b.GetPtr(); }
template <typename T>
bool operator!=(const T* a, const Ref<T>& b) noexcept { return a != b.GetPtr(); }
template <typename T>
bool operator==(const Ref<T>& a, std::nullptr_t) noexcept { return a.GetPtr() == nullptr; }
template <typename T>
bool operator!=(const Ref<T>& a, std::nullptr_t) noexcept { return a.GetPtr() != nullptr; }
template <typename T>
bool operator==(std::nullptr_t, const Ref<T>& b) noexcept { return b.GetPtr() == nullptr; }
template <typename T>
bool operator!=(std::nullptr_t, const Ref<T>& b) noexcept { return b.GetPtr() != nullptr; }

// Downcast with a class test; null when the object is not a U.
template <typename U, typename T>
Ref<U> RefCast(const Ref<T>& ref) noexcept { return Ref<U>(dynamic_cast<U*>(ref.GetPtr())); }

template <typename T, typename... Args>
Ref<T> MakeRef(Args&&... args) { return Ref<T>(new T(std::forward<Args>(args)...)); }

} // namespace Halvek

namespace std {
// Equal handles hash alike, so Ref can be a key in unordered containers, where two objects with
// equal contents remain different keys.
template <typename T>
struct hash<Halvek::Ref<T>> {
   size_t operator()(const Halvek::Ref<T>& ref) const noexcept { return hash<const void*>()(ref.GetPtr()); }
};
} // namespace std

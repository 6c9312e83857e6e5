#pragma once

#include <cstdint>
#include <utility>

namespace Halvek {

// A value plus a set-state. Unsetting keeps the value in place.
template <typename T>
class Optional {
public:
   Optional() : _value(), _isSet(false) {}
   Optional(const T& value) : _value(value), _isSet(true) {}
   Optional(T&& value) : _value(std::move(value)), _isSet(true) {}

   Optional& operator=(const T& value) { SetValue(value); return *this; }
   Optional& operator=(T&& value) { SetValue(std::move(value)); return *this; }

   bool IsSet() const noexcept { return _isSet; }
   const T& GetValue() const noexcept { return _value; }
   T& GetValue() noexcept { return _value; }
   // The contained value's address when set, else null.
   const T* GetValuePtr() const noexcept { return _isSet ? &_value : nullptr; }
   T* GetValuePtr() noexcept { return _isSet ? &_value : nullptr; }

   void SetValue(const T& value) { _value = value; _isSet = true; }
   void SetValue(T&& value) { _value = std::move(value); _isSet = true; }
   void Unset() noexcept { _isSet = false; }

   void Swap(Optional& other) {
      using std::swap;
      swap(_value, other._value);
      swap(_isSet, other._isSet);
   }

private:
   T _value;
   bool _isSet;
};

// One byte: bit 0 holds the value, bit 1 the set-state.
template <>
class Optional<bool> {
public:
   Optional() noexcept : _bits(0) {}
   Optional(bool value) noexcept : _bits(static_cast<std::uint8_t>(kSet | (value ? kValue : 0))) {}

   Optional& operator=(bool value) noexcept { SetValue(value); return *this; }

   bool IsSet() const noexcept { return (_bits & kSet) != 0; }
   bool GetValue() const noexcept { return (_bits & kValue) != 0; }
   void SetValue(bool value) noexcept { _bits = static_cast<std::uint8_t>(kSet | (value ? kValue : 0)); }
   void Unset() noexcept { _bits = static_cast<std::uint8_t>(_bits & ~kSet); }
   void Swap(Optional& other) noexcept { std::swap(_bits, other._bits); }

private:
   static constexpr std::uint8_t kValue = 0x1;
   static constexpr std::uint8_t kSet = 0x2;
   std::uint8_t _bits;
};

// Two unset values are equal; set and unset differ; two set values compare their values.
template <typename T>
bool operator==(const Optional<T>& a, const Optional<T>& b) {
   if (a.IsSet() != b.IsSet()) {
      return false;
   }
   return !a.IsSet() || a.GetValue() == b.GetValue();
}
template <typename T>
bool operator!=(const Optional<T>& a, const Optional<T>& b) { return !(a == b); }

template <typename T>
void swap(Optional<T>& a, Optional<T>& b) { a.Swap(b); }

} // namespace Halvek

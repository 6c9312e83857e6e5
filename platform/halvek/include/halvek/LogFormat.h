#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Halvek {
namespace Service {

namespace LogFormatDetail {

template <typename T, typename = void>
struct HasToString : std::false_type {};
template <typename T>
struct HasToString<T, decltype(void(std::declval<const T&>().ToString()))> : std::true_type {};

template <typename T, typename = void>
struct IsPointerLike : std::false_type {};
template <typename T>
struct IsPointerLike<T, decltype(void(std::declval<const T&>().GetPtr()))> : std::true_type {};

inline std::string Text(const std::string& value) { return value; }
inline std::string Text(const char* value) { return value != nullptr ? value : "(null)"; }
inline std::string Text(char* value) { return Text(static_cast<const char*>(value)); }
inline std::string Text(bool value) { return value ? "true" : "false"; }
inline std::string Text(char value) { return std::string(1, value); }

template <typename T>
std::string Text(const T& value);

template <typename T>
std::string Text(T* value) {
   if (value == nullptr) {
      return "(null)";
   }
   return Text(*value);
}

template <typename T>
std::string Text(const T& value) {
   if constexpr (IsPointerLike<T>::value) {
      return Text(value.GetPtr());
   } else if constexpr (HasToString<T>::value) {
      return value.ToString();
   } else {
      std::ostringstream out;
      out << value;
      return out.str();
   }
}

} // namespace LogFormatDetail

// Fills "%1", "%2", ... with the arguments' texts; "%%" gives "%". A placeholder without an
// argument stays as written.
std::string ExpandTemplate(const std::string& format, const std::vector<std::string>& args);

// Texts: strings as they are, booleans as "true"/"false", objects with ToString() by it,
// handles by what they point to ("(null)" when empty), everything else by operator<<.
template <typename... Args>
std::string FormatMessage(const std::string& format, const Args&... args) {
   return ExpandTemplate(format, std::vector<std::string>{LogFormatDetail::Text(args)...});
}

} // namespace Service
} // namespace Halvek

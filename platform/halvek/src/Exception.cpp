/*
 * Holds the behaviour shared by the library's exceptions: a message, a backtrace captured on
 * construction, and text output made from both. Dump prints the readable type name and the
 * message, then whatever Where returns, which is empty when GetBacktrace gives null.
 * DemangleTypeName supplies the type names here and in the type mismatch errors.
 */
#include "halvek/Exception.h"

#include <cxxabi.h>

#include <cstdlib>
#include <ostream>

namespace Halvek {

Throwable::~Throwable() = default;

const char* Throwable::what() const noexcept {
   return GetMessage().c_str();
}

const System::Backtrace* Throwable::GetBacktrace() const {
   return nullptr;
}

void Throwable::Dump(std::ostream& out) const {
   out << DemangleTypeName(typeid(*this).name()) << ": " << GetMessage() << "\n";
   std::string where = Where();
   if (!where.empty()) {
      out << where;
   }
}

std::string Throwable::Where() const {
   const System::Backtrace* backtrace = GetBacktrace();
   return backtrace != nullptr ? backtrace->ToString() : std::string();
}

Exception::Exception() : Exception(std::string()) {}

Exception::Exception(std::string message)
   : _message(std::move(message)), _backtrace(System::Backtrace::Capture(1)) {}

Exception::~Exception() = default;

// The copy is allocated with new, and the caller owns it.
Exception* Exception::CloneException() const {
   return new Exception(*this);
}

void Exception::Throw() const {
   throw Exception(*this);
}

std::ostream& operator<<(std::ostream& out, const Exception& e) {
   return out << e.GetMessage();
}

std::string DemangleTypeName(const char* name) {
   if (name == nullptr) {
      return std::string();
   }
   int status = 0;
   char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
   // A name that cannot be demangled is returned as it came.
   if (status != 0 || demangled == nullptr) {
      return name;
   }
   std::string result(demangled);
   // __cxa_demangle allocates its result with malloc, so it is copied into a string and released
   // with free.
   std::free(demangled);
   // The standard string's full template name says nothing more to a reader.
   static const std::string kLongString = "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";
   // The search goes on from the place just replaced, so each occurrence is shortened, as in a map
   // from string to string.
   for (std::size_t at = result.find(kLongString); at != std::string::npos; at = result.find(kLongString, at)) {
      result.replace(at, kLongString.size(), "std::string");
   }
   return result;
}

void ThrowTypeMismatchException(const std::type_info& expected, const std::type_info& actual) {
   ThrowTypeMismatchException(DemangleTypeName(expected.name()), DemangleTypeName(actual.name()));
}

void ThrowTypeMismatchException(const std::string& expected, const std::string& actual) {
   throw TypeMismatchException("Type mismatch: expected " + expected + ", actual " + actual);
}

} // namespace Halvek

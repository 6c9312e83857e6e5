#pragma once

#include "halvek/Backtrace.h"
#include "halvek/Ref.h"

#include <exception>
#include <iosfwd>
#include <string>
#include <typeinfo>

namespace Halvek {

// Root of the platform's exceptions.
class Throwable : public std::exception {
public:
   Throwable() = default;
   Throwable(const Throwable&) = default;
   Throwable& operator=(const Throwable&) = default;
   ~Throwable() override;

   const char* what() const noexcept override;
   // The stack where the exception was made; null when none was captured.
   virtual const System::Backtrace* GetBacktrace() const;
   // "<type name>: <message>" and, when present, the backtrace.
   virtual void Dump(std::ostream& out) const;
   // The backtrace as text; empty when none was captured.
   virtual std::string Where() const;

   virtual const std::string& GetMessage() const = 0;
};

class Exception : public Throwable {
public:
   Exception();
   explicit Exception(std::string message);
   Exception(const Exception&) = default;
   Exception& operator=(const Exception&) = default;
   ~Exception() override;

   const std::string& GetMessage() const override { return _message; }
   const System::Backtrace* GetBacktrace() const override { return _backtrace.GetPtr(); }
   // The compiler's type-information name of the dynamic type.
   const char* GetTypeName() const noexcept { return typeid(*this).name(); }

   virtual Exception* CloneException() const;
   [[noreturn]] virtual void Throw() const;

private:
   std::string _message;
   Ref<System::Backtrace> _backtrace;
};

// Shares the stream form "<message>" so that "%1" of an exception gives its text.
std::ostream& operator<<(std::ostream& out, const Exception& e);

#define HALVEK_DECLARE_EXCEPTION(Name, Parent)                               \
   class Name : public Parent {                                              \
   public:                                                                   \
      using Parent::Parent;                                                  \
      Exception* CloneException() const override { return new Name(*this); } \
      [[noreturn]] void Throw() const override { throw Name(*this); }        \
   }

HALVEK_DECLARE_EXCEPTION(TypeMismatchException, Exception);
HALVEK_DECLARE_EXCEPTION(InvalidArgumentException, Exception);
HALVEK_DECLARE_EXCEPTION(FileIOException, Exception);
HALVEK_DECLARE_EXCEPTION(FileIONotFoundException, FileIOException);
HALVEK_DECLARE_EXCEPTION(ConfigException, Exception);

// Readable (demangled) form of a type-information name.
std::string DemangleTypeName(const char* name);

// Throws TypeMismatchException "Type mismatch: expected <expected>, actual <actual>".
[[noreturn]] void ThrowTypeMismatchException(const std::type_info& expected, const std::type_info& actual);
[[noreturn]] void ThrowTypeMismatchException(const std::string& expected, const std::string& actual);

} // namespace Halvek

// Turning an exception that escapes native work into the pending Python error. Call with the
// interpreter lock held; none of them throws.
#pragma once

#include "brask/BraskTypes.h"
#include "halvek/Exception.h"

#include <exception>
#include <string>

// The carried fault, with the exception's backtrace.
void SetPyFaultFromMethodFault(const Brask::MethodFault::Exception& e);
// A runtime fault "<type name>: <message>", with the exception's backtrace. A Python error that
// is already pending is left as it is.
void SetPyFaultFromException(const Halvek::Exception& e);
// The same for a kernel-control exception (any exception with a standard text), without
// backtrace.
void SetPyFaultFromCtlException(const std::exception& e);

// "<type name>: <message>" with one leading "*" of the type-information name removed.
std::string FormatExceptionFault(const char* typeName, const std::string& message);
// The text of the runtime fault that stands for a platform exception.
std::string DescribeException(const Halvek::Exception& e);
// That runtime fault as a fault object, for a caller that reports it elsewhere than to Python
// (a host-daemon task, say); the text is its message.
Halvek::Ref<Brask::MethodFault> MakeRuntimeFault(const Halvek::Exception& e);
// A runtime fault whose message is the text.
Halvek::Ref<Brask::MethodFault> MakeRuntimeFault(const std::string& text);

#pragma once

#include "pynarwen/PyConvert.h"

namespace PyNarwen {

// The Python objects the bridge made at start; borrowed references owned by the module.
struct BridgeState {
   PyObject* module = nullptr;
   PyObject* dataObjectClass = nullptr;
   PyObject* moRefClass = nullptr;
   PyObject* typedArrayClass = nullptr;
   PyObject* methodFaultClass = nullptr;
   PyObject* faultClasses = nullptr;  // dict: wire name -> class
   PyObject* faultsNamespace = nullptr;
   PyObject* datetimeClass = nullptr;
   PyObject* toMicros = nullptr;    // datetime -> microseconds since the epoch (naive: UTC)
   PyObject* fromMicros = nullptr;  // microseconds since the epoch -> aware datetime
};

// Starts the bridge when needed; null (Python error pending) when it cannot start.
BridgeState* GetBridge();
// Whether the bridge runs in the running interpreter.
bool BridgeStarted();

// The exception class of a registered fault type, made along its parents on first use.
// Borrowed; null with a Python error pending.
PyObject* FaultClassFor(Brask::DataObjectType* type);

// "<type name>: <str(value)>" of a fetched exception; clears an error its own str() raises.
std::string ExceptionText(PyObject* type, PyObject* value);

// isinstance(object, cls); false for a class the bridge lacks. An error the check raises (a
// failing __class__ or __instancecheck__) throws ConversionException with that error pending.
bool IsInstance(PyObject* object, PyObject* cls);

// Raises `exceptionType` with the text and throws ConversionException.
[[noreturn]] void ThrowPyError(PyObject* exceptionType, const std::string& text);

// The whole UTF-8 text of a str. A text that cannot be encoded (a lone surrogate) throws
// ConversionException with its UnicodeEncodeError pending.
std::string Utf8Text(PyObject* str);

// _backtrace_text(frames): the text of the native frames a fault keeps until it is read.
PyObject* BacktraceTextPy(PyObject*, PyObject* frames);

// Python functions of the module, defined beside what they use.
extern PyMethodDef gMoManagerMethods[];
extern PyMethodDef gRequestContextMethods[];

} // namespace PyNarwen

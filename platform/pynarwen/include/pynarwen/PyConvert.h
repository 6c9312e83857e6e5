#pragma once

// Conversion between Python objects and object-model values, for every registered type.
// Call with the interpreter lock held.
//
// Python forms (module "pynarwen"):
//   None                               an absent value
//   bool, int, float, str, bytes       boolean, int (long when outside 32 bits), float, string, binary
//   datetime.datetime                  dateTime (naive values count as UTC)
//   str                                an enumeration value, by its name
//   pynarwen.DataObject(wire, **f)     a data object of the type with that wire name; fields are
//                                      attributes named by wire name, an unset field is None
//   pynarwen.ManagedObjectReference    a managed-object reference (type, value, serverGuid)
//   pynarwen.TypedArray(elem, items)   an array whose element type (wire name, or "string", "int",
//                                      "long", "boolean", "float", "dateTime", "binary") it keeps,
//                                      so that an empty one converts to a typed empty array;
//                                      arrays always convert to Python as TypedArray
//   list / tuple                       an array of the element type of its items (strings when empty)
//   pynarwen fault exceptions          the fault they carry
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "brask/Brask.h"
#include "halvek/Exception.h"
#include "halvek/Optional.h"
#include "halvek/Ref.h"

#include <string>

namespace PyNarwen {

// A Python value that does not convert. The matching Python error (TypeError, ValueError or
// OverflowError) is pending when it is thrown.
class ConversionException : public Halvek::Exception {
public:
   using Exception::Exception;
   Halvek::Exception* CloneException() const override { return new ConversionException(*this); }
   [[noreturn]] void Throw() const override { throw ConversionException(*this); }
};

} // namespace PyNarwen

// New reference; null with a Python error pending when the value cannot be converted.
PyObject* PyObject_FromBraskAny(const Brask::Any* value);

// Throws PyNarwen::ConversionException (Python error pending) for an unconvertible object.
Halvek::Ref<Brask::Any> PyObject_AsBraskAny(PyObject* object);
// Converted to what a field, parameter or result with this record holds.
Halvek::Ref<Brask::Any> PyObject_AsBraskValue(PyObject* object, const Brask::PropertyInfo& record);

// Primitive values; None leaves an Optional unset and is refused for a plain value.
void PyObject_AsBraskPrimitive(PyObject* object, std::string& out);
void PyObject_AsBraskPrimitive(PyObject* object, bool& out);
void PyObject_AsBraskPrimitive(PyObject* object, int& out);
void PyObject_AsBraskPrimitive(PyObject* object, long& out);
void PyObject_AsBraskPrimitive(PyObject* object, float& out);
template <typename T>
void PyObject_AsBraskPrimitive(PyObject* object, Halvek::Optional<T>& out) {
   if (object == Py_None) {
      out.Unset();
      return;
   }
   T value;
   PyObject_AsBraskPrimitive(object, value);
   out = value;
}

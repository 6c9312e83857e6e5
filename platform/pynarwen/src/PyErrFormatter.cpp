/*
 * Turns a Python exception into text such as "ValueError: bad"; Format takes the pending error
 * out, formats it and puts it back, so the caller still finds it pending.
 */
#include "pynarwen/PyErrFormatter.h"

#include "BridgeState.h"

namespace PyNarwen {

std::string ExceptionText(PyObject* type, PyObject* value) {
   std::string text = type != nullptr ? reinterpret_cast<PyTypeObject*>(type)->tp_name : "Exception";
   PyObject* str = value != nullptr ? PyObject_Str(value) : nullptr;
   const char* utf8 = str != nullptr ? PyUnicode_AsUTF8(str) : nullptr;
   text += ": ";
   text += utf8 != nullptr ? utf8 : "";
   // utf8 points into str, so str is released only after the text is copied.
   Py_XDECREF(str);
   // Drops an error raised by str() itself.
   PyErr_Clear();
   return text;
}

std::string PyErrFormatter::Format() {
   if (!PyErr_Occurred()) {
      return std::string();
   }
   PyObject* type = nullptr;
   PyObject* value = nullptr;
   PyObject* traceback = nullptr;
   PyErr_Fetch(&type, &value, &traceback);
   PyErr_NormalizeException(&type, &value, &traceback);
   std::string text = ExceptionText(type, value);
   PyErr_Restore(type, value, traceback);
   return text;
}

} // namespace PyNarwen

/*
 * Holds one request context per thread and offers it to native code and to Python. Setting
 * replaces the thread's reference, and getting returns the held context or a new empty one; the
 * two Python functions convert from and to a dict of str. The slot is thread-local, so it needs no
 * lock, and a context set on one thread is not seen on another.
 */
#include "BridgeState.h"

#include "RequestContextSlot.h"
#include "pynarwen/PyNarwen.h"

namespace PyNarwen {

Halvek::Ref<Brask::RequestContext>& CurrentRequestContext() {
   // Made on a thread's first use and released when that thread ends.
   thread_local Halvek::Ref<Brask::RequestContext> context;
   return context;
}

} // namespace PyNarwen

namespace {

// set_request_context(values, /): the calling thread's request context from a dict of texts, or None.
PyObject* SetRequestContextPy(PyObject*, PyObject* values) {
   if (values == Py_None) {
      PyNarwen_SetRequestContext(nullptr);
      Py_RETURN_NONE;
   }
   if (!PyDict_Check(values)) {
      PyErr_SetString(PyExc_TypeError, "set_request_context() takes a dict of str to str, or None");
      return nullptr;
   }
   // The slot is assigned only after the whole dict has been read, so a bad entry leaves the
   // thread's previous context in place.
   Halvek::Ref<Brask::RequestContext> context = new Brask::RequestContext();
   PyObject* key = nullptr;
   PyObject* value = nullptr;
   Py_ssize_t pos = 0;
   // PyDict_Next lends its references, so the early returns have nothing to release.
   while (PyDict_Next(values, &pos, &key, &value)) {
      if (!PyUnicode_Check(key) || !PyUnicode_Check(value)) {
         PyErr_SetString(PyExc_TypeError, "request context keys and values must be str");
         return nullptr;
      }
      try {
         // Utf8Text leaves its Python error pending, so the handler only has to return null.
         context->SetValue(PyNarwen::Utf8Text(key), PyNarwen::Utf8Text(value));
      } catch (const PyNarwen::ConversionException&) {
         return nullptr;
      }
   }
   PyNarwen_SetRequestContext(context.GetPtr());
   Py_RETURN_NONE;
}

PyObject* GetRequestContextPy(PyObject*, PyObject*) {
   PyObject* dict = PyDict_New();
   if (dict == nullptr) {
      return nullptr;
   }
   for (const auto& entry : PyNarwen_GetRequestContext()->GetValues()) {
      PyObject* key = PyUnicode_FromStringAndSize(entry.first.data(), static_cast<Py_ssize_t>(entry.first.size()));
      PyObject* value =
         PyUnicode_FromStringAndSize(entry.second.data(), static_cast<Py_ssize_t>(entry.second.size()));
      // One exit serves all three failures, and either text may be null in it.
      if (key == nullptr || value == nullptr || PyDict_SetItem(dict, key, value) < 0) {
         Py_XDECREF(key);
         Py_XDECREF(value);
         Py_DECREF(dict);
         return nullptr;
      }
      // PyDict_SetItem takes references of its own, so these are dropped on success too.
      Py_DECREF(key);
      Py_DECREF(value);
   }
   return dict;
}

} // namespace

namespace PyNarwen {
PyMethodDef gRequestContextMethods[] = {
   {"set_request_context", SetRequestContextPy, METH_O,
    "set_request_context(values, /)\n--\n\nMakes a dict of texts (\"operationID\", ...) the calling thread's request "
    "context; None clears it."},
   {"get_request_context", GetRequestContextPy, METH_NOARGS,
    "get_request_context()\n--\n\nThe calling thread's request context as a dict."},
   {nullptr, nullptr, 0, nullptr},
};
} // namespace PyNarwen

// Never null. The empty context given to a thread without one is not stored in the slot, so values
// set on it do not reach later calls.
Halvek::Ref<Brask::RequestContext> PyNarwen_GetRequestContext() {
   Halvek::Ref<Brask::RequestContext> context = PyNarwen::CurrentRequestContext();
   return context ? context : Halvek::Ref<Brask::RequestContext>(new Brask::RequestContext());
}

// The slot takes a reference of its own, so the caller may drop its one; null clears the slot.
void PyNarwen_SetRequestContext(Brask::RequestContext* context) { PyNarwen::CurrentRequestContext() = context; }

#include "InitializerGuard.h"

#include <boost/python/object/class_detail.hpp>
#include <boost/python/raw_function.hpp>

#include <vector>

namespace KivoBrimo {
namespace {

namespace py = boost::python;

// Runs a class's own __init__ only on an instance of that class; otherwise TypeError, in
// Python's words for a slot wrapper given a foreign object, and nothing is written.
class CheckedInit {
 public:
  CheckedInit(py::object cls, py::object init) : cls_(cls), init_(init) {}

  py::object operator()(py::tuple args, py::dict kwargs) const {
    if (py::len(args) > 0) {
      PyObject* self = py::object(args[0]).ptr();
      auto* type = reinterpret_cast<PyTypeObject*>(cls_.ptr());
      // The object's real type: a __class__ that names this class does not give it the storage.
      if (!PyObject_TypeCheck(self, type)) {
        PyErr_Format(PyExc_TypeError, "descriptor '__init__' for '%.100s' objects doesn't apply to a '%.100s' object",
                     type->tp_name, Py_TYPE(self)->tp_name);
        py::throw_error_already_set();
      }
    }
    return init_(*args, **kwargs);
  }

 private:
  py::object cls_;
  py::object init_;
};

}  // namespace

void GuardInitializers(py::object module) {
  PyTypeObject* metatype = py::objects::class_metatype().get();
  py::list values = py::dict(module.attr("__dict__")).values();
  std::vector<py::object> classes;
  for (py::ssize_t i = 0; i < py::len(values); ++i) {
    py::object value = values[i];
    if (PyObject_TypeCheck(value.ptr(), metatype)) classes.push_back(value);
  }
  for (py::object& cls : classes) {
    py::setattr(cls, "__init__", py::raw_function(CheckedInit(cls, cls.attr("__init__"))));
  }
}

}  // namespace KivoBrimo

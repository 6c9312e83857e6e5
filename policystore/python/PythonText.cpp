/*
 * Carries text both ways between Python and the store's byte strings. Boost.Python first asks the
 * convertible test whether an argument is str or bytes, then has the construct step build a
 * PythonText in storage it supplies. Results go back through a UTF-8 decode that turns invalid
 * bytes into surrogate escapes.
 */
#include "PythonText.h"

namespace KivoBrimo {
namespace {

void* TextConvertible(PyObject* object) {
  return (PyUnicode_Check(object) || PyBytes_Check(object)) ? object : nullptr;
}

void TextConstruct(PyObject* object, boost::python::converter::rvalue_from_python_stage1_data* data) {
  boost::python::handle<> encoded;
  if (PyUnicode_Check(object)) {
    encoded = boost::python::handle<>(PyUnicode_AsEncodedString(object, "utf-8", "surrogateescape"));
  } else {
    encoded = boost::python::handle<>(boost::python::borrowed(object));
  }
  char* buffer = nullptr;
  Py_ssize_t length = 0;
  // Taking the length along with the pointer keeps zero bytes inside a body.
  if (PyBytes_AsStringAndSize(encoded.get(), &buffer, &length) != 0) boost::python::throw_error_already_set();
  void* storage = reinterpret_cast<boost::python::converter::rvalue_from_python_storage<PythonText>*>(data)->storage.bytes;
  new (storage) PythonText{std::string(buffer, static_cast<size_t>(length))};
  // Set only after construction: Boost.Python destroys the object when this points at its storage.
  data->convertible = storage;
}

}  // namespace

void RegisterPythonTextConversion() {
  boost::python::converter::registry::push_back(&TextConvertible, &TextConstruct,
                                                boost::python::type_id<PythonText>());
}

boost::python::object TextToPython(const std::string& bytes) {
  PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  return boost::python::object(boost::python::handle<>(text));
}

}  // namespace KivoBrimo

// Python control of the simulated host: the settings and the event journal of platform/sim.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "sim/SimHost.h"

namespace {

// The value may be any Python object, since its str() form is what gets stored: 3 becomes "3", but
// True becomes "True", which Sim::GetIntSetting answers with its fallback.
PyObject* SetSetting(PyObject*, PyObject* args) {
  const char* key;
  PyObject* value;
  if (!PyArg_ParseTuple(args, "sO:set_setting", &key, &value)) return nullptr;
  PyObject* text = PyObject_Str(value);
  if (!text) return nullptr;
  const char* utf8 = PyUnicode_AsUTF8(text);
  if (!utf8) {
    Py_DECREF(text);
    return nullptr;
  }
  // The UTF-8 buffer belongs to the str object, so that object is released only after this call
  // has used it.
  Sim::SetSetting(key, utf8);
  Py_DECREF(text);
  Py_RETURN_NONE;
}

// HasSetting is asked first because an empty text is a real value: a key set to "" returns "", and
// only a missing key returns the default.
PyObject* GetSetting(PyObject*, PyObject* args) {
  const char* key;
  PyObject* fallback = Py_None;
  if (!PyArg_ParseTuple(args, "s|O:get_setting", &key, &fallback)) return nullptr;
  if (!Sim::HasSetting(key)) {
    // The default is borrowed from the argument tuple or is None, so the caller needs a reference
    // of its own.
    Py_INCREF(fallback);
    return fallback;
  }
  std::string value = Sim::GetSetting(key);
  return PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()));
}

PyObject* EraseSetting(PyObject*, PyObject* args) {
  const char* key;
  if (!PyArg_ParseTuple(args, "s:erase_setting", &key)) return nullptr;
  Sim::EraseSetting(key);
  Py_RETURN_NONE;
}

PyObject* ClearSettings(PyObject*, PyObject*) {
  Sim::ClearSettings();
  Py_RETURN_NONE;
}

PyObject* ScratchDir(PyObject*, PyObject*) {
  // Sim::ScratchDir throws when the folder cannot be made, and a C++ exception must not unwind
  // through the interpreter's C frames.
  try {
    std::string dir = Sim::ScratchDir();
    return PyUnicode_FromString(dir.c_str());
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    return nullptr;
  }
}

PyObject* Events(PyObject*, PyObject* args) {
  const char* channel = "";
  if (!PyArg_ParseTuple(args, "|s:events", &channel)) return nullptr;
  std::vector<Sim::Event> events = Sim::Events(channel);
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(events.size()));
  if (!list) return nullptr;
  for (size_t i = 0; i < events.size(); ++i) {
    // Passing explicit lengths keeps texts with embedded zero bytes whole; with PY_SSIZE_T_CLEAN
    // defined, each "#" reads a Py_ssize_t, hence the casts.
    PyObject* item = Py_BuildValue("(s#s#)", events[i].channel.data(), static_cast<Py_ssize_t>(events[i].channel.size()),
                                   events[i].text.data(), static_cast<Py_ssize_t>(events[i].text.size()));
    if (!item) {
      Py_DECREF(list);
      return nullptr;
    }
    // The list takes over the reference to the item, so nothing is released here.
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

PyObject* ClearEvents(PyObject*, PyObject*) {
  Sim::ClearEvents();
  Py_RETURN_NONE;
}

PyMethodDef kMethods[] = {
    {"set_setting", SetSetting, METH_VARARGS, "set_setting(key, value, /)\n--\n\nSet a setting of the simulated host."},
    {"get_setting", GetSetting, METH_VARARGS, "get_setting(key, default=None, /)\n--\n\nRead a setting."},
    {"erase_setting", EraseSetting, METH_VARARGS, "erase_setting(key, /)\n--\n\nRemove a setting."},
    {"clear_settings", ClearSettings, METH_NOARGS, "clear_settings()\n--\n\nRemove every setting."},
    {"scratch_dir", ScratchDir, METH_NOARGS, "scratch_dir()\n--\n\nThe scratch folder of the simulated host."},
    {"events", Events, METH_VARARGS, "events(channel='', /)\n--\n\nWhat the stand-ins reported, as (channel, text)."},
    {"clear_events", ClearEvents, METH_NOARGS, "clear_events()\n--\n\nForget what the stand-ins reported."},
    {nullptr, nullptr, 0, nullptr}};

// The -1 says that the module keeps global state: settings and journal belong to the process, not
// to a module object.
PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "quarnsim", "Control of the simulated host.", -1, kMethods,
                       nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_quarnsim() { return PyModule_Create(&kModule); }

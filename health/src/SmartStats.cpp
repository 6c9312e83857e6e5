// SMART health parameters of disk devices, read through the Smeld library.
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "HealthModule.h"
#include "halvek/ForkedChild.h"
#include "pynarwen/ModuleCall.h"
#include "smeld/smart.h"

namespace QuarnHealth {

namespace {

const char* const kParameterNames[SMART_PARAM_COUNT] = {
    "smarthealthstatus",      "smartmediawearoutindicator", "smartwriteerrorcount",   "smartreaderrorcount",
    "smartpoweronhours",      "smartpowercyclecount",       "smartreallocatedsectorct", "smartrawreaderrorrate",
    "smartdrivetemperature",  "smartdriveratedmaxtemperature", "smartwritesectorstotct", "smartreadsectorstotct",
    "smartinitialbadblockcount", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

const char kCannotOpen[] = "CANNOT open device";
const char kReadError[] = "GET SMART parameters error";

struct Device {
  PyObject* key;  // borrowed from the snapshot of the caller's list
  std::string name;
};

// Slots are 64-bit and keep every bit.
PyObject* SlotValue(uint64_t slot) { return PyLong_FromLongLong(static_cast<long long>(slot)); }

PyObject* ParameterDict(size_t index, const smart_param_t& param) {
  PyObject* dict = PyDict_New();
  if (!dict) return nullptr;
  PyObject* name = Py_None;
  if (kParameterNames[index]) {
    name = PyUnicode_FromString(kParameterNames[index]);
  } else {
    Py_INCREF(name);
  }
  bool ok = SetItem(dict, "Parameter", name);
  if (ok && (param.valid & SMART_VALUE_VALID)) ok = SetItem(dict, "Value", SlotValue(param.value));
  if (ok && (param.valid & SMART_THRESHOLD_VALID)) ok = SetItem(dict, "Threshold", SlotValue(param.threshold));
  if (ok && (param.valid & SMART_WORST_VALID)) ok = SetItem(dict, "Worst", SlotValue(param.worst));
  if (!ok) {
    Py_DECREF(dict);
    return nullptr;
  }
  return dict;
}

PyObject* BundleList(const smart_param_bundle_t& bundle) {
  PyObject* list = PyList_New(SMART_PARAM_COUNT);
  if (!list) return nullptr;
  for (size_t i = 0; i < SMART_PARAM_COUNT; ++i) {
    PyObject* item = ParameterDict(i, bundle.params[i]);
    if (!item) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

// Device names as UTF-8, checked before the library is touched.
bool CollectDevices(PyObject* snapshot, std::vector<Device>& devices) {
  Py_ssize_t count = PyList_GET_SIZE(snapshot);
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyList_GET_ITEM(snapshot, i);
    if (!PyUnicode_Check(item)) {
      PyErr_Format(PyExc_TypeError, "a disk name must be a string, not %.200s", Py_TYPE(item)->tp_name);
      return false;
    }
    Py_ssize_t length = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(item, &length);
    if (!utf8) return false;
    if (std::strlen(utf8) != static_cast<size_t>(length)) {
      PyErr_SetString(PyExc_ValueError, "a disk name must not contain a null character");
      return false;
    }
    devices.push_back({item, std::string(utf8, static_cast<size_t>(length))});
  }
  return true;
}

// The device's value in the result: its parameter list or an error text.
PyObject* ReadDevice(const Device& device) {
  smart_param_bundle_t bundle;
  std::memset(&bundle, 0, sizeof bundle);
  int opened, read = -1;
  Py_BEGIN_ALLOW_THREADS
  smart_handle_t handle = nullptr;
  opened = smart_open(device.name.c_str(), &handle);
  if (opened == SMART_OK) {
    read = smart_get_param_bundle(handle, &bundle);
    smart_close(handle);
  }
  Py_END_ALLOW_THREADS
  if (opened != SMART_OK) return PyUnicode_FromString(kCannotOpen);
  if (read != SMART_OK) return PyUnicode_FromString(kReadError);
  return BundleList(bundle);
}

// The library is process-wide: one call's cleanup would free the handles of another call still
// reading. The span from init to cleanup is held by one call at a time. The mutex is only ever
// taken with the interpreter lock released, as the span takes that lock back for each device.
std::mutex& LibrarySpanMutex() {
  static std::mutex* mutex = new std::mutex;  // callers may still read during exit
  return *mutex;
}

PyObject* ReadDevices(const std::vector<Device>& devices) {
  PyObject* result = PyDict_New();
  if (!result) return nullptr;
  std::unique_lock<std::mutex> span(LibrarySpanMutex(), std::defer_lock);
  Py_BEGIN_ALLOW_THREADS
  span.lock();
  smart_init();
  Py_END_ALLOW_THREADS
  for (const Device& device : devices) {
    // A key's own Python code may have forked: a child that cannot use the module reads no more.
    if (Halvek::System::InheritedOtherThreads()) {
      PyNarwen::RaiseForkedChildRefusal();
      Py_CLEAR(result);
      break;
    }
    PyObject* value = ReadDevice(device);
    if (!value || PyDict_SetItem(result, device.key, value) != 0) {
      Py_XDECREF(value);
      Py_CLEAR(result);
      break;
    }
    Py_DECREF(value);
  }
  Py_BEGIN_ALLOW_THREADS
  smart_cleanup();
  span.unlock();
  Py_END_ALLOW_THREADS
  return result;
}

}  // namespace

PyObject* GetSmartStats(PyObject*, PyObject* args) {
  PyObject* list = nullptr;
  if (!PyArg_ParseTuple(args, "O!", &PyList_Type, &list)) {
    PyErr_Clear();
    PyErr_SetString(PyExc_RuntimeError, "Unable to parse input disks name list");
    return nullptr;
  }
  if (PyList_GET_SIZE(list) == 0) {
    PyErr_SetString(PyExc_RuntimeError, "The input disks name list is empty");
    return nullptr;
  }
  // A copy: the caller's list may change while the lock is released around the library.
  PyObject* snapshot = PyList_GetSlice(list, 0, PyList_GET_SIZE(list));
  if (!snapshot) return nullptr;
  PyObject* result = nullptr;
  try {
    std::vector<Device> devices;
    if (CollectDevices(snapshot, devices)) result = ReadDevices(devices);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  }
  Py_DECREF(snapshot);
  return result;
}

}  // namespace QuarnHealth

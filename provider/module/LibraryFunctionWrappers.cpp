// Module functions that answer straight from the kernel-control library or its plug-in.
#include "ApiWrappers.h"

#include "WrapperFrame.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnPlugin.h"
#include "ulkctl/QuarnUtil.h"

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

using Pellux::Lib::Quarn::QuarnCtlException;

// Runs `work` without the interpreter lock; an exception of type Caught comes back as a Python
// error of `pythonType` with `prefix` and the exception's text, any other as the frame maps it.
template <typename Caught, typename Work>
bool RunMapping(const char* wrapperName, PyObject* pythonType, const char* prefix, Work&& work) {
   // The failure travels out of the work as plain C++ data, because a Python error may be set only
   // with the interpreter lock held, and the work runs without it.
   std::string failure;
   bool failed = false;
   WrapperFrame frame(wrapperName, FrameOptions());
   const bool ran = frame.Call([] {},
                               [&] {
                                  try {
                                     work();
                                  } catch (const Caught& e) {
                                     // The text is copied because what() points into the
                                     // exception, which is gone once the handler ends.
                                     failure = std::string(prefix) + e.what();
                                     failed = true;
                                  }
                               });
   // Two outcomes are kept apart: an exception of type Caught leaves `ran` true and `failed` set,
   // and its error is raised here; when `ran` is false the frame has dealt with the failure and
   // its error must not be overwritten.
   if (ran && failed) {
      PyErr_SetString(pythonType, failure.c_str());
      return false;
   }
   return ran;
}

// Standard exceptions, platform ones included.
template <typename Work>
bool RunRaisingValueError(const char* wrapperName, Work&& work) {
   return RunMapping<std::exception>(wrapperName, PyExc_ValueError, "", work);
}

constexpr std::uint32_t kLargeScaleClusterSize = 64;
constexpr std::uint32_t kClusterSize = 32;

} // namespace

PyObject* PyGetConfigGeneration(PyObject*, PyObject*) {
   // These defaults are also the answer when the provider yields no generation: the caller then
   // gets a dict with an empty mrdUuid and two zeros, not None or an error.
   std::string mrdUuid;
   std::uint64_t genNum = 0;
   std::uint64_t genTime = 0;
   const bool read = RunMapping<std::exception>("PyGetConfigGeneration", PyExc_RuntimeError, "", [&] {
      Halvek::Ref<Ostra::Cluster::QuarnConfigGeneration> generation;
      quarnSystemProvider->GetConfigGeneration(generation);
      // The fields are copied into plain locals so that the Python objects can be built later,
      // when the interpreter lock is held again.
      if (generation) {
         mrdUuid = generation->mrdUuid;
         genNum = static_cast<std::uint64_t>(generation->genNum);
         genTime = static_cast<std::uint64_t>(generation->genTime);
      }
   });
   if (!read) {
      return nullptr;
   }
   PyObject* dict = PyDict_New();
   if (dict == nullptr) {
      PyErr_Clear();
      PyErr_SetString(PyExc_RuntimeError, "PyDict_New result failed!");
      return nullptr;
   }
   // All three values are created up front and any may be null on allocation failure; the loop
   // checks each one and releases it.
   const std::pair<const char*, PyObject*> items[] = {
      {"mrdUuid", PyUnicode_FromString(mrdUuid.c_str())},
      {"genNum", PyLong_FromUnsignedLongLong(genNum)},
      {"genTime", PyLong_FromUnsignedLongLong(genTime)},
   };
   bool set = true;
   for (const auto& item : items) {
      // Once one step fails, the short circuit skips further insertions, but the loop still runs
      // on to release the remaining values. PyDict_SetItemString takes its own reference, so the
      // local one is dropped on success too.
      set = set && item.second != nullptr && PyDict_SetItemString(dict, item.first, item.second) == 0;
      Py_XDECREF(item.second);
   }
   if (!set) {
      PyErr_Clear();
      PyErr_SetString(PyExc_RuntimeError, "PyDict_SetItemString failed!");
      PyDict_Clear(dict);
      Py_DECREF(dict);
      return nullptr;
   }
   return dict;
}

PyObject* PyGetQuarnMaxClusterSize(PyObject*, PyObject*) {
   std::uint32_t size = 0;
   const bool asked = RunMapping<QuarnCtlException>(
      "PyGetQuarnMaxClusterSize", PyExc_RuntimeError, "Failed to get max cluster size:", [&] {
         // With a cluster enabled the library's limit is returned. Without one the answer depends
         // on large-scale support: 64 if it is enabled, otherwise 32.
         if (quarnSystemProvider->IsQuarnClusterEnabled()) {
            size = static_cast<std::uint32_t>(UlkCtl::Quarn::QuarnUtil::GetQuarnMaxClusterSize());
         } else {
            size = quarnSystemProvider->IsLargeScaleClusterSupportEnabled() ? kLargeScaleClusterSize : kClusterSize;
         }
      });
   if (!asked) {
      return nullptr;
   }
   return PyLong_FromUnsignedLong(size);
}

PyObject* PyGetQuarnDatastoreCapacity(PyObject*, PyObject*) {
   UlkCtl::Quarn::QuarnCapacityFigures figures;
   bool failed = false;
   WrapperFrame frame("PyGetQuarnDatastoreCapacity", FrameOptions());
   const bool ran = frame.Call([] {},
                               [&] {
                                  // Caught here and not through RunMapping so that the detail goes
                                  // to the log while Python gets a fixed message.
                                  try {
                                     UlkCtl::Quarn::QuarnUtil::GetCapacityFromNORVEX(QUARNUUID{}, figures);
                                  } catch (const QuarnCtlException& e) {
                                     quarnSystemLogger->Log(Halvek::Service::kLogWarning,
                                                            "While checking datastore capacity got exception: %1",
                                                            e.GetMessage());
                                     failed = true;
                                  }
                               });
   if (!ran) {
      return nullptr;
   }
   if (failed) {
      PyErr_SetString(PyExc_RuntimeError, "Unable to check datastore capacity");
      return nullptr;
   }
   // "K" reads an unsigned long long from the variable arguments, where no conversion to the
   // expected type takes place, so the casts must stay. The tuple's order is total, then free.
   PyObject* pair = Py_BuildValue("(KK)", static_cast<unsigned long long>(figures.total),
                                  static_cast<unsigned long long>(figures.free));
   if (pair == nullptr) {
      PyErr_Clear();
      PyErr_SetString(PyExc_RuntimeError, "Failed to allocate memory for python tuple");
   }
   return pair;
}

PyObject* PyLoadSKAFConfig(PyObject*, PyObject*) {
   bool enabled = false;
   if (!RunRaisingValueError("PyLoadSKAFConfig",
                             [&] { enabled = Pellux::QuarnPluginFactory::GetQuarnPlugin()->GetSkafEnabled(); })) {
      return nullptr;
   }
   return PyBool_FromLong(enabled ? 1 : 0);
}

PyObject* PySaveSKAFConfig(PyObject*, PyObject* args) {
   // The "i" format needs a C int, and Python's True and False are accepted as 1 and 0. Any
   // nonzero value enables, so 2 acts like 1.
   int enabled = 0;
   if (!PyArg_ParseTuple(args, "i:SaveSKAFConfig", &enabled)) {
      // Replaces whatever the parser raised, such as a TypeError or OverflowError, so callers see
      // a RuntimeError for any bad argument.
      PyErr_Clear();
      PyErr_SetString(PyExc_RuntimeError, "Unable to parse enabled");
      return nullptr;
   }
   if (!RunRaisingValueError("PySaveSKAFConfig",
                             [&] { Pellux::QuarnPluginFactory::GetQuarnPlugin()->SetSkafEnabled(enabled != 0); })) {
      return nullptr;
   }
   Py_RETURN_NONE;
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

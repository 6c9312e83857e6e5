// Module functions that answer straight from the kernel-control library or its plug-in.
#include "ApiWrappers.h"

#include "WrapperFrame.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnPlugin.h"
#include "ulkctl/QuarnUtil.h"

#include <exception>
#include <string>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

using Pellux::Lib::Quarn::QuarnCtlException;

// Runs `work` without the interpreter lock; a standard exception (platform ones included)
// comes back as a ValueError with its text.
template <typename Work>
bool RunRaisingValueError(const char* wrapperName, Work&& work) {
   std::string failure;
   bool failed = false;
   WrapperFrame frame(wrapperName, FrameOptions());
   const bool ran = frame.Call([] {},
                               [&] {
                                  try {
                                     work();
                                  } catch (const std::exception& e) {
                                     failure = e.what();
                                     failed = true;
                                  }
                               });
   if (ran && failed) {
      PyErr_SetString(PyExc_ValueError, failure.c_str());
      return false;
   }
   return ran;
}

} // namespace

PyObject* PyGetQuarnDatastoreCapacity(PyObject*, PyObject*) {
   UlkCtl::Quarn::QuarnCapacityFigures figures;
   bool failed = false;
   WrapperFrame frame("PyGetQuarnDatastoreCapacity", FrameOptions());
   const bool ran = frame.Call([] {},
                               [&] {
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
   int enabled = 0;
   if (!PyArg_ParseTuple(args, "i", &enabled)) {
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

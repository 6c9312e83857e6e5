// Policies turned into expression strings or policy filters by the policy-filter library,
// which is loaded by path on first use.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "HealthModule.h"

#ifndef QUARN_BRIMO_LIBRARY_PATH
#define QUARN_BRIMO_LIBRARY_PATH "/lib64/libquarnbrimo.so"
#endif

namespace QuarnHealth {

namespace {

using Conversion = int (*)(const char* policy, uint32_t policyLength, char** result, uint32_t* resultLength);

const char kLibraryPath[] = QUARN_BRIMO_LIBRARY_PATH;

// Process-wide; every use runs with the interpreter lock held.
void* libraryHandle = nullptr;

}  // namespace

PyObject* BrimoToQuarnExpressionString(PyObject*, PyObject* args) {
  const char* policy = nullptr;
  PyObject* flag = Py_False;
  if (!PyArg_ParseTuple(args, "s|O", &policy, &flag)) return nullptr;
  size_t policyLength = std::strlen(policy);
  if (policyLength > UINT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "the policy text is too long for the policy-filter library");
    return nullptr;
  }
  if (!libraryHandle) {
    libraryHandle = dlopen(kLibraryPath, RTLD_LAZY | RTLD_DEEPBIND);
    if (!libraryHandle) {
      const char* why = dlerror();
      PyErr_Format(PyExc_RuntimeError, "Cannot load the policy-filter library %s: %s", kLibraryPath, why ? why : "");
      return nullptr;
    }
  }
  // Identity, not truth: only False itself asks for the expression string.
  const char* entryName = flag == Py_False ? "QUARN_BRIMOToQuarnExpressionString" : "QUARN_BRIMOToQuarnPolicyFilter";
  dlerror();
  void* entry = dlsym(libraryHandle, entryName);
  if (dlerror() != nullptr || !entry) {
    dlclose(libraryHandle);
    libraryHandle = nullptr;
    PyErr_Format(PyExc_RuntimeError, "The policy-filter library %s has no entry point %s", kLibraryPath, entryName);
    return nullptr;
  }
  char* result = nullptr;
  uint32_t resultLength = 0;
  int status = reinterpret_cast<Conversion>(entry)(policy, static_cast<uint32_t>(policyLength), &result, &resultLength);
  if (status != 0 || !result) {
    std::free(result);
    PyErr_Format(PyExc_RuntimeError, "The policy-filter library could not convert the policy (status %d)", status);
    return nullptr;
  }
  // The length the library reports is the text's; it need not end at the first NUL.
  PyObject* text = PyUnicode_FromStringAndSize(result, static_cast<Py_ssize_t>(resultLength));
  std::free(result);
  return text;
}

}  // namespace QuarnHealth

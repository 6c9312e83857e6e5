// The module's functions in table order, each entering through the dispatcher.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

// Ends with the all-zero row.
extern PyMethodDef gProviderMethods[];

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

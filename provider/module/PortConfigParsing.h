// The "port" entries of Update's options dictionary as the interface records the provider
// applies. Runs with the interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "QuarnNicConfig.h"

#include <memory>
#include <vector>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

using PortConfigList = std::vector<std::shared_ptr<Quarnsvc::QuarnNicConfig>>;

// Fills `ports` and `hasPortConfig` from the dictionary. False, with the Python error pending,
// when an entry's value cannot be converted or "port" is not a list: a half-converted entry
// would replace the configured interfaces with wrong ones.
bool ParsePortConfig(PyObject* options, PortConfigList& ports, bool& hasPortConfig);

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

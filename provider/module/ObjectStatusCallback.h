// The native hook the object-state monitor calls after each publish: it calls the Python
// object that SetObjStatusCallback registered.
#pragma once

#include "QuarnObjectStateMonitor.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

// Takes the interpreter lock for the call; never enters the interpreter once the module is
// going down or the interpreter is finalizing.
void InvokeObjStatusCallback(QuarnObjectStateMonitor::ChangeList* changes);

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

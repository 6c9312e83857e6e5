/*
 * Gates each call before its wrapper runs: first the forked-child refusal, then admission and the
 * going-down flag. A refused call returns null with an error raised and is never counted as in
 * progress. Accounting is separate, done by the counted wrappers themselves, and feeds the
 * counters that the shared secret function dumps.
 */
#include "Dispatcher.h"

#include "ModuleState.h"
#include "brask/Brask.h"
#include "pynarwen/ModuleCall.h"
#include "pynarwen/OpIdOnStack.h"
#include "pynarwen/PyNarwen.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

const char* const kGoingDownReason = "TOLV is going down";

namespace {

void RaiseGoingDown(const char* name) {
   Halvek::Ref<Brask::Fault::SystemError> fault = new Brask::Fault::SystemError();
   fault->reason = kGoingDownReason;
   PyNarwen_SetFault(fault.GetPtr(), nullptr, kGoingDownReason);
   quarnSystemLogger->Log(4, "Return error for API %1, TOLV is going down!", name);
}

} // namespace

PyObject* DispatchApiCall(const char* name, ApiWrapper wrapper, PyObject* module, PyObject* args) {
   const std::string opId = PyNarwen_GetRequestContext()->GetValue("operationID");
   PyNarwen::OpIdOnStack opIdScope("", opId);
   // Lives until the function returns, so it spans the whole wrapper call.
   PyNarwen::ModuleCall call;
   if (call.RefusedInForkedChild()) {
      call.RaiseRefusal();  // before anything of the provider runs; the two above are the thread's own
      return nullptr;
   }
   if (!call.Admitted() || goingDown.load()) {
      RaiseGoingDown(name);
      return nullptr;
   }
   inProgressOps.fetch_add(1);
   PyObject* result = wrapper(module, args);
   inProgressOps.fetch_sub(1);
   return result;
}

void AccountApiCall(const char* wrapperName, int slot, bool countedWhileQuarnDisabled) {
   if (countedWhileQuarnDisabled && !quarnEnabled.load()) {
      // Held to the end of this block, covering both the count and its log line.
      Halvek::System::AutoLock<Halvek::System::Mutex> guard(idleMonitorLock.GetPtr());
      const std::int32_t before = calledApisWithoutQuarn.fetch_add(1);
      quarnSystemLogger->Log(6, "%1 is called %2 times without QUARN enabled", wrapperName, before);
   }
   const std::int32_t before = apiCallCounters[slot].fetch_add(1);
   // The test uses the count before this call, so previous counts 0, 10 and 20 log the 1st, 11th
   // and 21st calls.
   if (before % 10 == 0) {
      quarnSystemLogger->Log(6, "%1 is called %2 times", wrapperName, before);
   }
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

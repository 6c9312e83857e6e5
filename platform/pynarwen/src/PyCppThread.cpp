#include "pynarwen/PyCppThread.h"

#include "RequestContextSlot.h"

#include "brask/Generated.h"
#include "pynarwen/InterpreterLock.h"
#include "pynarwen/PyConvert.h"
#include "pynarwen/PyNarwen.h"

namespace PyNarwen {
namespace PyCppThread {

namespace {

// The finalizing interpreter would end any other thread at once, reading state it may have freed.
int TakeInterpreterLock() {
   if (!MayTakeInterpreterLock()) {
      Brask::ThrowSystemError("The interpreter is shutting down");
   }
   return static_cast<int>(PyGILState_Ensure());
}

} // namespace

ScopedRequest::ScopedRequest(Brask::RequestContext* context)
   : _gilState(TakeInterpreterLock()), _previous(CurrentRequestContext()),
     _opId(new OpIdOnStack("", context != nullptr ? context->GetValue("operationID") : std::string())) {
   PyNarwen_SetRequestContext(context);
}

ScopedRequest::~ScopedRequest() {
   PyNarwen_SetRequestContext(_previous.GetPtr());
   _opId.reset();
   // Held since the constructor unless the finalizing interpreter is ending this thread, which is
   // what unwinds it here.
   if (HoldsInterpreterLock()) {
      PyGILState_Release(static_cast<PyGILState_STATE>(_gilState));
   }
}

} // namespace PyCppThread
} // namespace PyNarwen

#include "pynarwen/PyCppThread.h"

#include "RequestContextSlot.h"

#include "pynarwen/PyConvert.h"
#include "pynarwen/PyNarwen.h"

namespace PyNarwen {
namespace PyCppThread {

ScopedRequest::ScopedRequest(Brask::RequestContext* context)
   : _gilState(static_cast<int>(PyGILState_Ensure())), _previous(CurrentRequestContext()),
     _opId(new OpIdOnStack("", context != nullptr ? context->GetValue("operationID") : std::string())) {
   PyNarwen_SetRequestContext(context);
}

ScopedRequest::~ScopedRequest() {
   PyNarwen_SetRequestContext(_previous.GetPtr());
   _opId.reset();
   PyGILState_Release(static_cast<PyGILState_STATE>(_gilState));
}

} // namespace PyCppThread
} // namespace PyNarwen

#pragma once

#include "brask/ManagedObject.h"
#include "halvek/Ref.h"
#include "pynarwen/OpIdOnStack.h"

#include <memory>

namespace PyNarwen {
namespace PyCppThread {

// Serves one request on a native thread: takes the interpreter lock, makes `context` the thread's
// request context and its "operationID" the operation id, and undoes all three when it closes.
class ScopedRequest {
public:
   explicit ScopedRequest(Brask::RequestContext* context);
   ~ScopedRequest();
   ScopedRequest(const ScopedRequest&) = delete;
   ScopedRequest& operator=(const ScopedRequest&) = delete;

private:
   int _gilState;
   Halvek::Ref<Brask::RequestContext> _previous;
   std::unique_ptr<OpIdOnStack> _opId;
};

} // namespace PyCppThread
} // namespace PyNarwen

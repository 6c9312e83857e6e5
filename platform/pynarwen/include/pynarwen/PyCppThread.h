#pragma once

#include "brask/ManagedObject.h"
#include "halvek/Ref.h"
#include "pynarwen/OpIdOnStack.h"

#include <memory>

namespace PyNarwen {
namespace PyCppThread {

// Serves one request on a native thread: takes the interpreter lock, makes `context` the thread's
// request context and its "operationID" the operation id, and undoes all three when it closes.
// On a thread that the finalizing interpreter would end it throws the SystemError fault instead of
// taking the lock, and a request that the finalizing interpreter ends releases no lock.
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

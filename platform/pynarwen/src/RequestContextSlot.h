#pragma once

#include "brask/ManagedObject.h"
#include "halvek/Ref.h"

namespace PyNarwen {

// The calling thread's request context as it is set: null when the thread serves no request.
Halvek::Ref<Brask::RequestContext>& CurrentRequestContext();

} // namespace PyNarwen

// Serves "QuarnCancelTask" of the task tracker "ha-quarn-task-tracker" natively: the module
// cancels the host management daemon's task itself and Python never sees the call.
#pragma once

#include "brask/ManagedObject.h"
#include "halvek/Ref.h"

#include <vector>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

extern const char* const kTaskTrackerMoId;

// The bridge's interceptor signature; true = handled, `result` stays empty. A first argument
// that is not a managed-object reference, or a stub that is not a task, throws the type mismatch.
bool CancelTaskInterceptor(Brask::MoRef* target, Brask::ManagedMethod* method,
                           std::vector<Halvek::Ref<Brask::Any>>& args, Halvek::Ref<Brask::Any>& result);

// Registers the interceptor with the bridge; throws when the tracker type lacks the method.
void RegisterCancelTaskInterceptor();

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

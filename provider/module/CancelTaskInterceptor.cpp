/*
 * Cancels a task of the host management daemon natively when the tracker's cancel method is
 * called. Registration ties the interceptor to the tracker id and the method, so it must run
 * before such calls can arrive here. A call then goes from an untyped argument to a checked
 * reference, to a resolved type, to a typed stub on the shared connection.
 */
#include "CancelTaskInterceptor.h"

#include "ModuleState.h"
#include "MoskConnection.h"
#include "brask/Brask.h"
#include "halvek/Exception.h"
#include "ostra/host-storage.h"
#include "pynarwen/PyMoManager.h"
#include "quarnmgmt-types/host/host.h"

#include <typeinfo>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

const char* const kTaskTrackerMoId = "ha-quarn-task-tracker";

bool CancelTaskInterceptor(Brask::MoRef*, Brask::ManagedMethod*, std::vector<Halvek::Ref<Brask::Any>>& args,
                           Halvek::Ref<Brask::Any>&) {
   // Without a task there is nothing to make a stub for; the caller gets a clear fault.
   if (args.empty() || !args[0]) {
      Brask::ThrowInvalidArgument("task");
   }
   // The pointer form of the cast gives null instead of throwing, so the fault below can name the
   // actual type.
   Brask::MoRef* taskRef = dynamic_cast<Brask::MoRef*>(args[0].GetPtr());
   if (taskRef == nullptr) {
      Halvek::ThrowTypeMismatchException(typeid(Brask::MoRef), typeid(*args[0]));
   }
   Brask::Type* type = Brask::FindType(taskRef->GetTypeName());
   // An unknown type name and a type of another kind both end as null here, and the static cast
   // runs only once the kind is confirmed.
   Brask::ManagedObjectType* moType =
      type != nullptr && type->GetKind() == Brask::KIND_MANAGED_OBJECT ? static_cast<Brask::ManagedObjectType*>(type)
                                                                      : nullptr;
   if (moType == nullptr) {
      Halvek::ThrowTypeMismatchException("ostra.Task", taskRef->GetTypeName());
   }
   QuarnMgmt::MoskConnection* connection = QuarnMgmt::MoskConnection::GetInstance();
   Halvek::Ref<Ostra::Task> task = connection->MakeStub<Ostra::Task>(moType, taskRef->GetId());
   task->CancelTask();
   quarnSystemLogger->Log(6, "task %1 canceled.", taskRef->GetId());
   return true;
}

void RegisterCancelTaskInterceptor() {
   Brask::ManagedMethod* method =
      Brask::GetMoType<Ostra::Host::QuarnTaskTracker>()->FindMethodByWsdlName("QuarnCancelTask");
   PyNarwen::PyMoManager::Instance()->RegisterInterceptor(kTaskTrackerMoId, method, CancelTaskInterceptor);
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

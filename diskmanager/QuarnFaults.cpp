/*
 * Translates kernel-control exceptions into management-API faults, and builds, merges and raises
 * such faults. The mapping goes by the exception's dynamic type, while merging works on the
 * message lists that the builders fill. Results are handed over in Halvek::Ref holders, and
 * ThrowFault turns a finished fault into a C++ exception.
 */
#include "QuarnFaults.h"

namespace Quarnsvc {

using namespace Pellux::Lib::Quarn;

void MapQuarnCtlException(const QuarnCtlException& exception, Halvek::Ref<Brask::MethodFault>& fault) {
   // These two types are told apart first because they name a disk, which becomes the fault's
   // device; the branches further down have only the exception's message to pass on.
   if (auto* e = dynamic_cast<const QuarnExceptionHasPartition*>(&exception)) {
      fault = MakeDiskFault<Ostra::Fault::DiskHasPartitions>(e->GetDiskName());
   } else if (auto* e = dynamic_cast<const QuarnExceptionLastRemainingHDD*>(&exception)) {
      fault = MakeDiskFault<Ostra::Fault::DiskIsLastRemainingNonSSD>(e->GetDiskName());
   } else if (dynamic_cast<const QuarnExceptionRescanError*>(&exception) != nullptr ||
              dynamic_cast<const QuarnExceptionRemoveMappingAutoModeEnabled*>(&exception) != nullptr ||
              dynamic_cast<const QuarnExceptionRemoveDiskAutoModeEnabled*>(&exception) != nullptr) {
      fault = MakeDiskFault<Ostra::Fault::QuarnDiskFault>(exception.GetMessage());
   } else {
      // The fallback for other exception types, so that `fault` is replaced on every path.
      Halvek::Ref<Brask::Fault::SystemError> error = new Brask::Fault::SystemError();
      error->reason = exception.GetMessage();
      fault = error;
   }
}

void AccumulateFault(Brask::MethodFault* fault, Halvek::Ref<Brask::MethodFault>& accumulated) {
   if (!accumulated) {
      accumulated = fault;
      return;
   }
   Halvek::Ref<Ostra::Fault::QuarnFault> folded = new Ostra::Fault::QuarnFault();
   // The list is cloned before more is appended, so the first fault keeps its own messages
   // unchanged for whoever still holds it.
   if (accumulated->faultMessage) {
      folded->faultMessage = static_cast<Brask::DataArray<Brask::LocalizableMessage>*>(accumulated->faultMessage->_Clone());
   }
   if (fault != nullptr && fault->faultMessage) {
      for (const auto& message : fault->faultMessage->GetValues()) {
         folded->GetFaultMessage()->Append(static_cast<Brask::LocalizableMessage*>(message->_Clone()));
      }
   }
   accumulated = folded;
}

Halvek::Ref<Brask::LocalizableMessage> MakeLocalizableMessage(const std::string& key) {
   Halvek::Ref<Brask::LocalizableMessage> message = new Brask::LocalizableMessage();
   message->key = key;
   return message;
}

Halvek::Ref<Ostra::Fault::QuarnFault> MakeQuarnFaultWithKey(const std::string& key) {
   Halvek::Ref<Ostra::Fault::QuarnFault> fault = new Ostra::Fault::QuarnFault();
   fault->GetFaultMessage()->Append(MakeLocalizableMessage(key).GetPtr());
   return fault;
}

void ThrowFault(Brask::MethodFault* fault) {
   // Holds a reference of its own while the fault is being thrown.
   Halvek::Ref<Brask::MethodFault> held(fault);
   held->_Throw();
}

} // namespace Quarnsvc

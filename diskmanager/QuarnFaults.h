// How kernel-control exceptions become management-API faults, and how faults fold into one.
#pragma once

#include "brask/Brask.h"
#include "halvek/Ref.h"
#include "ostra/host-storage.h"
#include "ulkctl/QuarnCtlException.h"

#include <string>

namespace Quarnsvc {

// Replaces `fault` with the fault the exception maps to.
void MapQuarnCtlException(const Pellux::Lib::Quarn::QuarnCtlException& exception,
                          Halvek::Ref<Brask::MethodFault>& fault);

// The first fault keeps its type; from the second on the result is a QuarnFault carrying
// every message.
void AccumulateFault(Brask::MethodFault* fault, Halvek::Ref<Brask::MethodFault>& accumulated);

// A message of a fault's message list, with no arguments.
Halvek::Ref<Brask::LocalizableMessage> MakeLocalizableMessage(const std::string& key);
// A QuarnFault whose message list holds the one message `key`.
Halvek::Ref<Ostra::Fault::QuarnFault> MakeQuarnFaultWithKey(const std::string& key);

template <typename Fault>
Halvek::Ref<Fault> MakeDiskFault(const std::string& device) {
   Halvek::Ref<Fault> fault = new Fault();
   fault->device = device;
   return fault;
}

// Raises the fault wrapped in its own exception type.
[[noreturn]] void ThrowFault(Brask::MethodFault* fault);

} // namespace Quarnsvc

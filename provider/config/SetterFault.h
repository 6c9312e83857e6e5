// The fault conversion every configuration setter shares.
#pragma once

#include "brask/Brask.h"
#include "brask/Generated.h"
#include "halvek/Logger.h"
#include "ulkctl/QuarnCtlException.h"

namespace Nerra {

// SystemError whose reason and message are the text.
[[noreturn]] inline void ThrowSystemErrorWithMessage(const std::string& message) {
   Brask::ThrowFaultWithMsg(Halvek::Ref<Brask::Fault::SystemError>(new Brask::Fault::SystemError()).GetPtr(), message);
}

// Runs the setter's plug-in calls; a kernel-control exception is logged at level 3 with the
// given text (none when null) and becomes SystemError with its message. Calls made before it stay.
template <typename Body>
void RunSetter(Halvek::Service::Logger* logger, const char* failureText, Body body) {
   try {
      body();
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      if (failureText != nullptr) {
         logger->Log(3, failureText, e.GetMessage());
      }
      Brask::ThrowSystemError(e.GetMessage().c_str());
   }
}

} // namespace Nerra

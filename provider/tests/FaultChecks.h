// Reading the management faults that provider calls end with.
#pragma once

#include "brask/Brask.h"
#include "halvek/Ref.h"

#include <functional>
#include <string>

namespace QuarnTest {

// The fault the call ends with; null when it returns.
inline Halvek::Ref<Brask::MethodFault> FaultOf(const std::function<void()>& call) {
   try {
      call();
   } catch (const Brask::MethodFault::Exception& e) {
      return e.GetFault();
   }
   return nullptr;
}

// The key of the fault's first message; empty without one.
inline std::string FirstKey(Brask::MethodFault* fault) {
   if (fault == nullptr || !fault->faultMessage || fault->faultMessage->GetLength() == 0) {
      return std::string();
   }
   return fault->faultMessage->GetValues()[0]->key;
}

} // namespace QuarnTest

#pragma once

// What the fuzz target asserts of any input, shared with the regression tests that pin
// its findings: readers answer with a value or a fault, and a value that reads also writes
// and reads back. Anything else escapes as an exception or a sanitizer report.
#include "brask/Brask.h"
#include "brask/Soap.h"
#include "trisk-fixture/fixture.h"

#include <string>

namespace SoapTest {

inline void CheckReadObject(const std::string& text) {
   Halvek::Ref<Brask::Any> value;
   try {
      value = Brask::DeserializeSoapToObject(text);
   } catch (const Brask::MethodFault::Exception&) {
      return;
   }
   Brask::DeserializeSoapToObject(Brask::SerializeObjectToSoap(value.GetPtr()));
}

inline void CheckReadEnvelope(const std::string& text) {
   static Halvek::Ref<Brask::LocalStubAdapter> server = new Brask::LocalStubAdapter();
   Brask::HandleSoapRequest(text, server.GetPtr());  // answers every request, never throws
   Brask::ManagedObjectType* type = Brask::GetMoType<Trisk::Fixture::SampleSystem>();
   try {
      Brask::DeserializeSoapResponse(text, type->GetMethod(0));
   } catch (const Brask::MethodFault::Exception&) {
   }
}

inline void CheckInput(const std::string& text) {
   CheckReadObject(text);
   CheckReadEnvelope(text);
}

} // namespace SoapTest

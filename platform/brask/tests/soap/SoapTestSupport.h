/*
 * Helpers that pass a value through its SOAP text and back, and compare two values with a readable
 * report.
 */
#pragma once

#include "SoapSamples.h"

#include "brask/Brask.h"
#include "brask/Soap.h"

#include <gtest/gtest.h>

#include <string>

namespace SoapTest {

inline Ref<Brask::Any> RoundTrip(const Brask::Any* value, const char* version = nullptr) {
   return Brask::DeserializeSoapToObject(Brask::SerializeObjectToSoap(value, version));
}

// Returns an AssertionResult so that EXPECT_TRUE prints both values when they differ.
inline ::testing::AssertionResult StrictlyEqual(const Brask::Any* a, const Brask::Any* b) {
   if (Brask::AreEqualAnysInt(a, b, 0, false)) {
      return ::testing::AssertionSuccess();
   }
   return ::testing::AssertionFailure() << Brask::ToString(a) << "\n  differs from\n" << Brask::ToString(b);
}

} // namespace SoapTest

// The directory stand-in with synchronous delivery, captured log lines at every level, and
// payload builders for the records the object services decode.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ObjectServicesReset.h"
#include "PolicyPayloads.h"
#include "PyNorvexUtil.h"
#include "ServicesTestFixture.h"
#include "norvex/NorvexTest.h"
#include "sim/SimHost.h"

namespace QuarnTest {

inline QUARNUUID TestUuid(uint8_t family, uint32_t n) {
   QUARNUUID uuid = Norvex::Test::UuidFromText("00000000-0000-4000-8000-000000000000");
   uuid.bytes[0] = family;
   uuid.bytes[12] = static_cast<uint8_t>(n >> 24);
   uuid.bytes[13] = static_cast<uint8_t>(n >> 16);
   uuid.bytes[14] = static_cast<uint8_t>(n >> 8);
   uuid.bytes[15] = static_cast<uint8_t>(n);
   return uuid;
}

// The provider services' fixture (manual pool, fresh host daemon, captured log) with the
// directory stand-in on synchronous delivery and every level logged.
class ObjectServicesFixture : public ServicesTest {
protected:
   void SetUp() override {
      ServicesTest::SetUp();
      ResetObjectServices();
      Norvex::Test::SetSynchronousDelivery(true);
      _previousLevel = Halvek::Service::Logger::sDefaultLogger->GetLevel();
      Halvek::Service::Logger::sDefaultLogger->SetLevel(7);
      Quarn::PyNorvexUtil::SetLogger(Halvek::Service::Logger::CreateLogger(nullptr, "QuarnSystem").GetPtr());
   }
   void TearDown() override {
      Halvek::Service::Logger::sDefaultLogger->SetLevel(_previousLevel);
      ResetObjectServices();
      ServicesTest::TearDown();
   }

   size_t LinesWith(const std::string& fragment, int level) const {
      size_t count = 0;
      for (const auto& line : log->Find(fragment)) {
         count += line.level == level ? 1 : 0;
      }
      return count;
   }

   // Runs what is queued now, then moves the virtual clock by `micros`, running what falls due.
   void Run(int64_t micros = 0) {
      while (pool->GetPendingCount() != 0 && pool->RunPending() != 0) {
      }
      if (micros > 0) {
         pool->AdvanceClock(micros);
         while (pool->GetPendingCount() != 0 && pool->RunPending() != 0) {
         }
      }
   }

private:
   int _previousLevel = 5;
};

} // namespace QuarnTest

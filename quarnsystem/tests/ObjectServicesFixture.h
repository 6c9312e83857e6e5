// The directory stand-in with synchronous delivery, captured log lines at every level, and
// payload builders for the records the object services decode.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "PyNorvexUtil.h"
#include "QuarnConfigurationPolicyRecord.h"
#include "QuarnConfigurationPolicyStateRecord.h"
#include "halvek/Application.h"
#include "halvek/Config.h"
#include "halvek/LogSink.h"
#include "mosk/HostDaemon.h"
#include "norvex/NorvexTest.h"
#include "sim/SimHost.h"

namespace QuarnTest {

inline std::string EncodeAttributeList(const ExprMshAttrDesc* table, const void* record, const char* name) {
   void* payload = nullptr;
   uint32_t length = 0;
   EXPECT_EQ(ExprMsh_MshSingleAttributeList(&exprDefaultAlloc, table, record, name, &payload, &length), EXPRMSH_OK);
   std::string bytes(static_cast<const char*>(payload), length);
   std::free(payload);
   return bytes;
}

// A CONFIG_STATUS payload carrying only `state`.
inline std::string StatePayload(uint32_t state) {
   QuarnRecords::QuarnConfigurationPolicyState record{};
   record.state = state;
   record.stateFlags = EXPR_ATTR_PRESENT;
   return EncodeAttributeList(QuarnRecords::kQuarnConfigurationPolicyStateAttributes, &record,
                              QuarnRecords::kQuarnConfigurationPolicyStateName);
}

// A POLICY payload with a profile id (none when null) and a generation.
inline std::string PolicyPayload(const char* profileId, int64_t generation) {
   QuarnRecords::QuarnConfigurationPolicyRecord record;
   std::memset(&record, 0, sizeof record);
   const ExprMshAttrDesc& id = QuarnRecords::kQuarnConfigurationPolicyAttributes[QuarnRecords::kBrimoProfileId];
   const ExprMshAttrDesc& gen =
      QuarnRecords::kQuarnConfigurationPolicyAttributes[QuarnRecords::kBrimoProfileGenerationNumber];
   const uint32_t present = EXPR_ATTR_PRESENT;
   if (profileId != nullptr) {
      std::memcpy(record.bytes + id.valueOffset, &profileId, sizeof profileId);
      std::memcpy(record.bytes + id.flagsOffset, &present, sizeof present);
   }
   std::memcpy(record.bytes + gen.valueOffset, &generation, sizeof generation);
   std::memcpy(record.bytes + gen.flagsOffset, &present, sizeof present);
   return EncodeAttributeList(QuarnRecords::kQuarnConfigurationPolicyAttributes, &record,
                              QuarnRecords::kQuarnConfigurationPolicyName);
}

inline QUARNUUID TestUuid(uint8_t family, uint32_t n) {
   QUARNUUID uuid = Norvex::Test::UuidFromText("00000000-0000-4000-8000-000000000000");
   uuid.bytes[0] = family;
   uuid.bytes[12] = static_cast<uint8_t>(n >> 24);
   uuid.bytes[13] = static_cast<uint8_t>(n >> 16);
   uuid.bytes[14] = static_cast<uint8_t>(n >> 8);
   uuid.bytes[15] = static_cast<uint8_t>(n);
   return uuid;
}

class ObjectServicesFixture : public ::testing::Test {
protected:
   void SetUp() override {
      Sim::ClearSettings();
      Sim::SetSetting("halvek.threadPool.mode", "manual");
      Halvek::Service::InitApp(Halvek::Service::CreateScratchConfig().GetPtr());
      pool = Halvek::Service::GetApp()->GetThreadPool();
      Mosk::HostDaemon::Get().Reset();
      Norvex::Test::Reset();
      Norvex::Test::SetSynchronousDelivery(true);
      _previousLevel = Halvek::Service::Logger::sDefaultLogger->GetLevel();
      Halvek::Service::Logger::sDefaultLogger->SetLevel(7);
      Quarn::PyNorvexUtil::SetLogger(Halvek::Service::Logger::CreateLogger(nullptr, "QuarnSystem").GetPtr());
      sink = new Halvek::Service::CaptureLogSink();
      Halvek::Service::AddLogSink(sink.GetPtr());
   }
   void TearDown() override {
      Halvek::Service::RemoveLogSink(sink.GetPtr());
      Halvek::Service::Logger::sDefaultLogger->SetLevel(_previousLevel);
      Halvek::Service::ShutdownApp();
      Norvex::Test::Reset();
      Sim::ClearSettings();
   }

   size_t LinesWith(const std::string& fragment, int level) const {
      size_t count = 0;
      for (const auto& line : sink->Find(fragment)) {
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

   Halvek::System::ThreadPool* pool = nullptr;
   Halvek::Ref<Halvek::Service::CaptureLogSink> sink;

private:
   int _previousLevel = 5;
};

} // namespace QuarnTest

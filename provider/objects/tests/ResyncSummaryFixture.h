// The directory stand-in with synchronous delivery, an elevator threshold of 60 %, a fresh
// bandwidth average and the log lines at every level, for the resync summary's tests.
#pragma once

#include <gtest/gtest.h>

#include "SyncingCluster.h"
#include "halvek/LogSink.h"
#include "halvek/Logger.h"
#include "sim/SimHost.h"

namespace QuarnTest {

class ResyncSummaryFixture : public ::testing::Test {
protected:
   void SetUp() override {
      Sim::ClearSettings();
      Sim::SetSetting("ulkctl.zephElevatorStartThreshold", "60");
      Norvex::Test::Reset();
      Norvex::Test::SetSynchronousDelivery(true);
      // The average is a global that outlives a test, so a value left by an earlier one would
      // shift the estimates.
      Quarn::PyQuarnMOProviderUtil::clusterResyncBandwidth = 0;
      _previousLevel = Halvek::Service::Logger::sDefaultLogger->GetLevel();
      Halvek::Service::Logger::sDefaultLogger->SetLevel(7);
      sink = new Halvek::Service::CaptureLogSink();
      Halvek::Service::AddLogSink(sink.GetPtr());
   }
   void TearDown() override {
      // Taken out of the logger while the reference still holds it, before the fixture is
      // destroyed.
      Halvek::Service::RemoveLogSink(sink.GetPtr());
      Halvek::Service::Logger::sDefaultLogger->SetLevel(_previousLevel);
      // A test's hook may capture its local variables by reference, so an empty hook replaces it
      // once the body has returned.
      Norvex::Test::SetCallHook(Norvex::Test::CallHook());
      Norvex::Test::Reset();
      Sim::ClearSettings();
   }

   // Counts only lines at exactly this level; the same text at another level does not count.
   size_t LinesWith(const std::string& fragment, int level) const {
      size_t count = 0;
      for (const auto& line : sink->Find(fragment)) {
         count += line.level == level ? 1 : 0;
      }
      return count;
   }

   // Without a filter the query receives null. A fault passes through as an exception, which the
   // failure tests catch.
   static Halvek::Ref<Ostra::Quarn::Host::QuarnSyncingObjectQueryResult> Summary(
      const Ostra::Cluster::QuarnSyncingObjectFilter* filter = nullptr) {
      Halvek::Ref<Ostra::Quarn::Host::QuarnSyncingObjectQueryResult> result;
      Quarn::PyQuarnMOProviderUtil::QuerySyncingQuarnObjectsSummary(filter, result);
      return result;
   }

   Halvek::Ref<Halvek::Service::CaptureLogSink> sink;

private:
   int _previousLevel = 5;
};

} // namespace QuarnTest

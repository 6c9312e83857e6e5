// A capacity tracker of its own over the directory stand-in, on the virtual clock, with the
// three publication options set and the log lines kept.
#pragma once

#include "CapacityHost.h"
#include "HostCapacityTracker.h"
#include "halvek/Application.h"
#include "halvek/Config.h"
#include "halvek/LogSink.h"
#include "sim/SimHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace QuarnTest {

// Tests derive from this to drive a tracker without the provider: they change the directory
// through `host`, hand the change to `tracker` themselves and run its posted work with RunAll.
class CapacityTrackerFixture : public ::testing::Test {
protected:
   static QUARNUUID NodeUuid() { return CapacityHost::Uuid('n', 1); }
   static QUARNUUID ClusterUuid() { return CapacityHost::Uuid('k', 1); }

   void SetUp() override {
      // Must be set before InitApp creates the pool, so that work runs only when a test asks for
      // it.
      Sim::SetSetting("halvek.threadPool.mode", "manual");
      Halvek::Service::InitApp(Halvek::Service::CreateScratchConfig().GetPtr());
      pool = Halvek::Service::GetApp()->GetThreadPool();
      log = new Halvek::Service::CaptureLogSink();
      Halvek::Service::AddLogSink(log.GetPtr());
      _savedLevel = QuarnCapacity::GetLogger()->GetLevel();
      // The logger outlives the test, so its level is saved first and put back in TearDown.
      QuarnCapacity::GetLogger()->SetLevel(7);
      host.TakeDirectory();
      CapacityHost::SetPublicationOptions(3600, 10, 1000000);
      Sim::ClearEvents();
      // Created last, once the directory and the options it works from are in place.
      tracker.reset(new QuarnCapacity::HostCapacityTracker());
   }

   void TearDown() override {
      // Drained both before and after the tracker goes, while the pool still exists, so no work is
      // left for the next test.
      RunAll();
      tracker.reset();
      RunAll();
      for (const char* name : {"hostCapacityUpdateTimeout", "hostCapacityUpdateThreshold",
                               "hostCapacityUpdateAbsoluteValue"}) {
         Sim::EraseSetting(std::string("ulkctl.advopt.QUARN.") + name);
      }
      // SetUp does not set this one; a test may have.
      Sim::EraseSetting("ulkctl.feature.NewCapacityApproach");
      Norvex::Test::Reset();
      QuarnCapacity::GetLogger()->SetLevel(_savedLevel);
      Halvek::Service::RemoveLogSink(log.GetPtr());
      Halvek::Service::ShutdownApp();
   }

   static void SetOption(const std::string& name, long long value) { CapacityHost::SetOption(name, value); }

   // Stops when RunPending runs nothing, even with work pending: a timer waiting for the clock
   // would otherwise keep the loop going forever.
   void RunAll() {
      while (pool->GetPendingCount() > 0 && pool->RunPending() > 0) {
      }
   }

   // Puts the entry and hands its change to the tracker.
   template <typename Put>
   NORVEX_EntryHeader Change(Put put) {
      // The entry is stored before the tracker hears of it, the order a real change has.
      const NORVEX_EntryHeader header = put();
      host.Notify(*tracker, header);
      return header;
   }
   // The header of the removed entry still tells the tracker what went away.
   void Delete(const NORVEX_EntryHeader& header) {
      host.Remove(header);
      host.Notify(*tracker, header, NORVEX_NOT_FOUND);
   }

   std::uint32_t Publications() { return tracker->GetHostEntry()->GetPublicationCount(); }
   UlkCtl::Quarn::NorvexHostCapacity LastPublished() { return tracker->GetHostEntry()->GetLastPublished(); }
   // Counts lines of exactly this level, so the same text logged at another level is not mistaken
   // for a match.
   std::size_t Lines(const std::string& fragment, int level) const {
      std::size_t count = 0;
      for (const auto& line : log->Find(fragment)) {
         count += line.level == level ? 1 : 0;
      }
      return count;
   }

   CapacityHost host{NodeUuid(), ClusterUuid()};
   // Belongs to the application and must not be used after ShutdownApp.
   Halvek::System::ThreadPool* pool = nullptr;
   Halvek::Ref<Halvek::Service::CaptureLogSink> log;
   std::unique_ptr<QuarnCapacity::HostCapacityTracker> tracker;

private:
   int _savedLevel = 0;
};

} // namespace QuarnTest

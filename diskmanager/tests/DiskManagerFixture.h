// A disk manager of its own over the simulated disk host, with its log captured.
#pragma once

#include "QuarnLibManager.h"
#include "SimDiskHost.h"
#include "halvek/LogSink.h"

#include <gtest/gtest.h>

namespace QuarnTest {

// Each test gets a new manager tied to the plug-in object and a sink that captures its log. The
// manager is handed the address of `plugin`, so keep `plugin` declared before `manager`: members
// are destroyed in reverse order, and the manager's reference goes first.
class DiskManagerFixture : public ::testing::Test {
protected:
   void SetUp() override {
      plugin = UlkCtl::Quarn::QuarnPluginImpl::GetQuarnInfo();
      logger = Halvek::Service::Logger::CreateLogger(nullptr, "QuarnPluginMgrTest");
      logger->SetLevel(7);
      manager = new Quarnsvc::QuarnManagerImpl(logger.GetPtr(), &plugin);
      log = new Halvek::Service::CaptureLogSink();
      Halvek::Service::AddLogSink(log.GetPtr());
   }
   void TearDown() override { Halvek::Service::RemoveLogSink(log.GetPtr()); }

   // Both the whole text and the level must match; a line that merely contains the text does not
   // count.
   bool Logged(const std::string& text, int level) const {
      for (const auto& line : log->GetLines()) {
         if (line.text == text && line.level == level) {
            return true;
         }
      }
      return false;
   }

   std::vector<std::string> PluginCalls(const std::string& operation) const {
      return UlkCtl::Quarn::SimHost::GetCalls(operation);
   }

   SimDiskHost host;
   Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin;
   Halvek::Ref<Halvek::Service::Logger> logger;
   Halvek::Ref<Quarnsvc::QuarnManagerImpl> manager;
   Halvek::Ref<Halvek::Service::CaptureLogSink> log;
};

} // namespace QuarnTest

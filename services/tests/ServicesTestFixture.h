// One fixture for the provider-services tests: a manual thread pool on the virtual clock, a
// fresh host daemon, an empty journal of the simulated host, and the log lines written meanwhile.
#pragma once

#include "halvek/Application.h"
#include "halvek/Config.h"
#include "halvek/LogContext.h"
#include "halvek/LogSink.h"
#include "mosk/HostDaemon.h"
#include "sim/SimHost.h"
#include "TaskMonitor.h"

#include <gtest/gtest.h>

class ServicesTest : public ::testing::Test {
protected:
   void SetUp() override {
      Sim::ClearSettings();
      Sim::ClearEvents();
      Sim::SetSetting("halvek.threadPool.mode", "manual");
      Halvek::Service::InitApp(Halvek::Service::CreateScratchConfig().GetPtr());
      pool = Halvek::Service::GetApp()->GetThreadPool();
      Mosk::HostDaemon::Get().Reset();
      log = new Halvek::Service::CaptureLogSink();
      Halvek::Service::AddLogSink(log.GetPtr());
      Halvek::Service::ClearLogContext(Halvek::Service::kOpIdKey);
   }
   void TearDown() override {
      Halvek::Service::RemoveLogSink(log.GetPtr());
      Halvek::Service::ShutdownApp();
      Quarn::PyQuarnMOProviderUtil::TaskMonResetForTest();
      Halvek::Service::ClearLogContext(Halvek::Service::kOpIdKey);
      Sim::ClearSettings();
   }

   std::size_t Lines(const std::string& fragment) const { return log->Find(fragment).size(); }

   Halvek::System::ThreadPool* pool = nullptr;
   Halvek::Ref<Halvek::Service::CaptureLogSink> log;
};

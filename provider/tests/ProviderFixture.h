// The process's one provider over the simulated disk host, a thread pool on the virtual clock
// (manual unless a fixture asks for threads), and the log lines written meanwhile.
#pragma once

#include "QuarnLibManager.h"
#include "QuarnSystemUlkProvider.h"
#include "SimDiskHost.h"
#include "TaskMonitor.h"
#include "halvek/Application.h"
#include "halvek/Config.h"
#include "halvek/LogSink.h"
#include "norvex/NorvexTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace QuarnTest {

class ProviderFixture : public ::testing::Test {
protected:
   void SetUp() override {
      Sim::SetSetting("halvek.threadPool.mode", poolMode);
      Halvek::Service::InitApp(Halvek::Service::CreateScratchConfig().GetPtr());
      pool = Halvek::Service::GetApp()->GetThreadPool();
      log = new Halvek::Service::CaptureLogSink();
      Halvek::Service::AddLogSink(log.GetPtr());
      // Every test sees the same host: five flash disks s0..s4 and ten hard disks h0..h9.
      host.AddDisks("s", 5, true);
      host.AddDisks("h", 10, false);
      provider = Provider();
      Quarnsvc::QuarnManagerImpl::GetInstance()->InvalidateDiskCache();
   }
   void TearDown() override {
      RunAll();
      Halvek::Service::RemoveLogSink(log.GetPtr());
      Halvek::Service::ShutdownApp();
      // The provider forgets its subscriptions, so the directory drops them too.
      provider->ResetForTest();
      Norvex::Test::Reset();
      Quarn::PyQuarnMOProviderUtil::TaskMonResetForTest();
   }

   static Halvek::Ref<Nerra::QuarnSystemUlkProvider> Provider() {
      static Halvek::Ref<Nerra::QuarnSystemUlkProvider>* made = [] {
         auto* slot = new Halvek::Ref<Nerra::QuarnSystemUlkProvider>();
         Nerra::CreateQuarnSystemUlkProvider(Halvek::Service::Logger::sDefaultLogger, 60, true, *slot);
         return slot;
      }();
      return *made;
   }

   // Runs `function` under the provider lock, as the provider's callers hold it.
   template <typename Function>
   auto Locked(Function function) {
      Halvek::System::AutoLock<Nerra::QuarnSystemUlkProvider> lock(*provider);
      return function();
   }

   void RunAll() {
      while (pool->GetPendingCount() > 0 && pool->RunPending() > 0) {
      }
   }

   std::size_t Lines(const std::string& fragment) const { return log->Find(fragment).size(); }
   // The percentages the host daemon was told for the task, in order.
   static std::vector<int> ProgressReports(const std::string& taskId) {
      std::vector<int> percents;
      for (const auto& call : Mosk::HostDaemon::Get().GetCalls("updateProgress")) {
         if (call.id == taskId) {
            percents.push_back(static_cast<Brask::Primitive<int>*>(call.args.at(0).GetPtr())->GetValue());
         }
      }
      return percents;
   }
   static std::size_t DaemonCalls(const std::string& method) { return Mosk::HostDaemon::Get().GetCalls(method).size(); }

   // One property update the host daemon got; the path is empty when it was not a text.
   struct PropertyUpdate {
      std::string path;
      Halvek::Ref<Brask::Any> value;
   };
   // The property updates the host daemon got, in order.
   static std::vector<PropertyUpdate> PropertyUpdates() {
      std::vector<PropertyUpdate> updates;
      for (const auto& call : Mosk::HostDaemon::Get().GetCalls("updateQuarnProperty")) {
         auto* path = dynamic_cast<Brask::Primitive<std::string>*>(call.args.at(0).GetPtr());
         updates.push_back({path != nullptr ? path->GetValue() : std::string(), call.args.at(1)});
      }
      return updates;
   }

   // Sets the period of the access generation batching through the provider's option.
   void SetAccessUpdatePeriod(std::int64_t seconds) {
      Halvek::Ref<Ostra::Option::OptionValue> option = new Ostra::Option::OptionValue();
      option->key = "QUARN.AccessUpdatePeriod";
      option->value = new Brask::Primitive<std::int64_t>(seconds);
      provider->SetAccessUpdatePeriodOption(nullptr, option.GetPtr());
   }

   // The application pool's "halvek.threadPool.mode"; a fixture changes it in its constructor.
   std::string poolMode = "manual";
   SimDiskHost host;
   Halvek::System::ThreadPool* pool = nullptr;
   Halvek::Ref<Halvek::Service::CaptureLogSink> log;
   Halvek::Ref<Nerra::QuarnSystemUlkProvider> provider;
};

} // namespace QuarnTest

// The process's one provider over the simulated disk host, a manual thread pool on the virtual
// clock, and the log lines written meanwhile.
#pragma once

#include "QuarnLibManager.h"
#include "QuarnSystemUlkProvider.h"
#include "SimDiskHost.h"
#include "halvek/Application.h"
#include "halvek/Config.h"
#include "halvek/LogSink.h"

#include <gtest/gtest.h>

namespace QuarnTest {

class ProviderFixture : public ::testing::Test {
protected:
   void SetUp() override {
      Sim::SetSetting("halvek.threadPool.mode", "manual");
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
   static std::size_t DaemonCalls(const std::string& method) { return Mosk::HostDaemon::Get().GetCalls(method).size(); }

   SimDiskHost host;
   Halvek::System::ThreadPool* pool = nullptr;
   Halvek::Ref<Halvek::Service::CaptureLogSink> log;
   Halvek::Ref<Nerra::QuarnSystemUlkProvider> provider;
};

} // namespace QuarnTest

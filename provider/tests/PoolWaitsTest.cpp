// The provider's waits that can last seconds, made on every thread of the application pool at
// once (its own thread count, time on the virtual clock): work posted meanwhile still runs.
#include "BoundedWait.h"
#include "DecomEntries.h"
#include "NorvexContext.h"
#include "NorvexDecomStateEntry.h"
#include "mosk/HostDaemon.h"
#include "ulkctl/QuarnHostConfigSim.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <vector>

namespace {

using Nerra::QuarnSystemUlkProvider;

constexpr int kPoolThreads = 4;
constexpr std::int64_t kSecond = 1000000;

struct PoolWaitCase {
   const char* name;
   // What the waits wait for, set up before they start.
   std::function<void()> prepare;
   // Runs on a pool thread and waits.
   std::function<void(QuarnSystemUlkProvider*)> wait;
   // Ends every such wait once the clock moves on.
   std::function<void(QuarnSystemUlkProvider*)> release;
};

void Nothing() {}
void EndTheWaits(QuarnSystemUlkProvider* provider) { provider->EndWaitsForExit(); }
void Untouched(QuarnSystemUlkProvider*) {}

// A safe host whose key differs from the one of its configuration: the key is changed, and the
// change's task stays running until its polls give up.
void AHostKeyChangeThatRuns() {
   UlkCtl::Quarn::SimHost::HostConfig config = UlkCtl::Quarn::SimHost::GetHostConfig();
   config.encryption.hostKeyId = "key-1";
   config.encryption.kmsClusterId = "kms-a";
   config.encryption.hostKeyMaterial = "raw-host-key-bytes";
   UlkCtl::Quarn::SimHost::SetHostConfig(config);
   Halvek::Ref<Ostra::Host::HostRuntimeInfo> runtime = new Ostra::Host::HostRuntimeInfo();
   runtime->cryptoState = std::string(Ostra::HostSystem::CRYPTOSTATE_SAFE);
   runtime->cryptoKeyId = new Ostra::Encryption::CryptoKeyId();
   runtime->cryptoKeyId->keyId = "key-0";
   runtime->cryptoKeyId->providerId = new Ostra::Encryption::KeyProviderId();
   runtime->cryptoKeyId->providerId->id = "kms-a";
   Mosk::HostDaemon& daemon = Mosk::HostDaemon::Get();
   daemon.ScriptAnswers("ha-host", "runtime", {runtime.GetPtr()});
   daemon.AddTask("task-key", Mosk::kTaskRunning);
   daemon.SetAnswer("ha-crypto-manager", "changeKey", new Brask::MoRef("ostra.Task", "task-key"));
}

class PoolWaitsTest : public QuarnTest::DecomFixture {
protected:
   PoolWaitsTest() { poolMode = "virtual-clock"; }

   bool RunsOnThePool() {
      auto ran = std::make_shared<std::promise<void>>();
      std::future<void> seen = ran->get_future();
      pool->ScheduleWorkItem([ran] { ran->set_value(); });
      return seen.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
   }
};

TEST_F(PoolWaitsTest, AWorkItemPostedWhileEveryThreadWaitsRunsAtOnce) {
   const PoolWaitCase cases[] = {
      {"the object manager's answer", Nothing,
       [](QuarnSystemUlkProvider* provider) {
          Halvek::Ref<Nerra::NORVEXContext> context = new Nerra::NORVEXContext(provider->GetLogger(), provider);
          context->SetPending();
          context->Wait();
       },
       EndTheWaits},
      {"the pause between passes over another node's cancel", Nothing,
       [](QuarnSystemUlkProvider* provider) { provider->PauseUnlessWaitsEnd(30 * kSecond); }, EndTheWaits},
      {"the pause between looks at an earlier disk removal's cancel",
       [] { QuarnTest::PutDiskDecomEntry(QuarnTest::DiskUuid(9), QuarnTest::DecomRecord(kDecomStateCancelRequested)); },
       [](QuarnSystemUlkProvider* provider) {
          Halvek::Ref<Brask::MethodFault> noAbort;
          QuarnSystemUlkProvider::WaitForDiskDecomCancel(provider->GetLogger(), noAbort);
       },
       [](QuarnSystemUlkProvider*) { QuarnTest::PutDiskDecomEntry(QuarnTest::DiskUuid(9), QuarnTest::DecomRecord(0)); }},
      {"the polls of the host key's change", AHostKeyChangeThatRuns,
       [](QuarnSystemUlkProvider* provider) { EXPECT_THROW(provider->UpdateHostKey(), Brask::MethodFault::Exception); },
       Untouched},
   };
   for (const PoolWaitCase& c : cases) {
      c.prepare();
      std::atomic<int> ended{0};
      for (int i = 0; i < kPoolThreads; ++i) {
         Halvek::Ref<QuarnSystemUlkProvider> held = provider;
         pool->ScheduleWorkItem([held, &c, &ended] {
            c.wait(held.GetPtr());
            ++ended;
         });
      }
      EXPECT_TRUE(RunsOnThePool()) << c.name;
      c.release(provider.GetPtr());
      ASSERT_TRUE(QuarnTest::WaitBounded([&] {
         pool->AdvanceClock(kSecond);
         return ended.load() == kPoolThreads;
      })) << c.name;
      provider->ResetForTest();
   }
}

} // namespace

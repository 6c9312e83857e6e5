// The provider with Quarn enabled, a host-daemon task for the decommission, the host's own
// node decommission entry in the directory stand-in and the scripted object manager.
#pragma once

#include "BoundedWait.h"
#include "DecomEntries.h"
#include "FaultChecks.h"
#include "LineHook.h"
#include "halvek/Clock.h"
#include "halvek/LogSink.h"
#include "QuarnAsyncTask.h"
#include "mosk/HostDaemon.h"
#include "ulkctl/QuarnPluginSim.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace QuarnTest {

constexpr std::uint8_t kNodeDecomStateType = 24;

using Provider = Nerra::QuarnSystemProvider;

// One answer of the object manager: the entry it leaves, some virtual seconds after the last.
struct Answer {
   std::int64_t delaySeconds;
   NorvexDecomStateEntry record;
};

inline NorvexDecomStateEntry NodeRecord(std::uint32_t state, std::uint32_t jobType = 0, std::uint32_t version = 0,
                                        std::uint32_t errorCode = 0) {
   NorvexDecomStateEntry record = DecomRecord(state);
   record.decomJobType = jobType;
   record.majorVersion = version;
   record.errorCode = errorCode;
   return record;
}

// A call on a thread of its own (a blocked decommission), while the test thread drives the
// clock; the management fault it ends with is kept. A call that never ends is left behind, so
// that its test fails instead of hanging.
class BackgroundCall {
public:
   explicit BackgroundCall(std::function<void()> call) : _state(std::make_shared<State>()) {
      std::shared_ptr<State> state = _state;
      _thread = std::thread([state, call] {
         try {
            call();
         } catch (const Brask::MethodFault::Exception& e) {
            state->fault = e.GetFault();
         }
         state->done = true;
      });
   }
   ~BackgroundCall() {
      if (_state->done) {
         _thread.join();
      } else {
         _thread.detach();
      }
   }
   bool Done() const { return _state->done; }
   // Bounded in real time.
   bool WaitDone() {
      std::shared_ptr<State> state = _state;
      return WaitBounded([state] { return state->done.load(); });
   }
   Brask::MethodFault* Fault() const { return _state->done ? _state->fault.GetPtr() : nullptr; }

private:
   struct State {
      std::atomic<bool> done{false};
      Halvek::Ref<Brask::MethodFault> fault;
   };
   std::shared_ptr<State> _state;
   std::thread _thread;
};

class NodeDecomFixture : public DecomFixture {
protected:
   static constexpr const char* kTaskId = "task-decom";

   void SetUp() override {
      DecomFixture::SetUp();
      Sim::SetSetting("ulkctl.quarnEnabled", "1");
      provider->InvalidateHostConfigInfoCache();
      UlkCtl::Quarn::SimHost::ClearPersistedDecomState();
      Mosk::HostDaemon::Get().AddTask(kTaskId);
      task = new Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask(kTaskId);
   }

   void TearDown() override {
      UlkCtl::Quarn::SimHost::ClearPersistedDecomState();
      DecomFixture::TearDown();
   }

   static void PutOwnEntry(const NorvexDecomStateEntry& record) {
      Norvex::Test::PutEntry(QUARNUUID{}, kNodeDecomStateType, QUARN_UUID_SELF, QUARN_UUID_SELF,
                             EncodeDecomRecord(record));
   }
   // The entry of another node of the cluster.
   static void PutNodeEntry(std::uint8_t node, const NorvexDecomStateEntry& record) {
      QUARNUUID uuid = DiskUuid(node);
      uuid.bytes[0] = 0x4e;
      Norvex::Test::PutEntry(QUARNUUID{}, kNodeDecomStateType, uuid, uuid, EncodeDecomRecord(record));
   }

   static bool IsOwn(const Norvex::Test::StoredEntry& entry) {
      const QUARNUUID self = Norvex::Test::GetSelfUuid();
      return (entry.header.type & NORVEX_ENTRY_TYPE_MASK) == kNodeDecomStateType &&
             std::memcmp(entry.header.owner.bytes, self.bytes, 16) == 0 &&
             std::memcmp(entry.header.uuid.bytes, self.bytes, 16) == 0;
   }

   // False when the host has no entry.
   static bool OwnEntry(NorvexDecomStateEntry& record, std::string* auditReport = nullptr) {
      for (const auto& entry : Norvex::Test::Entries()) {
         if (IsOwn(entry)) {
            return UnmarshalDecomRecord(entry.payload, record, auditReport);
         }
      }
      return false;
   }

   // The records the host wrote into its own entry, in order.
   static std::vector<NorvexDecomStateEntry> OwnWrites() {
      std::vector<NorvexDecomStateEntry> written;
      for (const auto& write : Norvex::Test::Writes()) {
         if (IsOwn(write)) {
            written.push_back(DecodeDecomRecord(write.payload));
         }
      }
      return written;
   }

   static std::vector<std::uint32_t> OwnWriteStates() {
      std::vector<std::uint32_t> states;
      for (const auto& record : OwnWrites()) {
         states.push_back(record.decomState);
      }
      return states;
   }

   static bool OwnEntrySubscribed() {
      for (const auto& subscription : Norvex::Test::Subscriptions()) {
         if (subscription.query.type == kNodeDecomStateType && !subscription.forCluster) {
            return true;
         }
      }
      return false;
   }

   // What the object manager does after the host writes its entry in `state` (1 or 9).
   static void AnswerWrite(std::uint32_t state, const std::vector<Answer>& answers) {
      std::vector<Norvex::Test::ObjectManagerStep> steps;
      for (const Answer& answer : answers) {
         steps.push_back({answer.delaySeconds, EncodeDecomRecord(answer.record)});
      }
      Norvex::Test::ScriptObjectManager(kNodeDecomStateType, EntryStateTrigger(state), steps);
   }

   static std::string Persisted() {
      const auto text = UlkCtl::Quarn::SimHost::ReadPersistedDecomState();
      return text.decommissioned + "/" + text.mode + "/" + text.version;
   }

   static Halvek::Ref<Brask::MethodFault> FaultOf(const std::function<void()>& call) { return QuarnTest::FaultOf(call); }
   static std::string FirstKey(Brask::MethodFault* fault) { return QuarnTest::FirstKey(fault); }

   static std::string Argument(Brask::MethodFault* fault, const std::string& key) {
      if (fault == nullptr || !fault->faultMessage || fault->faultMessage->GetLength() == 0) {
         return std::string();
      }
      for (const auto& argument : (*fault->faultMessage)[0]->GetArg()->GetValues()) {
         if (argument->key == key) {
            if (auto* text = dynamic_cast<Brask::Primitive<std::string>*>(argument->value.GetPtr())) {
               return text->GetValue();
            }
            if (auto* number = dynamic_cast<Brask::Primitive<int>*>(argument->value.GetPtr())) {
               return std::to_string(number->GetValue());
            }
            if (auto* number = dynamic_cast<Brask::Primitive<long>*>(argument->value.GetPtr())) {
               return std::to_string(number->GetValue());
            }
         }
      }
      return "<unset>";
   }

   // Once the call waits for the object manager, moves the clock on in `stepUs` steps while
   // timers are armed, until the call is done or `limitUs` have passed; then waits (in real
   // time, bounded) for the call's thread.
   void DriveUntilDone(BackgroundCall& call, std::int64_t stepUs, std::int64_t limitUs) {
      // The call may end without any directory activity to wake a directory wait.
      ASSERT_TRUE(WaitBounded([&call] { return OwnEntrySubscribed() || call.Done(); }))
         << "the entry was never subscribed";
      for (std::int64_t moved = 0; !call.Done() && moved < limitUs && pool->GetNextTimerDelay() >= 0;
           moved += stepUs) {
         pool->AdvanceClock(stepUs);
      }
      ASSERT_TRUE(call.WaitDone()) << "the decommission never ended";
      RunAll();
   }

   // Moves the clock on in 1 s steps until the call is done, bounded in real time: the call's
   // thread sleeps on the clock this thread moves.
   void DriveWhileRunning(BackgroundCall& call) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!call.Done() && std::chrono::steady_clock::now() < deadline) {
         pool->AdvanceClock(1000000);
         std::this_thread::yield();
      }
      ASSERT_TRUE(call.WaitDone());
      RunAll();
   }

   // Waits (bounded in real time) until a line holding `fragment` was logged.
   bool WaitForLine(const std::string& fragment) const {
      return WaitBounded([this, &fragment] { return Lines(fragment) > 0; });
   }

   // Another node's cancel is being cleaned up; the clean-up ends once `seconds` have passed
   // from now, seen by the next read of the cluster's entries.
   static void AnotherNodeCancelsFor(std::int64_t seconds) {
      PutNodeEntry(3, NodeRecord(9, 1));
      const std::int64_t end = Halvek::System::GetMonotonicTimeUs() + seconds * 1000000;
      auto cleaned = std::make_shared<std::atomic<bool>>(false);
      Norvex::Test::SetCallHook([end, cleaned](const std::string& call) {
         if (call == "NORVEX_FindFullEntryByQuery" && Halvek::System::GetMonotonicTimeUs() >= end &&
             !cleaned->exchange(true)) {
            PutNodeEntry(3, NodeRecord(5, 1));
         }
      });
   }

   Provider::Task task;
};

} // namespace QuarnTest

/*
 * Tests how UpdateHostKey() brings the configured key to the host, against a scripted host daemon.
 * Each test states what the host reports as its crypto state and how the crypto manager answers,
 * calls the update and then looks at the recorded calls, the log or the exception. The reported
 * state decides the path: a prepared host gets enable, one without a usable state is prepared
 * first, and a safe host with another key gets changeKey, whose task is polled to its end. The
 * scripts must be set before the update, which uses them up as it runs.
 */
#include "ConfigFixture.h"

#include "halvek/Clock.h"
#include "mosk/HostDaemon.h"
#include "ostra/tasks.h"

#include <string>
#include <vector>

namespace {

using QuarnTest::ConfigFixture;
namespace SimHost = UlkCtl::Quarn::SimHost;

// The same key in two forms: the first is what the simulated host hands out, the second is what
// the daemon is expected to receive. They have to be changed together.
const char kKeyBytes[] = "raw-host-key-bytes";
const char kKeyBase64[] = "cmF3LWhvc3Qta2V5LWJ5dGVz";

class HostKeyTest : public ConfigFixture {
protected:
   void SetUp() override {
      ConfigFixture::SetUp();
      Configure([](SimHost::HostConfig& config) {
         config.encryption.hostKeyId = "key-1";
         config.encryption.kmsClusterId = "kms-a";
         config.encryption.hostKeyMaterial = kKeyBytes;
      });
   }

   // Builds a runtime answer in which null arguments leave things out: without a state cryptoState
   // stays unset, and without a key id there is no cryptoKeyId at all, whatever kms says. The
   // default provider matches the cluster set in SetUp(), so a test that passes only "key-1"
   // describes the configured key.
   static Halvek::Ref<Brask::Any> Runtime(const char* state, const char* keyId = nullptr, const char* kms = "kms-a") {
      Halvek::Ref<Ostra::Host::HostRuntimeInfo> runtime = new Ostra::Host::HostRuntimeInfo();
      if (state != nullptr) runtime->cryptoState = std::string(state);
      if (keyId != nullptr) {
         runtime->cryptoKeyId = new Ostra::Encryption::CryptoKeyId();
         runtime->cryptoKeyId->keyId = keyId;
         if (kms != nullptr) {
            runtime->cryptoKeyId->providerId = new Ostra::Encryption::KeyProviderId();
            runtime->cryptoKeyId->providerId->id = kms;
         }
      }
      return runtime.GetPtr();
   }

   static void Answer(const std::vector<Halvek::Ref<Brask::Any>>& runtimes) {
      Mosk::HostDaemon::Get().ScriptAnswers("ha-host", "runtime", runtimes);
   }

   // Filters by object as well as by method, since GetCalls() selects by method name only.
   static std::size_t Calls(const std::string& id, const std::string& method) {
      std::size_t count = 0;
      for (const Mosk::RecordedCall& call : Mosk::HostDaemon::Get().GetCalls(method)) {
         count += call.id == id ? 1 : 0;
      }
      return count;
   }

   // Looks for the raw bytes and for the encoded form, as either one in a log line would disclose
   // the key.
   void ExpectNoKeyInLog() {
      for (const auto& line : log->GetLines()) {
         EXPECT_EQ(line.text.find(kKeyBytes), std::string::npos) << line.text;
         EXPECT_EQ(line.text.find(kKeyBase64), std::string::npos) << line.text;
      }
   }

   // Same provider but key-0 instead of the configured key-1, which leads the update to changeKey.
   static void SafeWithAnotherKey() { Answer({Runtime(Ostra::HostSystem::CRYPTOSTATE_SAFE, "key-0")}); }

   // The id "task-key" ties three things together: the task, its scripted states and the reference
   // that changeKey returns. Tests count the "info" reads on the same id.
   static void ChangeKeyAnswersTask(const std::vector<int>& states) {
      Mosk::HostDaemon::Get().AddTask("task-key", Mosk::kTaskRunning);
      Mosk::HostDaemon::Get().ScriptTaskStates("task-key", states);
      Mosk::HostDaemon::Get().SetAnswer("ha-crypto-manager", "changeKey", new Brask::MoRef("ostra.Task", "task-key"));
   }
};

TEST_F(HostKeyTest, ASafeHostWithTheSameKeyIsLeftAlone) {
   Answer({Runtime(Ostra::HostSystem::CRYPTOSTATE_SAFE, "key-1")});
   provider->UpdateHostKey();
   EXPECT_EQ(Lines("Host is already safe with the same key (keyId:key-1 KmsClusterId:kms-a)"), 1u);
   EXPECT_EQ(Calls("ha-crypto-manager", "enable") + Calls("ha-crypto-manager", "changeKey"), 0u);
   // The comparison needs only the ids, so the key material is not even fetched.
   EXPECT_EQ(SimHost::CountCalls("GetHostKeyMaterial"), 0u);
}

// Equal key ids end the update early only on a safe host. In the prepared state the key still has
// to be enabled.
TEST_F(HostKeyTest, APreparedHostGetsTheEnableAlsoWithItsCurrentKeyId) {
   Answer({Runtime(Ostra::HostSystem::CRYPTOSTATE_PREPARED, "key-1")});
   provider->UpdateHostKey();
   const auto enables = Mosk::HostDaemon::Get().GetCalls("enable");
   ASSERT_EQ(enables.size(), 1u);
   auto* key = dynamic_cast<Ostra::Encryption::CryptoKeyPlain*>(enables[0].args.at(0).GetPtr());
   ASSERT_NE(key, nullptr);
   EXPECT_EQ(key->algorithm, "AES-256");
   EXPECT_EQ(key->keyData, kKeyBase64);
   EXPECT_EQ(key->keyId->keyId, "key-1");
   EXPECT_EQ(Lines("Initial host key set to keyId:key-1 (KmsClusterId:kms-a)"), 1u);
   ExpectNoKeyInLog();
}

TEST_F(HostKeyTest, AnIncapableHostIsPreparedAndFailsWhenItStaysSo) {
   // The first answer has no crypto state, the second shows the host as prepared, so one update
   // goes through both prepare and enable.
   Answer({Runtime(nullptr), Runtime(Ostra::HostSystem::CRYPTOSTATE_PREPARED)});
   provider->UpdateHostKey();
   EXPECT_EQ(Calls("ha-crypto-manager", "prepare"), 1u);
   EXPECT_EQ(Calls("ha-crypto-manager", "enable"), 1u);

   Answer({Runtime(Ostra::HostSystem::CRYPTOSTATE_INCAPABLE)});
   Mosk::HostDaemon::Get().FailMethod("prepare", new Ostra::Fault::InvalidState());
   try {
      provider->UpdateHostKey();
      FAIL() << "no exception";
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      EXPECT_EQ(e.GetMessage(), "Cannot prepare host crypto state");
   }
   EXPECT_EQ(Lines("Failed to prepare host crypto state"), 1u);
}

TEST_F(HostKeyTest, AnInvalidHostKeyIsRefused) {
   Configure([](SimHost::HostConfig& config) { config.encryption.kmsClusterId = ""; });
   EXPECT_THROW(provider->UpdateHostKey(), Pellux::Lib::Quarn::QuarnCtlException);
   // The earlier change to the cluster id stays in force, since Configure() edits what is there.
   // New for the second call are only this flag and the scripted runtime.
   Configure([](SimHost::HostConfig& config) { config.encryption.hostKeyFlag = true; });
   Answer({Runtime(Ostra::HostSystem::CRYPTOSTATE_SAFE, "key-1", "")});
   EXPECT_NO_THROW(provider->UpdateHostKey());
}

TEST_F(HostKeyTest, AChangeKeyTaskStillRunningTimesOutAfter41ReadsAnd120Seconds) {
   SafeWithAnotherKey();
   // A single state is enough for all 41 reads, because the last scripted state repeats.
   ChangeKeyAnswersTask({Mosk::kTaskRunning});
   const std::int64_t start = Halvek::System::GetMonotonicTimeUs();
   try {
      provider->UpdateHostKey();
      FAIL() << "no fault";
   } catch (const Brask::Fault::SystemError::Exception& e) {
      EXPECT_EQ(static_cast<Brask::Fault::SystemError*>(e.GetFault())->reason, "ChangeKey task timed out");
   }
   // In microseconds, so 120 seconds. The 41 reads leave 40 gaps between them, 3 seconds each on
   // average.
   EXPECT_EQ(Halvek::System::GetMonotonicTimeUs() - start, 120000000);
   EXPECT_EQ(Calls("task-key", "info"), 41u);
   ExpectNoKeyInLog();
}

TEST_F(HostKeyTest, AChangeKeyTaskThatEndsIsLogged) {
   SafeWithAnotherKey();
   ChangeKeyAnswersTask({Mosk::kTaskRunning, Mosk::kTaskRunning, Mosk::kTaskSuccess});
   provider->UpdateHostKey();
   EXPECT_EQ(Lines("Host key changed to keyId:key-1 (KmsClusterId:kms-a)"), 1u);
   // One read per scripted state: polling stops at the first success.
   EXPECT_EQ(Calls("task-key", "info"), 3u);
}

TEST_F(HostKeyTest, UnreadableKeyMaterialOnASafeHostKeepsTheCurrentKey) {
   SafeWithAnotherKey();
   SimHost::FailCall("GetHostKeyMaterial", 1, "kms unreachable");
   provider->UpdateHostKey();
   EXPECT_EQ(Lines("Failed to retrieve host key from KMS: kms unreachable"), 1u);
   const auto kept = log->Find("Host key material unavailable, keeping the current host key (keyId:key-1 KmsClusterId:kms-a)");
   ASSERT_EQ(kept.size(), 1u);
   EXPECT_EQ(kept[0].level, 4);
   EXPECT_EQ(Calls("ha-crypto-manager", "changeKey"), 0u);
   // On a host that is not safe yet the failure passes.
   Answer({Runtime(Ostra::HostSystem::CRYPTOSTATE_PREPARED)});
   SimHost::FailCall("GetHostKeyMaterial", 1, "kms unreachable");
   EXPECT_THROW(provider->UpdateHostKey(), Pellux::Lib::Quarn::QuarnCtlException);
}

// Unlike a failed prepare, these two faults are only logged and do not reach the caller.
TEST_F(HostKeyTest, RefusalsOfTheCryptoManagerEndNormally) {
   Answer({Runtime(Ostra::HostSystem::CRYPTOSTATE_PREPARED)});
   Mosk::HostDaemon::Get().FailMethod("enable", new Ostra::Fault::AlreadyExists());
   EXPECT_NO_THROW(provider->UpdateHostKey());
   EXPECT_EQ(Lines("Host is already in crypto safe state with a different host key"), 1u);
   SafeWithAnotherKey();
   Mosk::HostDaemon::Get().FailMethod("changeKey", new Ostra::Fault::InvalidState());
   EXPECT_NO_THROW(provider->UpdateHostKey());
   EXPECT_EQ(Lines("Failed to change host key: "), 1u);
}

TEST_F(HostKeyTest, CoreDumpEncryptionDisabledDoesNothing) {
   Configure([](SimHost::HostConfig& config) { config.encryption.coreDumpEncryptionDisabled = true; });
   provider->UpdateHostKey();
   EXPECT_EQ(Lines("Core dump encryption is disabled in SUNDR"), 1u);
   // GetCalls() without a method covers all calls, so not even the runtime state may have been
   // read.
   EXPECT_TRUE(Mosk::HostDaemon::Get().GetCalls().empty());
}

} // namespace

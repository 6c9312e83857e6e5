/*
 * Sends whole requests through the provider's Update and checks what reaches the simulated host:
 * recorded change lines, the stored host configuration, published properties, log lines and
 * faults. A test builds a ConfigInfo or ConfigInfoEx, hands it over, and runs the queued work with
 * RunAll where publications matter. Switches and settings that a test changes have to be put back
 * afterwards. UpdateLocksTest builds on the first fixture: a scripted host-key task parks one
 * update in its poll, a second update and a status query run against it, and advancing the pool
 * clock lets the first one finish.
 */
#include "ConfigFixture.h"

#include "FaultChecks.h"
#include "OnScopeExit.h"
#include "mosk/HostDaemon.h"
#include "norvex/NorvexTest.h"
#include "ulkctl/QuarnUtil.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Ostra::Quarn::Host::ConfigInfo;
using Ostra::Quarn::Host::ConfigInfoEx;
using QuarnTest::ConfigFixture;
using QuarnTest::FaultOf;
namespace SimHost = UlkCtl::Quarn::SimHost;
using Nics = std::vector<std::shared_ptr<Quarnsvc::QuarnNicConfig>>;

const char kRemote[] = "52c10000-0000-0000-0000-000000000002";
const char kRemoteHost[] = "52c10000-0000-0000-0000-0000000000bb";

class ConfigUpdateTest : public ConfigFixture {
protected:
   void TearDown() override {
      // A failed ASSERT returns from the test body at once, so the switches are put back here,
      // where it happens on that path too, and not at the end of the tests that turn them on.
      for (const char* name : {"Kvb", "CompressionOnly", "InTransitEncryption"}) {
         Switch(name, false);
      }
      Norvex::Test::Reset();
      ConfigFixture::TearDown();
   }

   // Counts the recorded updates whose path equals the given one exactly, so a change published
   // under a longer, nested path is not counted. Tests compare the count before and after RunAll
   // to tell a queued publication from a delivered one.
   static std::size_t Publications(const std::string& propertyPath) {
      std::size_t count = 0;
      for (const PropertyUpdate& update : PropertyUpdates()) {
         count += update.path == propertyPath ? 1 : 0;
      }
      return count;
   }

   // In `Append(Port(device).GetPtr())` the temporary Ref lives until the end of the full
   // expression, so the raw pointer stays valid while Append runs.
   static Halvek::Ref<ConfigInfo::NetworkInfo::PortConfig> Port(const std::string& device) {
      Halvek::Ref<ConfigInfo::NetworkInfo::PortConfig> port = new ConfigInfo::NetworkInfo::PortConfig();
      port->device = device;
      return port;
   }

   // Fills both address families and both ports with fixed values, so the name is the one thing in
   // which two interfaces from here differ.
   static std::shared_ptr<Quarnsvc::QuarnNicConfig> Nic(const std::string& name) {
      auto nic = std::make_shared<Quarnsvc::QuarnNicConfig>();
      nic->ulknicName = name;
      nic->upstreamIpV4Address = "224.1.2.3";
      nic->downstreamIpV4Address = "224.2.3.4";
      nic->upstreamIpV6Address = "FF19:0:0:0:0:1:2:3";
      nic->downstreamIpV6Address = "FF19:0:0:0:0:2:3:4";
      nic->upstreamPort = 12345;
      nic->downstreamPort = 23451;
      nic->quarnTraffic = true;
      return nic;
   }

   // Runs the update on the calling thread, so a fault comes straight back to FaultOf or
   // EXPECT_THROW. `hasNics` is passed apart from the list because an empty list alone could not
   // tell "no list passed" from "a list with no entries".
   void Update(ConfigInfo* request, bool hasNics = false, const Nics& nics = Nics()) {
      provider->Update(request, hasNics, nics, Nerra::QuarnSystemProvider::Task());
   }

   // Runs `call` on another thread: whether it ended within the bound, so that a lock left
   // taken fails the test instead of hanging it.
   static bool EndsOnAnotherThread(const std::function<void()>& call) {
      // The promise is shared between this function and the thread: after a timeout this function
      // returns while the thread may still run, and a promise on the stack would be gone when
      // `set_value` is reached.
      auto done = std::make_shared<std::promise<void>>();
      std::future<void> ended = done->get_future();
      // Detached, because a join, or the destructor of a future from std::async, would wait for
      // the stuck call without a bound. `call` must not throw: an exception that leaves a thread
      // function ends the process.
      std::thread([call, done] {
         call();
         done->set_value();
      }).detach();
      return ended.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
   }
};

TEST_F(ConfigUpdateTest, AFaultDomainOnlyRequestChangesOnlyTheFaultDomainAndPublishesTheConfiguration) {
   Halvek::Ref<ConfigInfo> request = new ConfigInfo();
   request->faultDomainInfo = new ConfigInfo::FaultDomainInfo();
   request->faultDomainInfo->name = "fd-a";
   Update(request.GetPtr());
   // Comparing the whole list, and not searching it for one line, is what proves that the request
   // changed nothing besides the fault domain.
   EXPECT_EQ(Changes(), std::vector<std::string>{"SetHostFaultDomain name=fd-a"});
   // The publication is queued work: Update has returned, yet the count is still 0, and it becomes
   // 1 once RunAll has run the queue.
   EXPECT_EQ(Publications("config.quarnHostConfig"), 0u);
   RunAll();
   EXPECT_EQ(Publications("config.quarnHostConfig"), 1u);
   EXPECT_EQ(Extended()->faultDomainInfo->name, "fd-a");
}

TEST_F(ConfigUpdateTest, EnablingAnEnabledDataNodeNeitherJoinsNorLeaves) {
   Halvek::Ref<ConfigInfo> request = new ConfigInfo();
   request->enabled = true;
   Update(request.GetPtr());
   // The queue is run before the checks, so a count of 0 means that nothing was queued and not
   // merely that it had yet to run.
   RunAll();
   EXPECT_TRUE(Changes().empty());
   EXPECT_EQ(Publications("config.quarnHostConfig"), 0u);
}

TEST_F(ConfigUpdateTest, AnAbsentConfigurationAppliesOnlyAPassedInterfaceList) {
   Update(nullptr);
   RunAll();
   EXPECT_TRUE(Changes().empty());
   EXPECT_EQ(Publications("config.quarnHostConfig"), 0u);

   // The request is null again, but this time the list is marked as passed. As the first call left
   // no change behind, the single entry expected below must come from this one.
   Update(nullptr, true, Nics{Nic("vmk3")});
   const std::vector<std::string> changes = Changes();
   ASSERT_EQ(changes.size(), 1u);
   // `rfind(prefix, 0)` can match only at position 0, which makes it a starts-with test. The rest
   // of the line is searched for the name alone, so the test does not depend on how the other
   // interface fields are printed.
   EXPECT_EQ(changes[0].rfind("SetUlkNicConfig2 ", 0), 0u) << changes[0];
   EXPECT_NE(changes[0].find("vmk3"), std::string::npos) << changes[0];
}

TEST_F(ConfigUpdateTest, DuplicatePortsFailBeforeAnyPluginChange) {
   Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
   request->faultDomainInfo = new ConfigInfo::FaultDomainInfo();
   request->faultDomainInfo->name = "fd-a";
   request->networkInfo = new ConfigInfo::NetworkInfo();
   // The two "vmk1" entries are kept apart by "vmk2", so a check that compared only neighbouring
   // ports would not find them.
   for (const char* device : {"vmk1", "vmk2", "vmk1"}) {
      request->networkInfo->GetPort()->Append(Port(device).GetPtr());
   }
   // The fault domain and the RDMA setting are valid parts that would be applied by themselves.
   // With them in the request, an empty change list shows that the ports are checked before the
   // first part is applied.
   request->rdmaConfig = new Ostra::Quarn::RdmaConfig();
   request->rdmaConfig->rdmaEnabled = true;
   Halvek::Ref<Brask::MethodFault> fault = FaultOf([&] { Update(request.GetPtr()); });
   // The cast gives null for a fault of another type and also when there was no fault, so the
   // ASSERT after it covers both before `device` is read.
   auto* duplicate = dynamic_cast<Ostra::Fault::DuplicateQuarnNetworkInterface*>(fault.GetPtr());
   ASSERT_NE(duplicate, nullptr);
   EXPECT_EQ(duplicate->device, "vmk1");
   EXPECT_EQ(Lines("Error validating network info: duplicate interface names found: \"vmk1\""), 1u);
   EXPECT_TRUE(Changes().empty());
}

TEST_F(ConfigUpdateTest, ARefusedDataEfficiencyChangesNothingElseOfTheRequest) {
   Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
   request->faultDomainInfo = new ConfigInfo::FaultDomainInfo();
   request->faultDomainInfo->name = "fd-a";
   request->dataEfficiencyInfo = new Ostra::Quarn::DataEfficiencyConfig();
   request->dataEfficiencyInfo->dedupEnabled = true;
   // Dedup together with compression is the refused pair. The fault domain in the same request is
   // valid, so it would show up in Changes() if steps were applied before the refusal.
   request->dataEfficiencyInfo->compressionEnabled = true;
   EXPECT_THROW(Update(request.GetPtr()), Brask::Fault::SystemError::Exception);
   EXPECT_TRUE(Changes().empty());
}

TEST_F(ConfigUpdateTest, DataEfficiencyHandsThePairWithCompressionOnlyUnderTheSwitch) {
   // Each row gives the one change line expected. The value is 2 with dedup on, whether
   // compression is off or unset, 1 for compression alone, which appears here only with the switch
   // on, and 0 when neither is wanted.
   struct Case {
      bool switchOn;
      bool dedup;
      int compression;  // -1 unset
      const char* change;
   };
   for (const Case& c : {Case{true, false, -1, "SetDataEfficiencyMode value=0"},
                         Case{true, false, 1, "SetDataEfficiencyMode value=1"},
                         Case{true, true, 0, "SetDataEfficiencyMode value=2"},
                         Case{false, false, 0, "SetDataEfficiencyMode value=0"},
                         Case{false, true, -1, "SetDataEfficiencyMode value=2"}}) {
      Switch("CompressionOnly", c.switchOn);
      // Changes() keeps growing over the loop, so only the part added by this row is compared. In
      // the third row `before` is 2, and the comparison starts at the third entry.
      const std::size_t before = Changes().size();
      Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
      request->dataEfficiencyInfo = new Ostra::Quarn::DataEfficiencyConfig();
      request->dataEfficiencyInfo->dedupEnabled = c.dedup;
      // For -1 the field is not touched, which keeps "unset" apart from an explicit false; the
      // table has rows for both.
      if (c.compression >= 0) request->dataEfficiencyInfo->compressionEnabled = c.compression == 1;
      Update(request.GetPtr());
      const std::vector<std::string> changes = Changes();
      EXPECT_EQ(std::vector<std::string>(changes.begin() + before, changes.end()), std::vector<std::string>{c.change})
         << c.switchOn << c.dedup << c.compression;
   }
}

TEST_F(ConfigUpdateTest, AUnicastAddressWithoutAPortIsAppliedWithTheDefaultPort) {
   Switch("Kvb", true);
   // The status is stored under the binary form of the UUID, so the string used in the request has
   // to be converted first.
   Norvex::Test::SetClusterStatus(UlkCtl::Quarn::QuarnUtil::ConvertFromQuarnUuidStr(kRemote), 1);
   Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
   request->unicastConfig = new Ostra::Quarn::Host::ServerClusterUnicastConfig();
   Halvek::Ref<Ostra::Quarn::Host::ServerClusterUnicastInfo> cluster = new Ostra::Quarn::Host::ServerClusterUnicastInfo();
   cluster->clusterUuid = kRemote;
   Halvek::Ref<Ostra::Quarn::ServerHostUnicastInfo> host = new Ostra::Quarn::ServerHostUnicastInfo();
   host->hostUuid = kRemoteHost;
   for (int port : {0, 2233}) {
      Halvek::Ref<Ostra::Cluster::QuarnUnicastAddressInfo> address = new Ostra::Cluster::QuarnUnicastAddressInfo();
      address->address = port == 0 ? "10.0.0.7" : "10.0.0.8";
      if (port != 0) address->port = port;
      host->GetUnicastSpec()->Append(address.GetPtr());
   }
   cluster->GetUnicastInfo()->Append(host.GetPtr());
   request->unicastConfig->GetRemoteUnicastConfig()->Append(cluster.GetPtr());
   Update(request.GetPtr());
   const std::string prefix = "AddUnicastAgent host=" + std::string(kRemoteHost) + " number=3 flag=1 address=";
   const std::string suffix = " value=0 texts=,, cluster=" + std::string(kRemote);
   // The full lines are compared in order, so the test also holds that both addresses are applied
   // in the order of the request, under the same host and cluster.
   const std::vector<std::string> expected = {prefix + "10.0.0.7 port=12321" + suffix,
                                              prefix + "10.0.0.8 port=2233" + suffix};
   EXPECT_EQ(Changes(), expected);
}

TEST_F(ConfigUpdateTest, RemoteDatastoresKeepTheirClusterUnderTheKvbSwitch) {
   Switch("Kvb", true);
   Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
   request->datastoreInfo = new Ostra::Quarn::DatastoreConfig();
   Halvek::Ref<Ostra::Quarn::RemoteDatastoreConfig> remote = new Ostra::Quarn::RemoteDatastoreConfig();
   remote->uuid = "ds-remote";
   remote->name = "far";
   remote->clusterUuid = kRemote;
   request->datastoreInfo->GetDatastores()->Append(remote.GetPtr());
   Update(request.GetPtr());
   // The stored record is read, and not the change lines, because the point is that the cluster
   // UUID is kept next to the datastore UUID on the host.
   const SimHost::HostConfig config = SimHost::GetHostConfig();
   ASSERT_EQ(config.datastores.size(), 1u);
   EXPECT_EQ(config.datastores[0].GetUuid(), "ds-remote");
   EXPECT_EQ(config.datastores[0].GetClusterUuid(), kRemote);
}

TEST_F(ConfigUpdateTest, EncryptionSentToADisabledHostIsIgnoredWithALevelFourLine) {
   // The simulated host is changed directly here, behind the provider's back. Invalidate then
   // drops what the provider has cached, so the update works from the disabled state.
   SimHost::SetCluster(false, std::string(), std::string());
   Invalidate();
   Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
   request->encryptionInfo = new Ostra::Quarn::Host::EncryptionInfo();
   request->encryptionInfo->enabled = true;
   request->encryptionInfo->kekId = std::string("kek-9");
   Update(request.GetPtr());
   // The request is not refused: Update returns normally, and this line is the trace it leaves.
   // The level is checked too, since the errors in this test file are logged at level 3 and this
   // is not one.
   const auto lines = log->Find("Ignore encryption reconfiguration when Quarn is disabled.");
   ASSERT_EQ(lines.size(), 1u);
   EXPECT_EQ(lines[0].level, 4);
   EXPECT_TRUE(Changes().empty());
}

TEST_F(ConfigUpdateTest, EncryptionWithEnabledUnsetSetsTheHostKeyOutsideTheProviderLockThenClaims) {
   Configure([](SimHost::HostConfig& config) { config.encryption.coreDumpEncryptionDisabled = true; });
   // Starts as true so that the test fails if the hook never sees the operation; only a call made
   // with the provider lock free can turn it to false.
   bool lockHeldDuringHostKey = true;
   SimHost::SetCallHook([&](const std::string& operation) {
      if (operation == "IsCoreDumpEncryptionDisabled") {
         lockHeldDuringHostKey = provider->IsLockHeld();
      }
   });
   Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
   request->encryptionInfo = new Ostra::Quarn::Host::EncryptionInfo();
   // `enabled` stays unset and only the key is given. The checks at the end expect the host to
   // store encryption as on, with "kek-9".
   request->encryptionInfo->kekId = std::string("kek-9");
   Update(request.GetPtr());
   // An empty hook replaces the lambda, which refers to a local of this test and must not be
   // called once that local is gone.
   SimHost::SetCallHook(SimHost::CallHook());
   EXPECT_FALSE(lockHeldDuringHostKey);
   EXPECT_EQ(Lines("Core dump encryption is disabled in SUNDR"), 1u);
   EXPECT_EQ(Lines("ClaimUnmountedDiskGroup request: doWait: 2, encPostCheck: true, keyChanged: false, "
                   "deepRekey: false"),
             1u);
   const SimHost::HostConfig config = SimHost::GetHostConfig();
   EXPECT_TRUE(config.encryption.enabled);
   EXPECT_EQ(config.encryption.kekId, "kek-9");
}

TEST_F(ConfigUpdateTest, TurningEncryptionOffRefreshesTheDiskCache) {
   Configure([](SimHost::HostConfig& config) { config.encryption.enabled = true; });
   // Called for its side effect of filling the storage cache. The ASSERT that follows makes sure
   // it was valid, so that finding it invalid later can be put down to the update.
   Extended();
   ASSERT_TRUE(provider->IsStorageInfoValid());
   Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
   request->encryptionInfo = new Ostra::Quarn::Host::EncryptionInfo();
   request->encryptionInfo->enabled = false;
   Update(request.GetPtr());
   EXPECT_EQ(Lines("Refresh disk cache after turning off encryption"), 1u);
   EXPECT_FALSE(provider->IsStorageInfoValid());
   // RunAll is deliberately absent before this check: it is the queued refresh that is looked for,
   // not its result.
   EXPECT_TRUE(provider->HasDiskRefreshPending());
   EXPECT_FALSE(SimHost::GetHostConfig().encryption.enabled);
}

TEST_F(ConfigUpdateTest, AKernelControlFailureOfAStepIsLoggedAndBecomesASystemErrorWithBothLocksFree) {
   SimHost::FailCall("GetNodeType", 1, "node type unreadable");
   Halvek::Ref<ConfigInfo> request = new ConfigInfo();
   request->enabled = true;
   Halvek::Ref<Brask::MethodFault> fault = FaultOf([&] { Update(request.GetPtr()); });
   auto* error = dynamic_cast<Brask::Fault::SystemError*>(fault.GetPtr());
   ASSERT_NE(error, nullptr);
   // The text given to FailCall comes through unchanged, as the reason of the fault and again at
   // the end of the log line.
   EXPECT_EQ(error->reason, "node type unreadable");
   const auto lines = log->Find("Error occurs when updating QUARN with fault: node type unreadable");
   ASSERT_EQ(lines.size(), 1u);
   EXPECT_EQ(lines[0].level, 3);
   EXPECT_FALSE(provider->IsLockHeld());
   // Another thread takes both locks: a second update, then the provider lock alone.
   EXPECT_TRUE(EndsOnAnotherThread([this] {
      // A null request changes nothing by itself, so it serves as a plain probe: it returns within
      // the bound only if the failed update has let go of its lock.
      Update(nullptr);
      Locked([] {});
   }));
}

TEST_F(ConfigUpdateTest, AFailureAfterTheLocksWereReleasedIsConvertedTheSameWay) {
   // Witness configurations are refused on an enabled data node, so the host must report node type
   // 1 for the request to get past validation to the call that fails.
   Sim::SetSetting("ulkctl.nodeType", "1");
   SimHost::FailCall("GetPreferredFaultDomain", 1, "fault domain unreadable");
   Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
   Halvek::Ref<Ostra::Quarn::WitnessHostConfig> witness = new Ostra::Quarn::WitnessHostConfig();
   witness->subClusterUuid = kCluster;
   witness->preferredFaultDomainName = "fd-b";
   request->GetWitnessHostConfig()->Append(witness.GetPtr());
   Halvek::Ref<Brask::MethodFault> fault = FaultOf([&] { Update(request.GetPtr()); });
   // Erased before the first ASSERT, which could leave the test early; the TearDown above does not
   // erase this setting, and later tests would run as a witness. FaultOf has caught the fault, so
   // this line is reached.
   Sim::EraseSetting("ulkctl.nodeType");
   auto* error = dynamic_cast<Brask::Fault::SystemError*>(fault.GetPtr());
   ASSERT_NE(error, nullptr);
   EXPECT_EQ(error->reason, "fault domain unreadable");
   EXPECT_EQ(Lines("Error occurs when updating QUARN with fault: fault domain unreadable"), 1u);
}

TEST_F(ConfigUpdateTest, PreferredFaultDomainsOfAWitnessAreSetOnlyWhereTheyDiffer) {
   Sim::SetSetting("ulkctl.nodeType", "1");
   // One of the two clusters already has the fault domain that the request names: kRemote holds
   // "fd-same", so its entry is skipped with a log line, while kCluster gets "fd-new" and gives
   // the only change.
   Configure([](SimHost::HostConfig& config) {
      SimHost::ClusterRecord sub;
      sub.clusterUuid = kRemote;
      sub.preferredFaultDomain = "fd-same";
      config.subClusters.push_back(sub);
   });
   Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
   for (const auto& entry : {std::make_pair(kCluster, "fd-new"), std::make_pair(kRemote, "fd-same")}) {
      Halvek::Ref<Ostra::Quarn::WitnessHostConfig> witness = new Ostra::Quarn::WitnessHostConfig();
      witness->subClusterUuid = entry.first;
      witness->preferredFaultDomainName = entry.second;
      request->GetWitnessHostConfig()->Append(witness.GetPtr());
   }
   Update(request.GetPtr());
   Sim::EraseSetting("ulkctl.nodeType");
   EXPECT_EQ(Changes(), std::vector<std::string>{"SetPreferredFaultDomain name=fd-new uuid=" + std::string(kCluster)});
   EXPECT_EQ(Lines("Update cluster(" + std::string(kCluster) + ") preferred faultdomain to fd-new"), 1u);
   EXPECT_EQ(Lines("Skip preferred faultdomain setting of cluster " + std::string(kRemote)), 1u);
}

TEST_F(ConfigUpdateTest, AKmsPasswordReachesTheStoredRecordButNotTheRead) {
   Configure([](SimHost::HostConfig& config) { config.encryption.enabled = true; });
   Halvek::Ref<Ostra::Encryption::KmipServerSpec> kms = new Ostra::Encryption::KmipServerSpec();
   kms->clusterId = new Ostra::Encryption::KeyProviderId();
   kms->clusterId->id = "kms-cluster";
   kms->info = new Ostra::Encryption::KmipServerInfo();
   kms->info->name = "kms-a";
   kms->info->address = "10.2.2.2";
   kms->info->port = 5696;
   kms->info->userName = std::string("admin");
   kms->password = std::string("the-kms-password");
   Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
   request->encryptionInfo = new Ostra::Quarn::Host::EncryptionInfo();
   // Turned off, so that no host key is asked for.
   request->encryptionInfo->enabled = false;
   request->encryptionInfo->GetKmipServers()->Append(kms.GetPtr());
   Update(request.GetPtr());
   const SimHost::HostConfig stored = SimHost::GetHostConfig();
   ASSERT_EQ(stored.encryption.kmsServers.size(), 1u);
   EXPECT_EQ(stored.encryption.kmsServers[0].password, "the-kms-password");
   // Without this the read could be answered from what the provider had cached, and would say
   // nothing about how the stored record is turned into the returned one.
   Invalidate();
   const auto info = Extended()->encryptionInfo;
   ASSERT_TRUE(info);
   ASSERT_EQ(info->kmipServers->GetLength(), 1u);
   const auto& read = info->kmipServers->GetValues()[0];
   // The user name shows that the record itself was read back, so the missing password is left out
   // on purpose and is not a sign of an empty record.
   EXPECT_EQ(read->info->userName.GetValue(), "admin");
   EXPECT_FALSE(read->password.IsSet());
}

} // namespace

namespace {

// An update waiting in the host-key poll holds _updateLock but not the provider lock.
class UpdateLocksTest : public ConfigUpdateTest {
protected:
   void SetUp() override {
      ConfigUpdateTest::SetUp();
      // The configured key "key-1" differs from the "key-0" that the runtime answer reports below,
      // and this difference is what makes the update ask for a key change.
      Configure([](SimHost::HostConfig& config) {
         config.encryption.hostKeyId = "key-1";
         config.encryption.kmsClusterId = "kms-a";
         config.encryption.hostKeyMaterial = "raw-host-key-bytes";
      });
      // Safe with another key: the key change runs as a host-daemon task, read every 3 s.
      Halvek::Ref<Ostra::Host::HostRuntimeInfo> runtime = new Ostra::Host::HostRuntimeInfo();
      runtime->cryptoState = std::string(Ostra::HostSystem::CRYPTOSTATE_SAFE);
      runtime->cryptoKeyId = new Ostra::Encryption::CryptoKeyId();
      runtime->cryptoKeyId->keyId = "key-0";
      Mosk::HostDaemon::Get().ScriptAnswers("ha-host", "runtime", {runtime.GetPtr()});
      Mosk::HostDaemon::Get().AddTask("task-key", Mosk::kTaskRunning);
      // The first read finds the task running and the second finds it done, so an update has
      // exactly one poll interval to wait through, and the test decides when that interval passes.
      Mosk::HostDaemon::Get().ScriptTaskStates("task-key", {Mosk::kTaskRunning, Mosk::kTaskSuccess});
      Mosk::HostDaemon::Get().SetAnswer("ha-crypto-manager", "changeKey", new Brask::MoRef("ostra.Task", "task-key"));
   }

   // Tells where the first update stands: 1 means it has seen the running task and is waiting for
   // the next poll, 2 means it has seen the task succeed.
   static std::size_t TaskReads() {
      std::size_t reads = 0;
      for (const Mosk::RecordedCall& call : Mosk::HostDaemon::Get().GetCalls("info")) {
         reads += call.id == "task-key" ? 1 : 0;
      }
      return reads;
   }

   // Spins, without sleeping, until `done` holds; false after the bound.
   static bool Within(const std::function<bool()>& done) {
      // This bound is real time and does not move with the pool's clock, so a step that never
      // happens ends the wait even while the pool clock stands still.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!done()) {
         if (std::chrono::steady_clock::now() > deadline) {
            return false;
         }
         std::this_thread::yield();
      }
      return true;
   }
};

TEST_F(UpdateLocksTest, WhileAnUpdateWaitsForTheHostKeyASecondUpdateWaitsAndHostStatusAnswers) {
   // Both flags are written by the hook on an update's thread and read by the test's own thread,
   // hence the atomics.
   std::atomic<bool> faultDomainSet{false};
   std::atomic<bool> claimedBeforeFaultDomain{false};
   SimHost::SetCallHook([&](const std::string& operation) {
      if (operation == "SetHostFaultDomain") {
         // Evaluated at the moment the second update makes its change. One claim line at that
         // point proves that the first update had already gone on past its key wait, which a look
         // at the log after the end could not show.
         claimedBeforeFaultDomain = Lines("ClaimUnmountedDiskGroup request: doWait: 2") == 1;
         faultDomainSet = true;
      }
   });
   Halvek::Ref<ConfigInfoEx> encryption = new ConfigInfoEx();
   encryption->encryptionInfo = new Ostra::Quarn::Host::EncryptionInfo();
   encryption->encryptionInfo->enabled = true;
   Halvek::Ref<ConfigInfo> faultDomain = new ConfigInfo();
   faultDomain->faultDomainInfo = new ConfigInfo::FaultDomainInfo();
   faultDomain->faultDomainInfo->name = "fd-second";

   // Declared before `release` on purpose. Locals are destroyed in reverse order, so the clock is
   // advanced first; the futures from std::async, whose destructors block until their threads end,
   // come after it and can finish.
   std::future<void> first;
   std::future<void> second;
   // Should a check below fail, the first update still gets its time before the futures wait.
   Nerra::OnScopeExit release([this] {
      SimHost::SetCallHook(SimHost::CallHook());
      pool->AdvanceClock(200000000);
   });
   first = std::async(std::launch::async, [&] { Update(encryption.GetPtr()); });
   // From here on the first update is known to sit between its two task reads, as the pool clock
   // has not been moved yet.
   ASSERT_TRUE(Within([] { return TaskReads() == 1; }));

   std::atomic<bool> secondStarted{false};
   second = std::async(std::launch::async, [&] {
      // Set just before the call, so it tells only that the thread is running, not that it has
      // reached the lock. The yields further down give it time to get there before the fault
      // domain is checked.
      secondStarted = true;
      Update(faultDomain.GetPtr());
   });
   ASSERT_TRUE(Within([&] { return secondStarted.load(); }));
   Halvek::Ref<Ostra::Quarn::Host::ClusterStatus> status;
   // The query takes the provider lock on a thread of its own. It can end within the bound only if
   // the waiting update does not hold that lock.
   EXPECT_TRUE(EndsOnAnotherThread([&] { Locked([&] { provider->QueryHostStatus(status, std::string()); }); }));
   ASSERT_TRUE(status);
   EXPECT_EQ(status->uuid.GetValue(), kCluster);
   for (int i = 0; i < 10000; ++i) {
      std::this_thread::yield();
   }
   EXPECT_FALSE(faultDomainSet);

   // The clock counts microseconds: 3000000 is the 3 s poll interval, just enough for the second
   // read, which finds the task done.
   pool->AdvanceClock(3000000);
   ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
   ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
   // `get` throws again whatever the update threw on its thread; after `wait_for` alone a fault
   // would go unnoticed.
   first.get();
   second.get();
   EXPECT_EQ(TaskReads(), 2u);
   EXPECT_EQ(Lines("Host key changed to keyId:key-1 (KmsClusterId:kms-a)"), 1u);
   EXPECT_TRUE(faultDomainSet);
   EXPECT_TRUE(claimedBeforeFaultDomain);
}

} // namespace

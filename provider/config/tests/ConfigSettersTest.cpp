/*
 * Checks which plug-in calls the provider's configuration setters make, with which values and in
 * what order. A test fills in a request, calls the setter and compares the host's recorded changes
 * with an exact list, so a missing, extra or reordered call fails it. Unset optional fields and
 * null requests are expected to change nothing. The later tests cover failures, fault domains, the
 * comparison of datastore lists and automatic disk claiming.
 */
#include "ConfigFixture.h"

#include <string>
#include <vector>

namespace {

using QuarnTest::ConfigFixture;
namespace SimHost = UlkCtl::Quarn::SimHost;
using Datastore = Pellux::Quarn::QuarnDatastore;

class ConfigSettersTest : public ConfigFixture {
protected:
   // Individual tests switch these two features on; erasing them here keeps that from reaching the
   // next test, even after a failed assertion.
   void TearDown() override {
      Sim::EraseSetting("ulkctl.feature.Telmic");
      Sim::EraseSetting("ulkctl.feature.CompressionOnly");
      ConfigFixture::TearDown();
   }

   // Builds an entry as a request carries it. The default flag is off unless asked for, which
   // matters for the datastore tests below.
   static std::shared_ptr<Datastore> Store(const std::string& uuid, const std::string& name, bool isDefault = false) {
      return std::make_shared<Datastore>(uuid, name, std::string(), isDefault);
   }
};

// The request says disable while the plug-in call says enable, so true has to arrive as 0. The
// fields left unset and the null internal part add no calls.
TEST_F(ConfigSettersTest, OnlyDisableSiteReadLocalityMakesOneCallWithFalse) {
   Halvek::Ref<Ostra::Quarn::QuarnExtendedConfig> extended = new Ostra::Quarn::QuarnExtendedConfig();
   extended->disableSiteReadLocality = true;
   Locked([&] { provider->UpdateExtendedConfig(extended.GetPtr(), nullptr); });
   EXPECT_EQ(Changes(), std::vector<std::string>{"SetSiteReadLocality value=0"});
}

// Sets a field of each kind and expects the calls in one fixed order, with the internal disk
// version last.
TEST_F(ConfigSettersTest, ExtendedConfigCallsFollowTheFieldOrder) {
   Halvek::Ref<Ostra::Quarn::QuarnExtendedConfig> extended = new Ostra::Quarn::QuarnExtendedConfig();
   // The largest value an unsigned 32-bit timer can hold; one more is refused in the next test.
   extended->objectRepairTimer = 4294967295L;
   extended->enableCustomizedSwapObject = true;
   extended->largeScaleClusterSupport = false;
   extended->proactiveRebalanceInfo = new Ostra::Quarn::ProactiveRebalanceInfo();
   extended->proactiveRebalanceInfo->enabled = true;
   extended->proactiveRebalanceInfo->threshold = 55;
   Halvek::Ref<Ostra::Quarn::QuarnInternalExtendedConfig> internal = new Ostra::Quarn::QuarnInternalExtendedConfig();
   // The top of the accepted range; 256 is refused in the next test.
   internal->mrdMaxDiskVersion = 255;
   Locked([&] { provider->UpdateExtendedConfig(extended.GetPtr(), internal.GetPtr()); });
   const std::vector<std::string> expected = {
      "SetObjectRepairTimer value=4294967295", "SetCustomizedSwapObject value=1",
      "SetLargeScaleClusterSupport value=0",   "SetProactiveRebalance value=1",
      "SetProactiveRebalanceThreshold value=55", "SetMaxDiskVersion value=255"};
   EXPECT_EQ(Changes(), expected);
   const SimHost::HostConfig config = SimHost::GetHostConfig();
   EXPECT_EQ(config.objectRepairTimer, 4294967295u);
   EXPECT_EQ(config.maxDiskVersion, 255);
}

// All values must be checked before the first plug-in call, so that a refused request leaves the
// host unchanged.
TEST_F(ConfigSettersTest, OutOfRangeExtendedValuesAreRefusedBeforeAnyCall) {
   struct Case {
      // -2 can mark an unset field because -1 is itself one of the values under test.
      long timer;  // -2: unset
      int version; // -2: unset
   };
   // The cases lie just outside each range: 4294967296 and -1 for the timer, 256 and -1 for the
   // version. The last pairs a valid timer of 100 with version 300, which shows that the good
   // value is not applied before the bad one is found.
   for (const Case& c : {Case{4294967296L, -2}, Case{-1, -2}, Case{-2, 256}, Case{-2, -1}, Case{100, 300}}) {
      Halvek::Ref<Ostra::Quarn::QuarnExtendedConfig> extended = new Ostra::Quarn::QuarnExtendedConfig();
      // A valid field in every request: if calls were made while checking, this one would show up
      // in the changes.
      extended->disableSiteReadLocality = false;
      if (c.timer != -2) extended->objectRepairTimer = c.timer;
      Halvek::Ref<Ostra::Quarn::QuarnInternalExtendedConfig> internal = new Ostra::Quarn::QuarnInternalExtendedConfig();
      if (c.version != -2) internal->mrdMaxDiskVersion = c.version;
      EXPECT_THROW(Locked([&] { provider->UpdateExtendedConfig(extended.GetPtr(), internal.GetPtr()); }),
                   Brask::Fault::InvalidArgument::Exception)
         << c.timer << " " << c.version;
   }
   EXPECT_TRUE(Changes().empty());
}

// Eleven setter calls give nine changes: the three with an unset or null argument add nothing, and
// the encryption setter makes two calls.
TEST_F(ConfigSettersTest, PlainSettersForwardTheirValues) {
   // Needed for the first pair below; with the switch off, the same pair gives mode 0, as the next
   // test shows.
   Sim::SetSetting("ulkctl.feature.CompressionOnly", "1");
   Locked([&] {
      // The pair (false, true) becomes mode 1 and (true, false) becomes mode 2.
      provider->UpdateDataEfficiencyConfig(std::make_pair(false, true));
      provider->UpdateDataEfficiencyConfig(std::make_pair(true, false));
      provider->UpdateDataEfficiencyConfig(Halvek::Optional<std::pair<bool, bool>>());
      provider->UpdateResyncIopsLimit(400);
      provider->UpdateResyncIopsLimit(Halvek::Optional<std::int32_t>());
      Halvek::Ref<Ostra::Quarn::QuarnUnmapConfig> unmap = new Ostra::Quarn::QuarnUnmapConfig();
      unmap->enable = true;
      provider->UpdateUnmapConfig(unmap.GetPtr());
      provider->UpdateUnmapConfig(nullptr);
      provider->UpdateRdmaConfig(true);
      provider->UpdateDataProtectionReplicationPort(31031);
      provider->UpdateDataProtectionDatastoreConfig(75);
      // Enabling and the rekey interval go out as separate calls, in that order. No state is set
      // in the request, and the call and the log both show "settled".
      Halvek::Ref<Ostra::Quarn::Host::DataInTransitEncryptionInfo> dit =
         new Ostra::Quarn::Host::DataInTransitEncryptionInfo();
      dit->enabled = true;
      dit->rekeyInterval = 30;
      provider->UpdateDataInTransitEncryption(*dit);
   });
   const std::vector<std::string> expected = {
      "SetDataEfficiencyMode value=1", "SetDataEfficiencyMode value=2", "SetResyncIopsLimit value=400",
      "SetUnmapEnabled value=1",       "SetRdmaEnabled value=1",        "SetReplicationPort value=31031",
      "SetUsageThreshold value=75",    "SetDataInTransitEncryption enabled=1 state=settled",
      "SetDataInTransitRekeyInterval value=30"};
   EXPECT_EQ(Changes(), expected);
   EXPECT_EQ(Lines("Update dit: isEnabled true, state settled"), 1u);
}

// The same pair gave mode 1 above with the switch on. Without it the setter still makes its call,
// but with mode 0.
TEST_F(ConfigSettersTest, CompressionWithoutTheCompressionOnlySwitchIsModeZero) {
   Locked([&] { provider->UpdateDataEfficiencyConfig(std::make_pair(false, true)); });
   EXPECT_EQ(Changes(), std::vector<std::string>{"SetDataEfficiencyMode value=0"});
}

// An empty string and an unset value differ: the empty one clears the target, the unset one makes
// no call. Three updates therefore give two changes.
TEST_F(ConfigSettersTest, ArchivalTargetIsSetClearedOrLeftAlone) {
   Locked([&] {
      provider->UpdateDataProtectionArchivalConfig(std::string("ds:///vol/archive/"));
      provider->UpdateDataProtectionArchivalConfig(std::string());
      provider->UpdateDataProtectionArchivalConfig(Halvek::Optional<std::string>());
   });
   const std::vector<std::string> expected = {"SetArchivalDatastoreUrl value=ds:///vol/archive/",
                                              "ClearArchivalDatastore "};
   EXPECT_EQ(Changes(), expected);
   EXPECT_EQ(SimHost::GetHostConfig().archivalDatastoreUrl, "");
}

// The plug-in's exception must be logged at level 3 with the setter's own text and then surface as
// a SystemError that carries the plug-in's message as its reason.
TEST_F(ConfigSettersTest, AKernelControlFailureBecomesSystemErrorAfterTheLine) {
   SimHost::FailCall("SetResyncIopsLimit", 1, "limit refused");
   try {
      Locked([&] { provider->UpdateResyncIopsLimit(10); });
      // Reached only if the setter returned normally; without it, a missing fault would go
      // unnoticed at this point.
      FAIL() << "no fault";
   } catch (const Brask::Fault::SystemError::Exception& e) {
      EXPECT_EQ(static_cast<Brask::Fault::SystemError*>(e.GetFault())->reason, "limit refused");
   }
   const auto lines = log->Find("Error updating QUARN resync iops limit config with host exception: limit refused");
   ASSERT_EQ(lines.size(), 1u);
   EXPECT_EQ(lines[0].level, 3);
}

// Within a cluster a name sets the fault domain and an empty name clears it. Once the host is out
// of the cluster, "rack-b" must add no call, so two changes remain.
TEST_F(ConfigSettersTest, FaultDomainIsIgnoredOutsideACluster) {
   Ostra::Quarn::Host::ConfigInfo::FaultDomainInfo info;
   info.name = "rack-a";
   Locked([&] { provider->UpdateFaultDomainInfo(info); });
   info.name = "";
   Locked([&] { provider->UpdateFaultDomainInfo(info); });
   SimHost::SetCluster(false, "", "");
   info.name = "rack-b";
   Locked([&] { provider->UpdateFaultDomainInfo(info); });
   const std::vector<std::string> expected = {"SetHostFaultDomain name=rack-a", "ClearHostFaultDomain "};
   EXPECT_EQ(Changes(), expected);
}

// The stored d1 is the default and the requested one is not flagged as such, yet the lists count
// as equal: UUID and name are what is compared.
TEST_F(ConfigSettersTest, AnEqualDatastoreListChangesAndPostsNothing) {
   Configure([](SimHost::HostConfig& config) {
      config.datastores = {Datastore("d1", "one", "", true), Datastore("d2", "two", "", false)};
   });
   Locked([&] { provider->UpdateDatastoreConfig({Store("d1", "one"), Store("d2", "two")}); });
   EXPECT_TRUE(Changes().empty());
   EXPECT_EQ(Lines("Posting update for datastore configuration"), 0u);
   EXPECT_EQ(Lines("No change to existing datastore two (d2)"), 1u);
}

// Four fates in one update: d1 is absent from the request but stays as the default, d2 is absent
// and removed, d3 changes its name in case alone and is renamed, and d4 is new and added.
TEST_F(ConfigSettersTest, DatastoresAreRenamedRemovedAndAddedButTheDefaultStays) {
   Configure([](SimHost::HostConfig& config) {
      config.datastores = {Datastore("d1", "one", "", true), Datastore("d2", "two", "", false),
                           Datastore("d3", "three", "", false)};
   });
   Locked([&] { provider->UpdateDatastoreConfig({Store("d3", "THREE"), Store("d4", "four")}); });
   // The order matters too: removals come first, then renames, then additions.
   const std::vector<std::string> expected = {"RemoveDatastore uuid=d2 flag=1", "RenameDatastore uuid=d3 name=THREE",
                                              "AddDatastore uuid=d4 name=four"};
   EXPECT_EQ(Changes(), expected);
   EXPECT_EQ(Lines("Change existing datastore d3 (three->THREE)"), 1u);
   EXPECT_EQ(Lines("Removing existing datastore two (d2)"), 1u);
   EXPECT_EQ(Lines("Posting update for datastore configuration"), 1u);
   const auto stored = SimHost::GetHostConfig().datastores;
   // Three stored, one removed and one added leaves three; the renamed entry keeps its place and
   // the new one goes to the end.
   ASSERT_EQ(stored.size(), 3u);
   EXPECT_EQ(stored[0].GetUuid(), "d1");
   EXPECT_EQ(stored[1].GetName(), "THREE");
   EXPECT_EQ(stored[2].GetName(), "four");
}

// With the Telmic switch on, the request is logged and dropped, with or without storage
// information, although both calls are part of a join.
TEST_F(ConfigSettersTest, ConfigStoreSwitchIgnoresAutomaticClaimEvenDuringAJoin) {
   Sim::SetSetting("ulkctl.feature.Telmic", "1");
   Halvek::Ref<Ostra::Quarn::Host::ConfigInfo::StorageInfo> storage = new Ostra::Quarn::Host::ConfigInfo::StorageInfo();
   storage->autoClaim = true;
   // Called without Locked, unlike the setters above.
   provider->UpdateAutoClaimStorage(storage, true, Nerra::QuarnSystemProvider::Task());
   provider->UpdateAutoClaimStorage(Halvek::Ref<Ostra::Quarn::Host::ConfigInfo::StorageInfo>(), true,
                                    Nerra::QuarnSystemProvider::Task());
   const auto lines = log->Find("Auto claim is not supported with config-store");
   ASSERT_EQ(lines.size(), 2u);
   EXPECT_EQ(lines[0].level, 3);
   EXPECT_TRUE(Changes().empty());
   // The current mode isn't even read, so the switch is checked before anything else touches the
   // plug-in.
   EXPECT_EQ(SimHost::CountCalls("IsAutoClaimEnabled"), 0u);
}

// With no storage information, a join falls back to the mode the host already has. That mode is on
// here, so it is written again as 1 and disks are claimed.
TEST_F(ConfigSettersTest, AJoinWithoutStorageInformationReappliesTheModeAndClaims) {
   Sim::SetSetting("ulkctl.autoClaim", "1");
   provider->UpdateAutoClaimStorage(Halvek::Ref<Ostra::Quarn::Host::ConfigInfo::StorageInfo>(), true,
                                    Nerra::QuarnSystemProvider::Task());
   EXPECT_EQ(SimHost::GetCalls("SetAutoClaimEnabled"), std::vector<std::string>{"SetAutoClaimEnabled value=1"});
   EXPECT_GT(SimHost::CountCalls("AddDiskMapping"), 0u);
   // The fixture starts with this cache invalid, so the check shows that claiming disks doesn't
   // leave it marked valid.
   EXPECT_FALSE(provider->IsStorageInfoValid());
}

// First call: neither a join nor storage information, so there is nothing to apply. Second call:
// an explicit false is written to the host even without a join, and no disk mapping follows.
TEST_F(ConfigSettersTest, AutomaticClaimOffClaimsNothingAndNoJoinNoStorageDoesNothing) {
   provider->UpdateAutoClaimStorage(Halvek::Ref<Ostra::Quarn::Host::ConfigInfo::StorageInfo>(), false,
                                    Nerra::QuarnSystemProvider::Task());
   EXPECT_TRUE(Changes().empty());
   Halvek::Ref<Ostra::Quarn::Host::ConfigInfo::StorageInfo> storage = new Ostra::Quarn::Host::ConfigInfo::StorageInfo();
   storage->autoClaim = false;
   provider->UpdateAutoClaimStorage(storage, false, Nerra::QuarnSystemProvider::Task());
   EXPECT_EQ(Changes(), std::vector<std::string>{"SetAutoClaimEnabled value=0"});
   EXPECT_EQ(SimHost::CountCalls("AddDiskMapping"), 0u);
}

} // namespace

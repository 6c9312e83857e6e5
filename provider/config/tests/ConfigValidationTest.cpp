/*
 * Checks the two steps that precede an applied change: UpdateWitnessHostConfigs, which turns a
 * request into cluster records and a membership plan, and ValidateConfig, which refuses a request
 * with a fault. PlanOf and ValidationFault call them directly with the provider lock held and the
 * cached configuration filled. The enabled flag and the node type are arguments, so a table row
 * can combine them without changing the simulated host. Most rules are table rows that give the
 * input next to the expected plan, or the expected fault and log line; the last test calls
 * CheckClusterUuid by itself.
 */
#include "ConfigFixture.h"

#include "DecomEntries.h"
#include "FaultChecks.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using Nerra::QuarnSystemUlkProvider;
using Ostra::Quarn::Host::ConfigInfo;
using Ostra::Quarn::Host::ConfigInfoEx;
using QuarnTest::ConfigFixture;
using QuarnTest::FaultOf;
using Plan = QuarnSystemUlkProvider::MembershipPlan;
using Record = QuarnSystemUlkProvider::SubClusterRecord;

// Must differ from kCluster, the cluster the fixture's host belongs to, since the tests use it as
// the "other" UUID.
const char kOther[] = "52c10000-0000-0000-0000-0000000000ff";

class ConfigValidationTest : public ConfigFixture {
protected:
   void TearDown() override {
      // The tables leave a switch at the value of their last row, and the test that turns
      // CompressionOnly on relies on this loop to turn it off.
      for (const char* name : {"SharedWitness", "CompressionOnly"}) {
         Switch(name, false);
      }
      Sim::EraseSetting("ulkctl.nodeType");
      ConfigFixture::TearDown();
   }

   // Sets nothing but the cluster UUID. With `enabled` unset, such a request asks for neither a
   // join nor a leave.
   static Halvek::Ref<ConfigInfoEx> WithCluster(const char* uuid) {
      Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
      request->clusterInfo = new ConfigInfo::ClusterInfo();
      request->clusterInfo->clusterUuid = std::string(uuid);
      return request;
   }

   static void AddWitness(ConfigInfoEx& request, const std::string& uuid, const std::string& faultDomain,
                          bool metadata = false) {
      Halvek::Ref<Ostra::Quarn::WitnessHostConfig> witness = new Ostra::Quarn::WitnessHostConfig();
      witness->subClusterUuid = uuid;
      witness->preferredFaultDomainName = faultDomain;
      // Without `metadata` the field stays unset instead of being set to false, as in a request
      // that does not mention it.
      if (metadata) {
         witness->metadataMode = true;
      }
      request.GetWitnessHostConfig()->Append(witness.GetPtr());
   }

   // The cached configuration filled, as the update reads it, then the plan of the request.
   Plan PlanOf(ConfigInfo* request, bool enabled, std::int32_t nodeType, std::vector<Record>& records) {
      Plan plan;
      Locked([&] {
         // Called to fill the cache, and its result is dropped: the step below takes the `enabled`
         // of the test case, which may differ from the state of the simulated host.
         provider->IsQuarnEnabled();
         // `records` goes in and out: what the caller put in is replaced by the records of this
         // request.
         provider->UpdateWitnessHostConfigs(request, enabled, nodeType, records, plan);
      });
      return plan;
   }

   // Returns null when the request passes, so passing and refused cases can share one table. The
   // fault leaves Locked before FaultOf catches it, and the caller looks at it outside the locked
   // section.
   Halvek::Ref<Brask::MethodFault> ValidationFault(ConfigInfo* request, bool enabled, std::int32_t nodeType,
                                                   const std::vector<Record>& records, const Plan& plan) {
      return FaultOf([&] {
         Locked([&] {
            provider->IsQuarnEnabled();
            provider->ValidateConfig(request, enabled, nodeType, records, plan);
         });
      });
   }
};

TEST_F(ConfigValidationTest, PlansFollowTheEnabledFlagTheNodeTypeAndTheWitnessConfigurations) {
   // `request` is a function, so each row builds its request only when its turn comes. `uuids`
   // lists the expected record clusters in order.
   struct Case {
      const char* name;
      std::function<Halvek::Ref<ConfigInfo>()> request;
      bool enabled;
      std::int32_t nodeType;
      bool sharedWitness;
      bool join, leave;
      std::int32_t witnessKind;
      bool post;
      std::vector<std::string> uuids;
   };
   auto enabledFlag = [](bool value) {
      return [value] {
         Halvek::Ref<ConfigInfo> request = new ConfigInfoEx();
         request->enabled = value;
         return request;
      };
   };
   auto witnesses = [](bool metadata) {
      return [metadata] {
         Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
         request->enabled = true;
         // Only the first witness carries the metadata flag. The row with witnesses(true) expects
         // kind 2 and the one with witnesses(false) kind 1, so the first entry is enough to decide
         // the kind.
         AddWitness(*request, kOther, "fd-1", metadata);
         AddWitness(*request, kCluster, "fd-2");
         return Halvek::Ref<ConfigInfo>(request.GetPtr());
      };
   };
   // The join row names no cluster and still expects one record, with an empty UUID, while the
   // leave row falls back to the cached kCluster. The two shared-witness rows join although the
   // host is already enabled; the same request with the switch off keeps its records and its kind
   // but plans no join and no post. A fault domain alone is enough for a post, a cluster UUID
   // alone is not.
   const std::vector<Case> cases = {
      {"join of a disabled host", enabledFlag(true), false, 0, false, true, false, 0, true, {""}},
      {"enabling an enabled data node", enabledFlag(true), true, 0, false, false, false, 0, false, {}},
      {"leave without a UUID: the cached cluster", enabledFlag(false), true, 0, false, false, true, 0, true, {kCluster}},
      {"disabling a disabled host", enabledFlag(false), false, 0, false, false, false, 0, false, {}},
      {"shared witness joins both in order", witnesses(false), true, 1, true, true, false, 1, true, {kOther, kCluster}},
      {"metadata mode of the first witness", witnesses(true), true, 1, true, true, false, 2, true, {kOther, kCluster}},
      {"witness without the shared switch", witnesses(false), true, 1, false, false, false, 1, false, {kOther, kCluster}},
      {"fault domain only",
       [] {
          Halvek::Ref<ConfigInfo> request = new ConfigInfo();
          request->faultDomainInfo = new ConfigInfo::FaultDomainInfo();
          request->faultDomainInfo->name = "fd";
          return request;
       },
       true, 0, false, false, false, 0, true, {}},
      {"cluster UUID only", [] { return Halvek::Ref<ConfigInfo>(WithCluster(kOther).GetPtr()); }, true, 0, false,
       false, false, 0, false, {kOther}},
      {"no request", [] { return Halvek::Ref<ConfigInfo>(); }, true, 0, false, false, false, 0, false, {}},
   };
   for (const Case& c : cases) {
      Switch("SharedWitness", c.sharedWitness);
      // The list starts with a leftover record, so each row also checks that old entries are
      // dropped. A row that expects no records would fail if "stale" were still there.
      std::vector<Record> records{Record{"stale", "", ""}};
      Halvek::Ref<ConfigInfo> request = c.request();
      const Plan plan = PlanOf(request.GetPtr(), c.enabled, c.nodeType, records);
      EXPECT_EQ(plan.join, c.join) << c.name;
      EXPECT_EQ(plan.leave, c.leave) << c.name;
      EXPECT_EQ(plan.witnessKind, c.witnessKind) << c.name;
      EXPECT_EQ(plan.postHostConfig, c.post) << c.name;
      std::vector<std::string> uuids;
      for (const Record& record : records) {
         uuids.push_back(record.clusterUuid);
         EXPECT_TRUE(record.reserved.empty()) << c.name;
      }
      EXPECT_EQ(uuids, c.uuids) << c.name;
   }
}

TEST_F(ConfigValidationTest, WitnessRecordsCarryTheirPreferredFaultDomains) {
   Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
   AddWitness(*request, kOther, "fd-1");
   std::vector<Record> records;
   // The returned plan is not needed here; the records filled through the reference are what is
   // checked.
   PlanOf(request.GetPtr(), true, 1, records);
   ASSERT_EQ(records.size(), 1u);
   EXPECT_EQ(records[0].preferredFaultDomain, "fd-1");
}

TEST_F(ConfigValidationTest, AChangedClusterUuidOfAnEnabledHostIsRefusedOnlyWhereTheRuleApplies) {
   struct Case {
      const char* name;
      bool sharedWitness;
      std::vector<Record> records;
      bool leave;
      bool enabled;
      bool refused;
   };
   // The first row is refused, and the others change a condition of it. The second shows that the
   // records are compared and not the request: the request still names kOther, but the record
   // holds kCluster, so it passes. With two records the rule does not apply, even though the first
   // one differs from the current cluster.
   const std::vector<Case> cases = {
      {"one record, another UUID", false, {Record{kOther, "", ""}}, false, true, true},
      {"the same UUID", false, {Record{kCluster, "", ""}}, false, true, false},
      {"shared-witness switch on", true, {Record{kOther, "", ""}}, false, true, false},
      {"two records", false, {Record{kOther, "", ""}, Record{kCluster, "", ""}}, false, true, false},
      {"host disabled", false, {Record{kOther, "", ""}}, false, false, false},
      {"a leave", false, {Record{kOther, "", ""}}, true, true, false},
   };
   for (const Case& c : cases) {
      Switch("SharedWitness", c.sharedWitness);
      Plan plan;
      plan.leave = c.leave;
      // Emptied for each row, so that the line count below is 0 or 1 for this row alone and not a
      // running total.
      log->Clear();
      Halvek::Ref<Brask::MethodFault> fault =
         ValidationFault(WithCluster(kOther).GetPtr(), c.enabled, 0, c.records, plan);
      // Compares "is this fault type" with the expected flag, so one check serves both outcomes: a
      // passing row gives a null fault, and the cast of null is null.
      EXPECT_EQ(dynamic_cast<Ostra::Fault::CannotChangeQuarnClusterUuid*>(fault.GetPtr()) != nullptr, c.refused)
         << c.name;
      EXPECT_EQ(Lines("Cluster UUID may not be modified while enabled(given '" + std::string(kOther) + "', current '" +
                      kCluster + "')"),
                c.refused ? 1u : 0u)
         << c.name;
   }
}

TEST_F(ConfigValidationTest, EachRuleHasItsFaultAndLogLineAndTheFirstBrokenRuleWins) {
   using Build = std::function<void(ConfigInfoEx&)>;
   struct Case {
      const char* name;
      Build build;
      std::int32_t nodeType;
      std::int32_t witnessKind;
      std::function<bool(Brask::MethodFault*)> isExpected;
      std::string line;  // empty: none at level 3
   };
   auto faultDomain = [](int characters) {
      return [characters](ConfigInfoEx& request) {
         request.faultDomainInfo = new ConfigInfo::FaultDomainInfo();
         // Two bytes per character tell a limit on characters from one on bytes: 256 of them take
         // 512 bytes and must pass, while 257 must be refused.
         for (int i = 0; i < characters; ++i) {
            request.faultDomainInfo->name += "\xc3\xa4";  // two bytes, one character
         }
      };
   };
   auto invalidArgument = [](const char* property) {
      return [property](Brask::MethodFault* fault) {
         auto* invalid = dynamic_cast<Brask::Fault::InvalidArgument*>(fault);
         // Whether the property is set is tested first, so a fault without one fails the check and
         // its value is not read.
         return invalid != nullptr && invalid->invalidProperty.IsSet() && invalid->invalidProperty.GetValue() == property;
      };
   };
   auto notSupported = [](Brask::MethodFault* fault) { return dynamic_cast<Brask::Fault::NotSupported*>(fault) != nullptr; };
   auto systemError = [](const std::string& reason) {
      return [reason](Brask::MethodFault* fault) {
         auto* error = dynamic_cast<Brask::Fault::SystemError*>(fault);
         return error != nullptr && error->reason == reason;
      };
   };
   auto none = [](Brask::MethodFault* fault) { return fault == nullptr; };
   auto nodeUuid = [](ConfigInfoEx& request) {
      request.clusterInfo = new ConfigInfo::ClusterInfo();
      request.clusterInfo->nodeUuid = std::string(kNode);
   };
   auto efficiency = [](bool dedup, int compression) {  // compression -1: unset
      return [dedup, compression](ConfigInfoEx& request) {
         request.dataEfficiencyInfo = new Ostra::Quarn::DataEfficiencyConfig();
         request.dataEfficiencyInfo->dedupEnabled = dedup;
         if (compression >= 0) request.dataEfficiencyInfo->compressionEnabled = compression == 1;
      };
   };
   // The reason is compared as a whole, with the run of 33 spaces inside it; writing the run as a
   // count keeps its length visible here. The next text has a run of 36.
   const std::string dedupWithCompression =
      "Compression and dedup can not be enabled at" + std::string(33, ' ') + "the same time.";
   const std::string unsupported = "Compression enabled but system does not" + std::string(36, ' ') + "support it.";
   // The witness rules apply both to a host that already is one, by node type 1 or 2, and to one
   // the plan would turn into one, by a witness kind of 1 with node type 0. Rows with a fault but
   // an empty line are refusals for which no level 3 line is written. The last two rows break two
   // rules at once and fix which of them is reported.
   const std::vector<Case> cases = {
      {"node UUID", nodeUuid, 0, 0,
       [](Brask::MethodFault* f) { return dynamic_cast<Ostra::Fault::CannotChangeQuarnNodeUuid*>(f) != nullptr; },
       "Error validating inputs: node UUID may not be specified"},
      {"disk mappings",
       [](ConfigInfoEx& request) {
          request.storageInfo = new ConfigInfo::StorageInfo();
          request.storageInfo->GetDiskMapping()->Append(new Ostra::Quarn::Host::DiskMapping());
       },
       0, 0, invalidArgument("storageInfo.diskMapping"), "Error validating storage info: 'diskMapping' may not be set"},
      {"256 characters", faultDomain(256), 0, 0, none, ""},
      {"257 characters", faultDomain(257), 0, 0, invalidArgument("faultDomainInfo.name"),
       "Error validating faultdomain info: length of 'name' should not exceed 256"},
      {"witness configuration on an enabled data node",
       [](ConfigInfoEx& request) { AddWitness(request, kCluster, ""); }, 0, 0, notSupported,
       "Change Quarn node from data mode to witness mode is not supported"},
      {"encryption on a witness",
       [](ConfigInfoEx& request) { request.encryptionInfo = new Ostra::Quarn::Host::EncryptionInfo(); }, 1, 0,
       notSupported, "Witness should not be encrypted"},
      {"encryption with a witness plan",
       [](ConfigInfoEx& request) { request.encryptionInfo = new Ostra::Quarn::Host::EncryptionInfo(); }, 0, 1,
       notSupported, "Witness should not be encrypted"},
      {"datastores on a witness",
       [](ConfigInfoEx& request) { request.datastoreInfo = new Ostra::Quarn::DatastoreConfig(); }, 2, 0, notSupported,
       "Mounting Quarn datastore on witness host is not supported"},
      {"dedup with compression", efficiency(true, 1), 0, 0, systemError(dedupWithCompression), ""},
      {"compression without the switch", efficiency(false, 1), 0, 0, systemError(unsupported), ""},
      {"dedup, compression unset", efficiency(true, -1), 0, 0, none, ""},
      {"compression off", efficiency(false, 0), 0, 0, none, ""},
      {"repair timer out of range",
       [](ConfigInfoEx& request) {
          request.extendedConfig = new Ostra::Quarn::QuarnExtendedConfig();
          // A negative value is below the accepted range; the fault has to name the full path of
          // the property, with its parent.
          request.extendedConfig->objectRepairTimer = -1L;
       },
       0, 0, invalidArgument("extendedConfig.objectRepairTimer"), ""},
      {"disk version out of range",
       [](ConfigInfoEx& request) {
          request.internalExtendedConfig = new Ostra::Quarn::QuarnInternalExtendedConfig();
          request.internalExtendedConfig->mrdMaxDiskVersion = 256;
       },
       0, 0, invalidArgument("internalExtendedConfig.mrdMaxDiskVersion"), ""},
      {"node UUID before a duplicate port",
       [&](ConfigInfoEx& request) {
          // The two equal ports would give a fault of their own, as the update tests show.
          // Expecting the node UUID fault and its single log line proves that this rule comes
          // first and that checking stops there.
          nodeUuid(request);
          request.networkInfo = new ConfigInfo::NetworkInfo();
          for (int i = 0; i < 2; ++i) {
             Halvek::Ref<ConfigInfo::NetworkInfo::PortConfig> port = new ConfigInfo::NetworkInfo::PortConfig();
             port->device = "vmk1";
             request.networkInfo->GetPort()->Append(port.GetPtr());
          }
       },
       0, 0, [](Brask::MethodFault* f) { return dynamic_cast<Ostra::Fault::CannotChangeQuarnNodeUuid*>(f) != nullptr; },
       "Error validating inputs: node UUID may not be specified"},
      {"witness rule before the efficiency refusal",
       [&](ConfigInfoEx& request) {
          request.datastoreInfo = new Ostra::Quarn::DatastoreConfig();
          // Alone, this pair gives a SystemError, as an earlier row shows, so a NotSupported here
          // can come only from the datastore rule having run before it.
          efficiency(true, 1)(request);
       },
       1, 0, notSupported, "Mounting Quarn datastore on witness host is not supported"},
   };
   for (const Case& c : cases) {
      Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
      c.build(*request);
      Plan plan;
      plan.witnessKind = c.witnessKind;
      log->Clear();
      // The host counts as enabled in each row and the record list is empty, so no row depends on
      // cluster records; what varies is the request, the node type and the witness kind.
      Halvek::Ref<Brask::MethodFault> fault = ValidationFault(request.GetPtr(), true, c.nodeType, {}, plan);
      EXPECT_TRUE(c.isExpected(fault.GetPtr())) << c.name;
      std::vector<std::string> errors;
      for (const auto& line : log->GetLines()) {
         // Only level 3 lines are collected and compared as a full list, so a second error line
         // fails the row just as a missing one does, while lines of other levels do not matter.
         if (line.level == 3) errors.push_back(line.text);
      }
      EXPECT_EQ(errors, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line}) << c.name;
   }
}

TEST_F(ConfigValidationTest, CompressionWithTheSwitchOnPasses) {
   Switch("CompressionOnly", true);
   Halvek::Ref<ConfigInfoEx> request = new ConfigInfoEx();
   request->dataEfficiencyInfo = new Ostra::Quarn::DataEfficiencyConfig();
   // The table above refuses compression without dedup while the switch is off; here the switch
   // alone makes the difference. Dedup is left unset.
   request->dataEfficiencyInfo->compressionEnabled = true;
   EXPECT_EQ(ValidationFault(request.GetPtr(), true, 0, {}, Plan()), nullptr);
}

TEST_F(ConfigValidationTest, ALeaveDuringTheHostsDecommissionIsRefusedWithTheLockHeld) {
   Norvex::Test::Reset();
   // Chosen before the entry is put, as the test does not wait between putting the record and
   // validating against it.
   Norvex::Test::SetSynchronousDelivery(true);
   NorvexDecomStateEntry record = QuarnTest::DecomRecord(3);
   record.decomJobType = 1;
   Norvex::Test::PutEntry(QUARNUUID{}, 24, QUARN_UUID_SELF, QUARN_UUID_SELF, QuarnTest::EncodeDecomRecord(record));
   Plan plan;
   // The leave is set in the plan directly. The request stays empty, so nothing else in it could
   // cause the refusal.
   plan.leave = true;
   Halvek::Ref<ConfigInfo> request = new ConfigInfo();
   Halvek::Ref<Brask::MethodFault> fault = ValidationFault(request.GetPtr(), true, 0, {Record{kCluster, "", ""}}, plan);
   EXPECT_NE(dynamic_cast<Ostra::Fault::InvalidState*>(fault.GetPtr()), nullptr);
   EXPECT_EQ(QuarnTest::FirstKey(fault.GetPtr()), "Cannot leave a cluster while host decommissioning is in progress");
   EXPECT_EQ(Lines("Cannot leave a cluster while host decommissioning is in progress"), 1u);
   // The same request, record and decommission state pass once the leave is taken out of the plan,
   // so the refusal belongs to leaving and not to decommissioning as such.
   plan.leave = false;
   EXPECT_EQ(ValidationFault(request.GetPtr(), true, 0, {Record{kCluster, "", ""}}, plan), nullptr);
   // The entry is removed here because the TearDown of this class does not reset that state, and a
   // later test planning a leave would meet the record.
   Norvex::Test::Reset();
}

TEST_F(ConfigValidationTest, TheClusterUuidCheckTakesTheGivenUuidOnlyWhileDisabled) {
   Halvek::Ref<ConfigInfo::ClusterInfo> given = WithCluster(kOther)->clusterInfo;
   // `uuid` goes in as the current cluster and may come out changed: while the host is disabled,
   // the given UUID overwrites it, here kCluster with kOther.
   std::string uuid = kCluster;
   provider->CheckClusterUuid(given, false, uuid);
   EXPECT_EQ(uuid, kOther);
   EXPECT_EQ(Lines("Extracted subcluster UUID: '" + std::string(kOther) + "'"), 1u);
   uuid = kCluster;
   EXPECT_THROW(provider->CheckClusterUuid(given, true, uuid), Ostra::Fault::CannotChangeQuarnClusterUuid::Exception);
   // The refusal must leave the caller's value alone: kOther was given, yet `uuid` still holds
   // kCluster after the throw.
   EXPECT_EQ(uuid, kCluster);
   uuid = kOther;
   provider->CheckClusterUuid(given, true, uuid);
   // Without cluster information there is nothing to compare, so the call passes on an enabled
   // host and keeps the UUID it was handed.
   provider->CheckClusterUuid(nullptr, true, uuid);
   EXPECT_EQ(uuid, kOther);
   // The count runs from the start of the test: one line after the first call and three at the
   // end, so the three later calls, one of which throws, add two between them.
   EXPECT_EQ(Lines("Extracted subcluster UUID: '" + std::string(kOther) + "'"), 3u);
}

} // namespace

// What each configuration setter, and each guarded step of an update, does when the plug-in
// call it makes fails: the lines logged at level 3 and the SystemError the caller gets.
#include "ConfigFixture.h"

#include "QuarnEncryptionRecord.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Nerra::QuarnSystemUlkProvider;
using QuarnTest::ConfigFixture;
namespace SimHost = UlkCtl::Quarn::SimHost;

// The simulated plug-in throws this text. It must come back unchanged as the fault's reason and in
// place of "%1" in the log lines.
const char kMessage[] = "plug-in refused";

// One row of the table: the plug-in call to break, the provider call that reaches it and what must
// be logged. The last two members have defaults, so a row names them just when it differs.
struct SetterFailureCase {
   const char* name;
   // The name under which SimHost knows the call. `run` must reach it, or no fault is raised and
   // the test fails.
   const char* failingCall;
   // The texts logged at level 3 in their order, "%1" standing for the plug-in's message; a
   // guarded step of the disk manager logs its own line before the setter's.
   std::vector<std::string> lines;
   // Must supply a request that gets as far as the failing call; a setter that finds nothing to
   // change may return early.
   std::function<void(QuarnSystemUlkProvider&)> run;
   // False for the rows that call the provider without the test holding its lock: AutoClaim and
   // HostCryptoSafeState.
   bool underProviderLock = true;
   // The kind of exception the simulated call throws. It decides which handler deals with it: the
   // two AdvancedNetwork rows break the same call and differ in their log line through this field.
   const char* kind = "QuarnCtlException";
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name for a failed case,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const SetterFailureCase& c, std::ostream* os) { *os << c.name; }

// Replaces the first "%1" and leaves a text without one as it is: "Failed to update
// QuarnRdmaConfig: %1" becomes "Failed to update QuarnRdmaConfig: plug-in refused".
std::string WithMessage(std::string text) {
   const std::size_t at = text.find("%1");
   return at == std::string::npos ? text : text.replace(at, 2, kMessage);
}

// Sends an enabled record in which `fill` sets the part under test. The four output variables
// exist because the call needs them; their values are dropped, since these rows expect it to
// throw.
void UpdateEncryption(QuarnSystemUlkProvider& provider, const std::function<void(Quarnsvc::QuarnEncryptionRecord&)>& fill) {
   Quarnsvc::QuarnEncryptionRecord record;
   record.enabled = 1;
   fill(record);
   bool deepRekey = false;
   bool keyChanged = false;
   std::string oldKekId;
   std::string oldKmsId;
   provider.UpdateEncryptionConfig(&record, deepRekey, keyChanged, oldKekId, oldKmsId);
}

// The outer line shared by the three encryption rows. The guarded step inside logs its own line
// first, so this one comes second in their lists.
const char kEncryptionConfig[] = "Error updating QUARN encryption config: %1";

// To cover another setter, add a row here; the test body needs no change. Names become part of the
// test names, so they must be unique and made of letters, digits or underscores.
const SetterFailureCase kCases[] = {
   {"EncryptionConfig", "SetKmsServerCerts", {"Failed to update KMS certs: %1", kEncryptionConfig},
    [](QuarnSystemUlkProvider& p) {
       UpdateEncryption(p, [](Quarnsvc::QuarnEncryptionRecord& r) { r.kmsServerCerts = std::vector<std::string>{"ca"}; });
    }},
   {"ClientKeyAndCert", "SetClientKeyAndCert", {"Error updating client key and cert: %1", kEncryptionConfig},
    [](QuarnSystemUlkProvider& p) {
       // Key and certificate go to the plug-in in a single call, so the row fills in both.
       UpdateEncryption(p, [](Quarnsvc::QuarnEncryptionRecord& r) {
          r.clientKey = std::string("key");
          r.clientCert = std::string("cert");
       });
    }},
   {"KmsServers", "SetKmsServers", {"Error updating KMS: %1", kEncryptionConfig},
    [](QuarnSystemUlkProvider& p) {
       UpdateEncryption(p, [](Quarnsvc::QuarnEncryptionRecord& r) {
          Pellux::Quarn::KmsInfo kms;
          kms.kmsClusterId = "kms-cluster";
          kms.name = "kms-a";
          kms.address = "10.2.2.2";
          kms.port = 5696;
          // Makes a shared vector holding one copy of `kms`.
          r.kmipServers = std::make_shared<std::vector<Pellux::Quarn::KmsInfo>>(1, kms);
       });
    }},
   {"DataInTransitEncryption", "SetDataInTransitEncryption", {"Failed to update DataInTransitEncryptionInfo: %1"},
    [](QuarnSystemUlkProvider& p) {
       Ostra::Quarn::Host::DataInTransitEncryptionInfo info;
       info.enabled = true;
       p.UpdateDataInTransitEncryption(info);
    }},
   {"DataEfficiency", "SetDataEfficiencyMode", {"Error updating QUARN data efficiency config with host exception: %1"},
    [](QuarnSystemUlkProvider& p) { p.UpdateDataEfficiencyConfig(std::make_pair(true, false)); }},
   {"ResyncIopsLimit", "SetResyncIopsLimit", {"Error updating QUARN resync iops limit config with host exception: %1"},
    [](QuarnSystemUlkProvider& p) { p.UpdateResyncIopsLimit(400); }},
   {"ExtendedConfig", "SetSiteReadLocality", {"Failed to update Quarn extended configs: %1"},
    [](QuarnSystemUlkProvider& p) {
       // Sets just the one option, so that SetSiteReadLocality is the extended setting that has
       // something to apply.
       Halvek::Ref<Ostra::Quarn::QuarnExtendedConfig> extended = new Ostra::Quarn::QuarnExtendedConfig();
       extended->disableSiteReadLocality = true;
       p.UpdateExtendedConfig(extended.GetPtr(), nullptr);
    }},
   {"Unmap", "SetUnmapEnabled", {"Failed to update Quarn unmap config: %1"},
    [](QuarnSystemUlkProvider& p) {
       Halvek::Ref<Ostra::Quarn::QuarnUnmapConfig> unmap = new Ostra::Quarn::QuarnUnmapConfig();
       unmap->enable = true;
       p.UpdateUnmapConfig(unmap.GetPtr());
    }},
   {"Rdma", "SetRdmaEnabled", {"Failed to update QuarnRdmaConfig: %1"},
    [](QuarnSystemUlkProvider& p) { p.UpdateRdmaConfig(true); }},
   {"Archival", "SetArchivalDatastoreUrl",
    {"Error updating QUARN data protection archival config due to host exception: %1"},
    [](QuarnSystemUlkProvider& p) { p.UpdateDataProtectionArchivalConfig(std::string("ds:///vol/archive/")); }},
   {"ReplicationPort", "SetReplicationPort",
    {"Error updating QUARN data protection replication port config due to host exception: %1"},
    [](QuarnSystemUlkProvider& p) { p.UpdateDataProtectionReplicationPort(31031); }},
   {"DataProtectionDatastore", "SetUsageThreshold",
    {"Error updating QUARN data protection datastore config due to host exception: %1"},
    [](QuarnSystemUlkProvider& p) { p.UpdateDataProtectionDatastoreConfig(75); }},
   {"FaultDomain", "SetHostFaultDomain", {},
    [](QuarnSystemUlkProvider& p) {
       // The list of lines for this row is empty: the failure is expected to reach the caller as a
       // SystemError without a line at level 3.
       Ostra::Quarn::Host::ConfigInfo::FaultDomainInfo info;
       info.name = "rack-a";
       p.UpdateFaultDomainInfo(info);
    }},
   {"Datastore", "GetDatastores", {"Error updating QUARN datastore: %1"},
    [](QuarnSystemUlkProvider& p) { p.UpdateDatastoreConfig({}); }},
   {"AutoClaim", "SetAutoClaimEnabled", {"Error updating automatic storage mode: %1"},
    [](QuarnSystemUlkProvider& p) {
       // The false at the end of this row makes the test call the setter without the provider
       // lock.
       Halvek::Ref<Ostra::Quarn::Host::ConfigInfo::StorageInfo> storage =
          new Ostra::Quarn::Host::ConfigInfo::StorageInfo();
       storage->autoClaim = false;
       p.UpdateAutoClaimStorage(storage, false, QuarnSystemUlkProvider::Task());
    },
    false},
   {"UnicastAgents", "GetUnicastAgents", {"Error updating unicast agent: %1"},
    [](QuarnSystemUlkProvider& p) { p.UpdateUnicastAgents({}); }},
   // The disk manager turns the plug-in's exception into the fault itself, which passes unchanged.
   {"AdvancedNetwork", "GetUlkNicConfigs2", {"Error updating QUARN network: %1"},
    [](QuarnSystemUlkProvider& p) { p.UpdateAdvNetworkConfig({}); }},
   // Any other host-library exception passes the disk manager and is the provider's to turn.
   {"AdvancedNetworkHostException", "GetUlkNicConfigs2", {"Error updating QUARN network with host exception: %1"},
    [](QuarnSystemUlkProvider& p) { p.UpdateAdvNetworkConfig({}); },
    true, "PelluxException"},
   {"HostCryptoSafeState", "GetHostKeyInfo", {"Error setting host in crypto safe state: %1"},
    [](QuarnSystemUlkProvider& p) {
       // Goes through a complete Update instead of a single setter, because the guarded step is
       // part of that path. The request asks for encryption, which leads to the host key lookup
       // that fails.
       Halvek::Ref<Ostra::Quarn::Host::ConfigInfoEx> request = new Ostra::Quarn::Host::ConfigInfoEx();
       request->encryptionInfo = new Ostra::Quarn::Host::EncryptionInfo();
       request->encryptionInfo->enabled = true;
       p.Update(request.GetPtr(), false, {}, QuarnSystemUlkProvider::Task());
    },
    false},
};

class SetterFailuresTest : public ConfigFixture, public ::testing::WithParamInterface<SetterFailureCase> {};

TEST_P(SetterFailuresTest, APluginFailureIsLoggedAndBecomesSystemErrorWithItsMessage) {
   const SetterFailureCase& c = GetParam();
   // The failure is armed before the provider is called, with the kind of exception the row asks
   // for.
   SimHost::FailCall(c.failingCall, 1, kMessage, c.kind);
   try {
      // The lock choice changes just how `run` is called; both ways must end in the same fault. A
      // call that returns normally meets FAIL, which leaves the test before the log is compared.
      if (c.underProviderLock) {
         Locked([&] { c.run(*provider); });
      } else {
         c.run(*provider);
      }
      FAIL() << "no fault";
   } catch (const Brask::Fault::SystemError::Exception& e) {
      // The reason is the bare message: the text that introduces it in the log, such as "Error
      // updating KMS: ", must not reach the caller.
      EXPECT_EQ(static_cast<Brask::Fault::SystemError*>(e.GetFault())->reason, kMessage);
   }
   std::vector<std::string> errors;
   for (const auto& line : log->Find("")) {
      // Lines at other levels are left out, so a setter may log its progress without breaking this
      // test.
      if (line.level == 3) {
         errors.push_back(line.text);
      }
   }
   std::vector<std::string> expected;
   for (const std::string& text : c.lines) {
      expected.push_back(WithMessage(text));
   }
   // Comparing complete vectors catches a missing line, an extra one, a line logged twice and the
   // wrong order, such as the outer encryption line before that of its step.
   EXPECT_EQ(errors, expected);
}

INSTANTIATE_TEST_SUITE_P(Setters, SetterFailuresTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SetterFailureCase>& info) {
                            // Names the instances after their rows instead of by index, so a
                            // single row can be picked with a test filter and keeps its name when
                            // the table is reordered.
                            return std::string(info.param.name);
                         });

} // namespace

/*
 * Checks how an encryption record is validated and how the manager turns it into plug-in calls.
 * Tests set the simulated host's current encryption state, apply a record on top of it and compare
 * the changing calls, in order, along with the values handed back. A field left unset in a record
 * differs from one set to an empty value, and several tests depend on that difference. The host
 * state carries over from one update to the next within a test, so repeated cases set it afresh.
 */
#include "DiskManagerFixture.h"

#include "ulkctl/QuarnHostConfigSim.h"
#include "ulkctl/QuarnPluginSim.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using QuarnTest::DiskManagerFixture;
namespace SimHost = UlkCtl::Quarn::SimHost;
using Quarnsvc::QuarnEncryptionRecord;
using Pellux::Quarn::KmsInfo;

class EncryptionUpdateTest : public DiskManagerFixture {
protected:
   static void Encryption(bool enabled, const std::string& kms, const std::string& kek) {
      // Starts from the current configuration so that settings other than these three stay as they
      // are.
      SimHost::HostConfig config = SimHost::GetHostConfig();
      config.encryption.enabled = enabled;
      config.encryption.kmsClusterId = kms;
      config.encryption.kekId = kek;
      SimHost::SetHostConfig(config);
   }

   // An empty list of clusters gives a list that is present but has no servers, which is not the
   // same as leaving the field unset.
   static std::shared_ptr<std::vector<KmsInfo>> Servers(const std::vector<std::string>& clusters) {
      auto servers = std::make_shared<std::vector<KmsInfo>>();
      for (const std::string& cluster : clusters) {
         KmsInfo kms;
         kms.kmsClusterId = cluster;
         kms.name = "kms-" + cluster;
         servers->push_back(kms);
      }
      return servers;
   }

   struct Outputs {
      bool deepRekey = false;
      bool keyChanged = false;
      // A marker value tells an output that was never written from one that was written as empty.
      std::string oldKekId = "untouched";
      std::string oldKmsId = "untouched";
   };

   // The outputs are lost if the update throws, so tests that expect an exception call the manager
   // directly with their own Outputs.
   Outputs Apply(QuarnEncryptionRecord& record) {
      Outputs out;
      manager->UpdateEncryption(&record, out.deepRekey, out.keyChanged, out.oldKekId, out.oldKmsId);
      return out;
   }

   // Matches the start of each call's name and keeps the order, so reads such as GetKmsServers
   // drop out and the rest can be compared as a list. A new kind of changing call needs its prefix
   // added here, or the tests will not notice it.
   static std::vector<std::string> Changes() {
      std::vector<std::string> changes;
      for (const std::string& call : SimHost::GetCalls()) {
         if (call.rfind("Set", 0) == 0 || call.rfind("Start", 0) == 0 || call.rfind("Prepare", 0) == 0 ||
             call.rfind("Fetch", 0) == 0) {
            changes.push_back(call);
         }
      }
      return changes;
   }
};

TEST_F(EncryptionUpdateTest, ValidationTextsComeInOrder) {
   struct Case {
      const char* text;
      std::function<void(QuarnEncryptionRecord&)> fill;
   };
   // Most cases break a later rule as well, which proves the order of the checks. The first, for
   // example, turns encryption on and also has an empty KEK ID, yet the automatic claim text is
   // the one reported. Moving a check in the manager would change which text appears.
   const Case cases[] = {
      {"Cannot turn on encryption when autoclaim is on", [](QuarnEncryptionRecord& r) { r.enabled = 1; r.kekId = ""; }},
      {"No KMS in the cluster", [](QuarnEncryptionRecord& r) { r.kmipServers = Servers({}); r.kekId = ""; }},
      {"Empty KMS cluster ID", [](QuarnEncryptionRecord& r) { r.kmipServers = Servers({"", "a"}); }},
      {"Found KMS from different clusters", [](QuarnEncryptionRecord& r) { r.kmipServers = Servers({"a", "b"}); }},
      {"Empty KEK ID", [](QuarnEncryptionRecord& r) { r.kekId = ""; r.hostKeyId = ""; }},
      {"Empty host key ID", [](QuarnEncryptionRecord& r) { r.hostKeyId = ""; r.kmsServerCerts = std::vector<std::string>{""}; }},
      {"Empty KMS CA cert", [](QuarnEncryptionRecord& r) { r.kmsServerCerts = std::vector<std::string>{"c", ""}; }},
   };
   Sim::SetSetting("ulkctl.autoClaim", "1");
   Encryption(true, "", "");
   for (const Case& c : cases) {
      QuarnEncryptionRecord record;
      c.fill(record);
      // Automatic claim stays on for the whole loop. Without an explicit "off", a case could be
      // stopped by that check before it reached its own.
      if (std::string(c.text).find("autoclaim") == std::string::npos) record.enabled = 0;
      try {
         manager->ValidateEncryptionUpdate(record);
         ADD_FAILURE() << "passed: " << c.text;
      } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
         EXPECT_EQ(e.GetMessage(), c.text);
      }
   }
   QuarnEncryptionRecord passes;
   passes.enabled = 0;
   // A certificate list with no entries is accepted; an empty entry inside a list is what gets
   // refused.
   passes.kmsServerCerts = std::vector<std::string>();
   EXPECT_NO_THROW(manager->ValidateEncryptionUpdate(passes));
}

TEST_F(EncryptionUpdateTest, AnUnsetFlagIsRefusedUnderAutomaticClaimOnlyWhileEncryptionIsOff) {
   Sim::SetSetting("ulkctl.autoClaim", "1");
   QuarnEncryptionRecord record;  // enabled unset
   // With the flag unset, the outcome depends on the host's current state: refused while
   // encryption is off, accepted once it is on.
   Encryption(false, "", "");
   EXPECT_THROW(manager->ValidateEncryptionUpdate(record), Pellux::Lib::Quarn::QuarnCtlException);
   Outputs out;
   EXPECT_THROW(manager->UpdateEncryption(&record, out.deepRekey, out.keyChanged, out.oldKekId, out.oldKmsId),
                Pellux::Lib::Quarn::QuarnCtlException);
   // Validation comes before the first write, so a refused update leaves the host unchanged.
   EXPECT_TRUE(Changes().empty());
   Encryption(true, "", "");
   EXPECT_NO_THROW(manager->ValidateEncryptionUpdate(record));
}

TEST_F(EncryptionUpdateTest, OffWhileOffTouchesNothing) {
   Encryption(false, "kms-a", "kek-1");
   QuarnEncryptionRecord record;
   record.enabled = 0;
   // Both the KEK and the KMS differ from the host's, so an update that did not stop early would
   // show up in the changes or in the outputs.
   record.kekId = "kek-2";
   record.kmipServers = Servers({"kms-b"});
   const Outputs out = Apply(record);
   EXPECT_EQ(out.oldKekId, "untouched");
   EXPECT_EQ(out.oldKmsId, "untouched");
   EXPECT_FALSE(out.keyChanged || out.deepRekey);
   EXPECT_TRUE(Changes().empty());
   EXPECT_TRUE(Logged("Encryption is not enabled, ignore update", 5));
}

TEST_F(EncryptionUpdateTest, FirstKmsAndKekLeaveKeyChangedFalse) {
   Encryption(false, "", "");
   QuarnEncryptionRecord record;
   record.enabled = 1;
   record.kmipServers = Servers({"kms-a"});
   record.kekId = "kek-1";
   const Outputs out = Apply(record);
   // Going from no key to a first one does not count as a change. The old IDs are still written,
   // as empty strings in place of the marker.
   EXPECT_FALSE(out.keyChanged);
   EXPECT_EQ(out.oldKmsId, "");
   EXPECT_EQ(out.oldKekId, "");
   // The order is part of the check: the KEK and the servers go in before encryption is enabled,
   // and the cluster ID follows last.
   const std::vector<std::string> expected = {"SetKekId value=kek-1", "SetKmsServers count=1 kmsReplaced=0",
                                              "SetEncryptionEnabled enabled=1 changing=0",
                                              "SetKmsClusterId value=kms-a"};
   EXPECT_EQ(Changes(), expected);
}

TEST_F(EncryptionUpdateTest, ReplacedKmsAndChangedKekSetKeyChanged) {
   struct Case {
      const char* kms;
      const char* kek;
      bool keyChanged;
   };
   // A new KMS alone or a new KEK alone is enough. The third case repeats the current values and
   // must report no change.
   for (const Case& c : {Case{"kms-b", "kek-1", true}, Case{"kms-a", "kek-2", true}, Case{"kms-a", "kek-1", false}}) {
      Sim::ClearEvents();
      // The previous pass moved the host to its own KMS or KEK, so the starting state is restored
      // each time.
      Encryption(true, "kms-a", "kek-1");
      QuarnEncryptionRecord record;
      record.enabled = 1;
      record.kmipServers = Servers({c.kms});
      record.kekId = c.kek;
      const Outputs out = Apply(record);
      EXPECT_EQ(out.keyChanged, c.keyChanged) << c.kms << " " << c.kek;
      // The old IDs are the ones from before the update, also when nothing changed.
      EXPECT_EQ(out.oldKmsId, "kms-a");
      EXPECT_EQ(out.oldKekId, "kek-1");
   }
}

TEST_F(EncryptionUpdateTest, TurningOffPreparesThenClearsAndUnsetFlagsHandFalse) {
   SimHost::HostConfig config = SimHost::GetHostConfig();
   config.encryption.enabled = true;
   config.encryption.eraseDisksBeforeUse = true;
   config.encryption.dekGenerationId = 4;
   SimHost::SetHostConfig(config);
   QuarnEncryptionRecord on;
   // Going from generation 4 to 5 is what asks for a deep rekey and starts a new generation.
   on.dekGenerationId = 5;
   on.kmsServerCerts = std::vector<std::string>();
   Outputs out = Apply(on);
   EXPECT_TRUE(out.deepRekey);
   // The unset enabled flag keeps the current value, 1, while the unset erase flag is sent as 0
   // although the host had it on. The certificate list is empty but set, so it is still sent, with
   // count 0.
   const std::vector<std::string> expected = {"SetKmsServerCerts count=0 kmsReplaced=0", "StartNewDekGeneration ",
                                              "SetEncryptionEnabled enabled=1 changing=0",
                                              "SetEraseDisksBeforeUse value=0"};
   EXPECT_EQ(Changes(), expected);
   Sim::ClearEvents();
   // Encryption is still on after the first update, so this is a real switch from on to off. The
   // preparation must come before the flag is cleared, and both calls carry changing=1.
   QuarnEncryptionRecord off;
   off.enabled = 0;
   off.changing = 1;
   Apply(off);
   const std::vector<std::string> offCalls = {"PrepareDisableEncryption changing=1",
                                              "SetEncryptionEnabled enabled=0 changing=1"};
   EXPECT_EQ(Changes(), offCalls);
}

TEST_F(EncryptionUpdateTest, AChangedKeyIsFetchedWhenThePluginLacksIt) {
   SimHost::HostConfig config = SimHost::GetHostConfig();
   config.encryption.enabled = true;
   config.encryption.kekId = "kek-1";
   // The KEK changes from kek-1 to kek-2 while the plug-in has no key available, which makes the
   // manager fetch it. The fetch is set to fail, and that failure must be logged and also reach
   // the caller.
   config.encryption.keyAvailable = false;
   SimHost::SetHostConfig(config);
   QuarnEncryptionRecord record;
   record.kekId = "kek-2";
   record.clientKey = "very-secret-key";
   record.clientCert = "cert";
   SimHost::FailCall("FetchKeyFromKms", 1, "kms down");
   Outputs out;
   EXPECT_THROW(manager->UpdateEncryption(&record, out.deepRekey, out.keyChanged, out.oldKekId, out.oldKmsId),
                Pellux::Lib::Quarn::QuarnCtlException);
   EXPECT_TRUE(Logged("Failed to get key from kms: kms down", 3));
   // The client key must not leak into the log or the call journal, not even when the update
   // fails.
   for (const auto& line : log->GetLines()) {
      EXPECT_EQ(line.text.find("very-secret-key"), std::string::npos) << line.text;
   }
   for (const std::string& call : SimHost::GetCalls()) {
      EXPECT_EQ(call.find("very-secret-key"), std::string::npos) << call;
   }
}

} // namespace

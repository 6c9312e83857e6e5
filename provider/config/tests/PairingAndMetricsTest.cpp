/*
 * Covers three related inputs of the provider: load balancer URLs, data protection pairings and
 * metrics profiles. Pairing and Metrics build requests, ExistingPairing and Configure set what the
 * host already has, and the provider reconciles the two by adding, updating or deleting. The
 * plug-in calls recorded by SimHost show the outcome. Several tests check that a bad request is
 * refused before the host is changed, so the order of validation and plug-in calls is part of what
 * they protect.
 */
#include "ConfigFixture.h"

#include <string>
#include <vector>

namespace {

using QuarnTest::ConfigFixture;
namespace SimHost = UlkCtl::Quarn::SimHost;
using Ostra::Quarn::DataProtectionPairingInfo;

class PairingAndMetricsTest : public ConfigFixture {
protected:
   using Pairings = Brask::DataArray<DataProtectionPairingInfo>;

   // Builds a request with one local and one peer balancer. An empty `id` leaves pairingId unset,
   // which asks for a new pairing. The datastores and peer cluster equal those of ExistingPairing,
   // so in these tests the ID is what tells a known pairing from a new one.
   static Halvek::Ref<DataProtectionPairingInfo> Pairing(const std::string& id, const std::string& url) {
      Halvek::Ref<DataProtectionPairingInfo> info = new DataProtectionPairingInfo();
      if (!id.empty()) info->pairingId = id;
      info->localDatastoreUrl = "ds:///local/";
      info->peerClusterUuid = "peer-cluster";
      info->peerDatastoreUrl = "ds:///peer/";
      Halvek::Ref<Ostra::Quarn::DataProtectionLoadBalancerBasicInfo> local =
         new Ostra::Quarn::DataProtectionLoadBalancerBasicInfo();
      local->hostUuid = "local-host";
      info->GetLocalLoadBalancers()->Append(local.GetPtr());
      Halvek::Ref<Ostra::Quarn::DataProtectionLoadBalancerDetailedInfo> peer =
         new Ostra::Quarn::DataProtectionLoadBalancerDetailedInfo();
      peer->hostUuid = "peer-host";
      peer->url = url;
      info->GetPeerLoadBalancers()->Append(peer.GetPtr());
      return info;
   }

   // Starts with the balancer "old" and an empty second list, so an update that really replaces
   // the balancers can be told from one that does nothing.
   static void ExistingPairing(const std::string& id) {
      Configure([&](SimHost::HostConfig& config) {
         config.pairings[id] = CtlPairingInfo{"ds:///local/", "peer-cluster", "ds:///peer/", {"old"}, {}};
      });
   }

   static Halvek::Ref<Ostra::Quarn::MetricsConfig> Metrics(const std::vector<std::string>& tokens) {
      Halvek::Ref<Ostra::Quarn::MetricsConfig> request = new Ostra::Quarn::MetricsConfig();
      for (const std::string& token : tokens) {
         Halvek::Ref<Ostra::Quarn::MetricProfile> profile = new Ostra::Quarn::MetricProfile();
         profile->authToken = token;
         request->GetProfiles()->Append(profile.GetPtr());
      }
      return request;
   }
};

TEST_F(PairingAndMetricsTest, LoadBalancerUrlsParseToHostAndPort) {
   struct Case {
      const char* url;
      bool ok;
      const char* host;
      int port;
      const char* line;  // level-3 line for a refused URL
   };
   // Without a port, https gives 443 and the other schemes here give 80, ftp included. Explicit
   // ports run from 0 to 65535, so 65536 is refused, as are a sign, trailing letters and a number
   // too large for the integer type. The brackets of an IPv6 address are not part of the host.
   const Case cases[] = {
      {"https://lb.example:8443/api", true, "lb.example", 8443, nullptr},
      {"https://lb.example/api", true, "lb.example", 443, nullptr},
      {"http://lb.example", true, "lb.example", 80, nullptr},
      {"ftp://lb.example", true, "lb.example", 80, nullptr},
      {"https://[fe80::1]:9000", true, "fe80::1", 9000, nullptr},
      {"https://lb.example:0", true, "lb.example", 0, nullptr},
      {"https://lb.example:65535", true, "lb.example", 65535, nullptr},
      {"https://lb.example:65536", false, "", 0, "Bad URL port format: "},
      {"https://lb.example:443x", false, "", 0, "Bad URL port format: "},
      {"https://lb.example:-1", false, "", 0, "Bad URL port format: "},
      {"https://lb.example:99999999999999999999", false, "", 0, "Bad URL port format: "},
      {"no scheme at all", false, "", 0, "Bad URL format: "},
   };
   for (const Case& c : cases) {
      // Clearing the log per case keeps the count of 1 below from including the lines of earlier
      // URLs.
      log->Clear();
      std::string host, path;
      // No case expects -7, so a parse that reports success without writing the port is caught.
      std::int32_t port = -7;
      const bool ok = Nerra::QuarnSystemUlkProvider::ParseLoadBalancerUrl(provider->GetLogger(), c.url, host, port, path);
      EXPECT_EQ(ok, c.ok) << c.url;
      if (c.ok) {
         EXPECT_EQ(host, c.host) << c.url;
         EXPECT_EQ(port, c.port) << c.url;
      } else {
         // `line` is null for accepted URLs, and building a std::string from null is undefined, so
         // it is read in this branch alone.
         EXPECT_EQ(Lines(std::string(c.line) + c.url), 1u) << c.url;
      }
   }
}

TEST_F(PairingAndMetricsTest, TwoPairingsAreRefusedBeforeThePluginIsAsked) {
   Halvek::Ref<Pairings> pairings = new Pairings();
   // Both URLs are well formed, so the number of pairings is the one reason left for the refusal.
   pairings->Append(Pairing("", "https://a:1").GetPtr());
   pairings->Append(Pairing("", "https://b:2").GetPtr());
   EXPECT_THROW(Locked([&] { provider->UpdateDataProtectionPairing(pairings.GetPtr()); }),
                Brask::Fault::SystemError::Exception);
   EXPECT_EQ(Lines("Unsupported configuration: more than one peer cluster is found"), 1u);
   // No plug-in call at all was recorded, so the count is checked even before the existing
   // pairings are read.
   EXPECT_TRUE(SimHost::GetCalls().empty());
}

TEST_F(PairingAndMetricsTest, AnEmptyRequestDeletesEveryPairing) {
   ExistingPairing("p1");
   ExistingPairing("p2");
   // An empty array is a request for no pairings, not a request to leave them alone.
   Halvek::Ref<Pairings> pairings = new Pairings();
   Locked([&] { provider->UpdateDataProtectionPairing(pairings.GetPtr()); });
   EXPECT_EQ(SimHost::GetCalls("DeletePairing"), (std::vector<std::string>{"DeletePairing id=p1", "DeletePairing id=p2"}));
   EXPECT_TRUE(SimHost::GetHostConfig().pairings.empty());
}

TEST_F(PairingAndMetricsTest, AKnownPairingGetsItsBalancersAndAnotherIsCreated) {
   ExistingPairing("p1");
   Halvek::Ref<Pairings> pairings = new Pairings();
   pairings->Append(Pairing("p1", "https://peer.example").GetPtr());
   Locked([&] { provider->UpdateDataProtectionPairing(pairings.GetPtr()); });
   // The URL has no port, so the plug-in receives the https default, 443. The balancer "old" is
   // gone from the local list.
   EXPECT_EQ(SimHost::GetCalls("UpdatePairingLoadBalancers"),
             std::vector<std::string>{"UpdatePairingLoadBalancers id=p1 local=local-host peer=peer-host@peer.example:443#"});
   EXPECT_EQ(SimHost::CountCalls("DeletePairing"), 0u);

   pairings = new Pairings();
   // Without an ID this pairing does not match p1, although its datastores and peer are the same.
   // The provider therefore deletes p1 and creates another.
   pairings->Append(Pairing("", "http://peer.example:8080").GetPtr());
   Locked([&] { provider->UpdateDataProtectionPairing(pairings.GetPtr()); });
   EXPECT_EQ(SimHost::GetCalls("DeletePairing"), std::vector<std::string>{"DeletePairing id=p1"});
   EXPECT_EQ(SimHost::CountCalls("CreatePairing"), 1u);
   const auto stored = SimHost::GetHostConfig().pairings;
   ASSERT_EQ(stored.size(), 1u);
   // The test does not know the ID of the new pairing, so it takes the single entry of the map.
   EXPECT_EQ(stored.begin()->second.peerLoadBalancers.at(0).port, 8080);
}

TEST_F(PairingAndMetricsTest, ABadUrlKeepsTheExistingPairing) {
   ExistingPairing("p1");
   Halvek::Ref<Pairings> pairings = new Pairings();
   pairings->Append(Pairing("", "https://peer.example:443x").GetPtr());
   try {
      Locked([&] { provider->UpdateDataProtectionPairing(pairings.GetPtr()); });
      FAIL() << "no fault";
   } catch (const Brask::Fault::SystemError::Exception& e) {
      EXPECT_EQ(static_cast<Brask::Fault::SystemError*>(e.GetFault())->reason, "Bad URL format");
   }
   EXPECT_EQ(Lines("Bad load balancer URL https://peer.example:443x"), 1u);
   // The URL must be parsed before the old pairing is deleted; in the other order a typing error
   // would cost the host its working pairing.
   EXPECT_EQ(SimHost::CountCalls("DeletePairing"), 0u);
   EXPECT_EQ(SimHost::GetHostConfig().pairings.count("p1"), 1u);
}

TEST_F(PairingAndMetricsTest, MetricTokensOfMoreThanThirtyCharactersAreRefused) {
   const std::string thirty(30, 't');
   // The first token is valid and the second has 31 characters. Since no update reaches the
   // plug-in, the whole request is checked before its first profile is applied.
   EXPECT_THROW(Locked([&] { provider->UpdateMetricsConfig(*Metrics({thirty, thirty + "t"})); }),
                Brask::Fault::InvalidArgument::Exception);
   // An empty token is refused with the same log line as one that is too long, which is why the
   // count below is 2.
   EXPECT_THROW(Locked([&] { provider->UpdateMetricsConfig(*Metrics({""})); }),
                Brask::Fault::InvalidArgument::Exception);
   EXPECT_EQ(Lines("length exceeds restriction of 30 characters"), 2u);
   EXPECT_EQ(SimHost::CountCalls("UpdateMetricsConfig"), 0u);
   // Thirty characters of two bytes each are thirty characters.
   std::string wide;
   // The two bytes are one UTF-8 character, so the string has 60 bytes but 30 characters. A limit
   // based on size() would refuse it.
   for (int i = 0; i < 30; ++i) wide += "\xc3\xa9";
   Locked([&] { provider->UpdateMetricsConfig(*Metrics({thirty, wide})); });
   EXPECT_EQ(SimHost::CountCalls("UpdateMetricsConfig"), 2u);
}

TEST_F(PairingAndMetricsTest, MetricsAreAddedUpdatedSkippedAndDeletedByInstanceId) {
   Configure([](SimHost::HostConfig& config) {
      // The part before the colon is the instance ID used for matching. Against the request below,
      // "keep" is identical, "change" has a new token, "gone" is absent and "fresh" is new.
      config.metricsConfigs = {Pellux::Quarn::QuarnMetricsConfig("keep:same", "", 0),
                               Pellux::Quarn::QuarnMetricsConfig("change:old", "", 0),
                               Pellux::Quarn::QuarnMetricsConfig("gone:x", "", 0)};
   });
   Locked([&] { provider->UpdateMetricsConfig(*Metrics({"keep:same", "change:new", "fresh:y"})); });
   // The new instance is written before the changed one, although the request lists "change"
   // first.
   const std::vector<std::string> expected = {"UpdateMetricsConfig instance=fresh", "UpdateMetricsConfig instance=change",
                                              "DeleteMetricsConfig instance=gone"};
   // Updates and deletions are fetched separately and then joined, so this comparison fixes the
   // order within the updates but not between updates and deletions.
   std::vector<std::string> changes = SimHost::GetCalls("UpdateMetricsConfig");
   for (const std::string& call : SimHost::GetCalls("DeleteMetricsConfig")) changes.push_back(call);
   EXPECT_EQ(changes, expected);
   EXPECT_EQ(Lines("Skip updating in-use metrics config keep"), 1u);
   EXPECT_EQ(Lines("Deleting in-use metrics config gone"), 1u);
   // The new token is a credential, so no log line may contain it; instance names alone may
   // appear.
   for (const auto& line : log->GetLines()) {
      EXPECT_EQ(line.text.find("change:new"), std::string::npos) << line.text;
   }
   Halvek::Ref<Ostra::Quarn::MetricsConfig> read;
   provider->GetQuarnMetricsConfig(read);
   // Three profiles remain: keep, change and fresh.
   ASSERT_EQ(read->GetProfiles()->GetLength(), 3u);
}

} // namespace

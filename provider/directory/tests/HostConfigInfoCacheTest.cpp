#include "ProviderFixture.h"

#include "halvek/Mutex.h"
#include "ulkctl/QuarnPluginSim.h"

#include <cstdlib>

namespace {

using QuarnTest::ProviderFixture;
namespace SimHost = UlkCtl::Quarn::SimHost;

class HostConfigInfoCacheTest : public ProviderFixture {
protected:
   void SetUp() override {
      ProviderFixture::SetUp();
      SimHost::SetCluster(true, "52c1-cluster", "52c1-node");
      Locked([this] { provider->InvalidateHostConfigInfoCache(); });
   }

   bool IsQuarnEnabled() {
      return Locked([this] { return provider->IsQuarnEnabled(); });
   }

   static std::size_t Reads() { return SimHost::CountCalls("GetClusterInfo"); }
   std::size_t FailedReads() const { return Lines("Failed to refresh QUARN host config info "); }

   // A failure of the disk manager's read itself, not of one of its sections.
   static void FailReads(int times) { SimHost::FailCall("Refresh", times, "manager gone", "SystemError"); }
};

TEST_F(HostConfigInfoCacheTest, ReadsOnceAndKeepsTheAnswerUntilInvalidated) {
   EXPECT_TRUE(IsQuarnEnabled());
   EXPECT_EQ(Reads(), 1u);

   SimHost::SetCluster(false, "", "");
   EXPECT_TRUE(IsQuarnEnabled());
   EXPECT_TRUE(IsQuarnEnabled());
   EXPECT_EQ(Reads(), 1u);

   Locked([this] { provider->InvalidateHostConfigInfoCache(); });
   EXPECT_FALSE(IsQuarnEnabled());
   EXPECT_EQ(Reads(), 2u);
   EXPECT_FALSE(IsQuarnEnabled());
   EXPECT_EQ(Reads(), 2u);
}

TEST_F(HostConfigInfoCacheTest, ForceReadsAgainWhileValid) {
   EXPECT_TRUE(IsQuarnEnabled());
   SimHost::SetCluster(false, "", "");
   Locked([this] { provider->RefreshHostConfigInfoCache(false); });
   EXPECT_EQ(Reads(), 1u);
   Locked([this] { provider->RefreshHostConfigInfoCache(true); });
   EXPECT_EQ(Reads(), 2u);
   EXPECT_FALSE(IsQuarnEnabled());
   EXPECT_EQ(Reads(), 2u);
}

TEST_F(HostConfigInfoCacheTest, FailedReadKeepsTheLastGoodObjectAndIsTriedAgainOnEveryCall) {
   EXPECT_TRUE(IsQuarnEnabled());
   SimHost::SetCluster(false, "", "");
   Locked([this] { provider->InvalidateHostConfigInfoCache(); });
   FailReads(2);

   EXPECT_TRUE(IsQuarnEnabled());
   EXPECT_EQ(FailedReads(), 1u);
   EXPECT_TRUE(IsQuarnEnabled());
   EXPECT_EQ(FailedReads(), 2u);
   const auto lines = log->Find("Failed to refresh QUARN host config info ");
   EXPECT_EQ(lines[0].level, 3);
   EXPECT_NE(lines[0].text.find("manager gone"), std::string::npos) << lines[0].text;

   // The next successful read answers.
   EXPECT_FALSE(IsQuarnEnabled());
   EXPECT_EQ(FailedReads(), 2u);
}

TEST_F(HostConfigInfoCacheTest, ReadFailingAfterItsClusterSectionLeavesTheLastGoodObjectWhole) {
   EXPECT_TRUE(IsQuarnEnabled());
   SimHost::SetCluster(false, "", "");
   // The cluster section of the new read already says "not enabled" when the network section fails.
   SimHost::FailCall("GetUlkNicConfigs", 2, "manager gone", "SystemError");
   Locked([this] { provider->RefreshHostConfigInfoCache(true); });
   EXPECT_EQ(FailedReads(), 1u);
   EXPECT_TRUE(IsQuarnEnabled());
   EXPECT_EQ(FailedReads(), 2u);
   EXPECT_FALSE(IsQuarnEnabled());
   EXPECT_EQ(FailedReads(), 2u);
}

// The provider is one per process, so a provider that has never read must be a fresh process.
class HostConfigInfoCacheDeathTest : public HostConfigInfoCacheTest {
protected:
   void FirstReadsFail() {
      FailReads(2);
      const bool answers = !IsQuarnEnabled() && !IsQuarnEnabled() && FailedReads() == 2 && IsQuarnEnabled();
      std::_Exit(answers ? 0 : 1);
   }
};

TEST_F(HostConfigInfoCacheDeathTest, FailingFirstReadAnswersFalseAndIsTriedAgainOnEveryCall) {
   // The child runs the whole binary again, so its provider is a new one.
   const std::string style = GTEST_FLAG_GET(death_test_style);
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT(FirstReadsFail(), ::testing::ExitedWithCode(0), "");
   GTEST_FLAG_SET(death_test_style, style);
}

} // namespace

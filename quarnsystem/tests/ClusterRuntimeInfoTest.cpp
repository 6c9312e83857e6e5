/*
 * Asks the system object for the component count of clusters, either those the caller lists or,
 * without a list, those the simulated plug-in reports. Counts come from node usage records that
 * each test encodes and puts into the simulated directory beforehand. A missing or unreadable
 * record counts as 0, whereas a malformed cluster id or a failing plug-in ends the whole query
 * with a system error and no result.
 */
#include "ClusterRuntimeInfo.h"
#include "ObjectServicesFixture.h"
#include "QuarnSystemExImpl.h"
#include "quarnmgmt-types/quarn/quarn.h"
#include "ulkctl/QuarnPluginSim.h"

#include <string>
#include <vector>

namespace QuarnTest {
namespace {

using Infos = Halvek::Ref<Brask::DataArray<Ostra::Quarn::ClusterRuntimeInfo>>;
namespace SimHost = UlkCtl::Quarn::SimHost;

const std::string kFirst = "c1000000-0000-4000-8000-000000000001";
const std::string kSecond = "c1000000-0000-4000-8000-000000000002";

// Length goes in as the buffer's size and comes back as the encoded size, which then bounds the
// binary payload. A failed assertion here leaves only this helper, not the calling test.
void PutNodeUsage(const std::string& cluster, uint32_t reserved) {
   NorvexNodeUsage usage{};
   usage.componentsReserved = reserved;
   usage.maxComponents = 9000;
   char buffer[512];
   uint32_t length = sizeof buffer;
   ASSERT_EQ(ExprMsh_MshSingleStructure(kNorvexNodeUsageTable, kNorvexNodeUsageName, &usage, &length, buffer),
             EXPRMSH_OK);
   Norvex::Test::PutEntry(Norvex::Test::UuidFromText(cluster), 27, QUARN_UUID_SELF, QUARN_UUID_SELF,
                          std::string(buffer, length));
}

class ClusterRuntimeInfoTest : public ObjectServicesFixture {
protected:
   void SetUp() override {
      ObjectServicesFixture::SetUp();
      // The tests compare exact plug-in call counts, so calls from earlier tests must not be
      // included.
      SimHost::Reset();
      object = new QuarnSystemExImpl("quarnSystemEx");
   }
   // A null pointer sends no list at all, while a pointer to an empty vector sends a list of
   // length 0; the query treats both alike.
   Infos Query(const std::vector<std::string>* clusters) {
      Halvek::Ref<Brask::Array<std::string>> list;
      if (clusters != nullptr) {
         list = new Brask::Array<std::string>(*clusters);
      }
      Infos result;
      object->QueryClusterRuntimeInfo(list.GetPtr(), result);
      return result;
   }
   static std::vector<std::pair<std::string, int>> Counts(const Infos& infos) {
      std::vector<std::pair<std::string, int>> counts;
      for (size_t i = 0; i < infos->GetLength(); ++i) {
         counts.emplace_back((*infos)[i]->clusterUuid, (*infos)[i]->totalComponentsCount);
      }
      return counts;
   }

   Halvek::Ref<QuarnSystemExImpl> object;
};

TEST_F(ClusterRuntimeInfoTest, GivenClustersInOrderEachWithItsCount) {
   PutNodeUsage(kFirst, 12);
   PutNodeUsage(kSecond, 0);
   // Same key as the record just put for this cluster, but a payload that cannot be decoded; its
   // count is expected to be 0.
   Norvex::Test::PutEntry(Norvex::Test::UuidFromText(kSecond), 27, QUARN_UUID_SELF, QUARN_UUID_SELF, "junk");
   const std::vector<std::string> clusters{kSecond, kFirst, "c1000000-0000-4000-8000-000000000003"};
   EXPECT_EQ(Counts(Query(&clusters)),
             (std::vector<std::pair<std::string, int>>{{kSecond, 0}, {kFirst, 12}, {clusters[2], 0}}));
   EXPECT_EQ(LinesWith("Query components count for cluster ", 5), 3u);
   EXPECT_EQ(SimHost::CountCalls("GetClusterUuids"), 0u);
}

TEST_F(ClusterRuntimeInfoTest, NoListOrAnEmptyOneAsksThePlugin) {
   PutNodeUsage(kFirst, 7);
   const std::vector<std::string> none;
   // The plug-in has no cluster to report yet, so the result exists but is empty.
   EXPECT_EQ(Query(nullptr)->GetLength(), 0u);
   SimHost::SetCluster(true, kFirst, "n1");
   EXPECT_EQ(Counts(Query(&none)), (std::vector<std::pair<std::string, int>>{{kFirst, 7}}));
   // One call for the null list and one for the empty list, so the answer is not kept between
   // queries.
   EXPECT_EQ(SimHost::CountCalls("GetClusterUuids"), 2u);
}

TEST_F(ClusterRuntimeInfoTest, KernelControlFailuresBecomeSystemErrorsWithoutResult) {
   const std::vector<std::string> bad{kFirst, "not-a-uuid"};
   // The first case brings its own list and does not reach the plug-in, which leaves this failure
   // for the second.
   SimHost::FailCall("GetClusterUuids", 1, "plug-in is away");
   const struct {
      const std::vector<std::string>* clusters;
      const char* message;
   } cases[] = {{&bad, ""}, {nullptr, "plug-in is away"}};
   for (const auto& c : cases) {
      Infos result;
      try {
         Halvek::Ref<Brask::Array<std::string>> list;
         if (c.clusters != nullptr) {
            list = new Brask::Array<std::string>(*c.clusters);
         }
         object->QueryClusterRuntimeInfo(list.GetPtr(), result);
         ADD_FAILURE() << "no fault";
      } catch (const Brask::Fault::SystemError::Exception& e) {
         // An empty message means that only the kind of fault is checked, not its wording.
         if (*c.message != '\0') {
            EXPECT_EQ(e.GetFault()->reason, c.message);
         }
         ASSERT_TRUE(e.GetFault()->faultMessage);
         EXPECT_EQ((*e.GetFault()->faultMessage)[0]->message.GetValue(), e.GetFault()->reason);
      }
      // The first id of the bad list is well formed, yet no partial result is handed out.
      EXPECT_FALSE(result);
   }
}

} // namespace
} // namespace QuarnTest

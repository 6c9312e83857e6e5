/*
 * Checks how QuarnSystemExImpl turns the plug-in's raw counter words into name and value pairs,
 * and how it passes on object lists and failures. Each test loads the simulated plug-in host
 * through SimHost, calls the object and examines the out parameter it filled or left alone. The
 * host's state outlives a single test, so SetUp resets it before any data is loaded.
 */
#include "ObjectServicesFixture.h"
#include "QuarnSystemExImpl.h"
#include "VexoStats.h"
#include "ulkctl/QuarnPluginSim.h"

#include <string>
#include <vector>

namespace QuarnTest {
namespace {

namespace SimHost = UlkCtl::Quarn::SimHost;
using Pairs = Halvek::Ref<Brask::DataArray<Ostra::KeyValue>>;

// A position here is the position expected in the result: ioCount at 0, writeBytes at 20. Names
// compare character by character, so the readCached names come before readCongestionSum ('a'
// before 'o').
const std::vector<std::string> kNamesInByteOrder = {
   "ioCount", "numOIOSum", "readBytes", "readCachedBytes", "readCachedCongestionSum", "readCachedCount",
   "readCachedLatencyMaxUs", "readCachedLatencySqSumUs", "readCachedLatencySumUs", "readCongestionSum", "readCount",
   "readLatencyMaxUs", "readLatencySqSumUs", "readLatencySumUs", "recoveryWriteBytes", "recoveryWriteCongestionSum",
   "recoveryWriteCount", "recoveryWriteLatencyMaxUs", "recoveryWriteLatencySqSumUs", "recoveryWriteLatencySumUs",
   "writeBytes", "writeCongestionSum", "writeCount", "writeLatencyMaxUs", "writeLatencySqSumUs", "writeLatencySumUs"};

class VexoStatsTest : public ObjectServicesFixture {
protected:
   void SetUp() override {
      ObjectServicesFixture::SetUp();
      SimHost::Reset();
      object = new QuarnSystemExImpl("quarnSystemEx");
   }
   static std::vector<std::pair<std::string, std::string>> Listed(const Pairs& pairs) {
      std::vector<std::pair<std::string, std::string>> listed;
      for (size_t i = 0; i < pairs->GetLength(); ++i) {
         listed.emplace_back((*pairs)[i]->key, (*pairs)[i]->value);
      }
      return listed;
   }
   Halvek::Ref<QuarnSystemExImpl> object;
};

TEST_F(VexoStatsTest, TwentySixPairsInByteOrderOfTheirNames) {
   CtlVexoStats stats{};
   // Word 36 is reported as ioCount, the first name in byte order, so the 7 must appear at index 0
   // and the other 25 values must be "0".
   stats.words[36] = 7;
   stats.words[30] = 99;  // a word the plug-in keeps for itself
   SimHost::SetVexoObjectStats("obj-a", stats);
   Pairs pairs;
   object->GetVexoObjectStats("obj-a", pairs);
   const auto listed = Listed(pairs);
   // Has to stop the test on a mismatch, because the loop indexes kNamesInByteOrder by the length
   // of the list.
   ASSERT_EQ(listed.size(), 26u);
   for (size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(listed[i].first, kNamesInByteOrder[i]);
      EXPECT_EQ(listed[i].second, i == 0 ? "7" : "0") << listed[i].first;
   }
}

TEST_F(VexoStatsTest, EveryReportedWordLandsUnderItsName) {
   CtlVexoStats stats{};
   for (int word = 0; word < CtlVexoStats::kWords; ++word) {
      // A distinct value per word shows which word a name was read from: 1023 under
      // recoveryWriteCongestionSum means word 23.
      stats.words[word] = 1000 + word;
   }
   // Word 13 is writeBytes, found at index 20 of the sorted pairs. A conversion through a signed
   // type would print "-1" instead of the 20 digits expected below.
   stats.words[13] = UINT64_MAX;
   std::map<std::string, uint64_t> values;
   VexoStatsToKeyValues(stats, values);
   EXPECT_EQ(values.size(), 26u);
   EXPECT_EQ(values["readCount"], 1000u);
   EXPECT_EQ(values["recoveryWriteCongestionSum"], 1023u);
   EXPECT_EQ(values["numOIOSum"], 1037u);
   SimHost::SetVexoClientRoleStats(stats);
   Pairs pairs;
   object->GetVexoClientRoleStats(pairs);
   EXPECT_EQ(Listed(pairs)[20], (std::pair<std::string, std::string>{"writeBytes", "18446744073709551615"}));
}

TEST_F(VexoStatsTest, ARejectedObjectGivesASystemErrorAndNoResult) {
   Pairs pairs;
   try {
      object->GetVexoObjectStats("unknown", pairs);
      ADD_FAILURE() << "no fault";
   } catch (const Brask::Fault::SystemError::Exception& e) {
      EXPECT_EQ(e.GetFault()->reason, "Object unknown not found");
   }
   // The out parameter must still be null after the throw, so a caller can't mistake a partial
   // list for a result.
   EXPECT_FALSE(pairs);
   SimHost::FailCall("GetVexoClientRoleStats", 1, "client role unavailable");
   EXPECT_THROW(object->GetVexoClientRoleStats(pairs), Brask::Fault::SystemError::Exception);
   EXPECT_FALSE(pairs);
}

TEST_F(VexoStatsTest, ObjectListsKeepThePluginsOrderAndAreNeverUnset) {
   Halvek::Ref<Brask::Array<std::string>> objects;
   object->GetVexoObjects(objects);
   ASSERT_TRUE(objects);
   EXPECT_EQ(objects->GetLength(), 0u);
   // Given out of alphabetical order on purpose, so that a sorted result would fail the
   // comparison.
   SimHost::SetVexoObjects({"obj-b", "obj-a"});
   object->GetVexoObjects(objects);
   EXPECT_EQ(objects->GetValues(), (std::vector<std::string>{"obj-b", "obj-a"}));
}

} // namespace
} // namespace QuarnTest

/*
 * Exercises ClearMetadata, which works in two passes: one counts the accessible metadata entries,
 * the next fills a KestanBatch of that size, and the batch then goes to the Kestan library in a
 * ListSetExtParams call. The tests drive it against simulated Norvex and Kestan layers, changing
 * entries or injecting failures between the steps. They then compare the returned results, the
 * entries left behind, the log lines and the recorded library calls. TearDown also checks after
 * each test that no key-value set and no library start is left open.
 */
#include "ObjectServicesFixture.h"

#include "KestanBatch.h"
#include "VmMetadata.h"
#include "kestan/KestanSim.h"
#include "norvex/QuarnCompliance.h"

#include <cerrno>
#include <string>
#include <vector>

namespace QuarnTest {
namespace {

using Quarn::PyNorvexUtil::KestanBatch;
using Quarn::PyNorvexUtil::VmMetadataResultArray;

const QUARNUUID kNoCluster{};
const QUARNUUID kOwner = Norvex::Test::UuidFromText("0a000000-0000-4000-8000-000000000001");

class VmMetadataTest : public ObjectServicesFixture {
protected:
   // The simulated layers keep their state between tests, so entries, recorded calls and events
   // are cleared before each one.
   void SetUp() override {
      ObjectServicesFixture::SetUp();
      Sim::ClearEvents();
      Norvex::Test::ResetCompliance();
      Kestan::SimHost::Reset();
   }
   void TearDown() override {
      // Removed first, because a hook may capture locals of the test body, which are gone by now.
      Norvex::Test::SetCallHook(nullptr);
      // Leak check for every test, including those where clearing throws. A test that calls
      // Kestan_Init itself must call Kestan_Exit before it ends, or the init count below is not 0.
      EXPECT_EQ(Kestan::SimHost::GetLiveKeyValueSets(), 0);
      EXPECT_EQ(Kestan::SimHost::GetInitCount(), 0);
      ObjectServicesFixture::TearDown();
   }

   static QUARNUUID Home(uint32_t n) { return TestUuid(0x0b, n); }
   static std::string VmId(uint32_t n) { return "vm-" + std::to_string(n); }
   // The stored text is the VM id, a semicolon, then the rest: for 1 it is "vm-1;data 1", and the
   // result is expected to carry "vm-1".
   static void PutMetadata(uint32_t n) {
      Kestan::SimHost::PutHaMetadata(Home(n), VmId(n) + ";data " + std::to_string(n));
   }

   // The array is made here, so it is non-null and empty even when ClearMetadata returns early. If
   // ClearMetadata throws, the caller gets no array at all.
   static Halvek::Ref<VmMetadataResultArray> Clear(long timeout = 100) {
      Halvek::Ref<VmMetadataResultArray> results = new VmMetadataResultArray();
      Quarn::PyNorvexUtil::ClearMetadata(Halvek::Service::Logger::sDefaultLogger, timeout, results);
      return results;
   }

   static std::vector<std::string> ResultVmIds(VmMetadataResultArray* results) {
      std::vector<std::string> ids;
      for (size_t i = 0; i < results->GetLength(); ++i) ids.push_back((*results)[i]->vmMetadata->vmId);
      return ids;
   }
};

TEST_F(VmMetadataTest, TheBatchIsOneBlockOfEntriesThenItems) {
   KestanBatch batch;
   batch.Allocate(3);
   ASSERT_EQ(batch.Capacity(), 3u);
   const char* entries = reinterpret_cast<const char*>(batch.Entries());
   // With a capacity of 3, the first item starts right after the third list entry. Entries hold
   // pointers into the items, so the block must stay where it is while the entries are in use.
   EXPECT_EQ(reinterpret_cast<const char*>(&batch.Item(0)), entries + 3 * sizeof(Kestan_ListEntry));
   EXPECT_EQ(batch.Item(2).uri[0], '\0');
   EXPECT_EQ(batch.Item(2).params.keyValues, nullptr);
   // NextItem hands out the first unfilled slot without counting it. Only CountItem raises Filled
   // and makes the slot part of the list, with its entry pointing at the item's own uri and
   // params.
   ASSERT_EQ(DDBCreate(&batch.NextItem().params.keyValues), KESTAN_OK);
   batch.CountItem();
   EXPECT_EQ(batch.Filled(), 1u);
   EXPECT_EQ(batch.Entry(0).uri, batch.Item(0).uri);
   EXPECT_EQ(batch.Entry(0).kind, 8u);
   EXPECT_EQ(batch.Entry(0).params, &batch.Item(0).params);
   // A set made for an item that a failure left uncounted goes too.
   ASSERT_EQ(DDBCreate(&batch.NextItem().params.keyValues), KESTAN_OK);
   // Two sets are alive while Filled is still 1, so a Release that went only by the filled count
   // would leak the second.
   EXPECT_EQ(Kestan::SimHost::GetLiveKeyValueSets(), 2);
   batch.Release();
   EXPECT_EQ(Kestan::SimHost::GetLiveKeyValueSets(), 0);
   EXPECT_EQ(batch.Entries(), nullptr);
   EXPECT_EQ(batch.Filled(), 0u);
}

TEST_F(VmMetadataTest, ItemStatusesMapToFaults) {
   struct Case {
      Kestan_Status status;
      const char* fault;  // null: no fault
   };
   // Both parts of a status matter. A first part of 0 gives no fault even with 110 as the second,
   // while 9 gives Timedout with either second part tried. With 4, the second part decides: 110
   // gives Timedout, 2 gives NotFound and 5 gives the retry fault. The same 2 and 110 after a 5 or
   // a 1 give the retry fault.
   const Case cases[] = {
      {KESTAN_OK, nullptr},
      {KESTAN_STATUS(0, 110), nullptr},
      {KESTAN_STATUS(4, 110), "Timedout"},
      {KESTAN_STATUS(9, 0), "Timedout"},
      {KESTAN_STATUS(9, 2), "Timedout"},
      {KESTAN_STATUS(4, 2), "NotFound"},
      {KESTAN_STATUS(5, 2), "VmMetadataOpFailedRetry"},
      {KESTAN_STATUS(4, 5), "VmMetadataOpFailedRetry"},
      {KESTAN_STATUS(1, 110), "VmMetadataOpFailedRetry"},
   };
   Halvek::Ref<Quarn::PyNorvexUtil::MDUtil> holder = new Quarn::PyNorvexUtil::MDUtil(nullptr);
   for (const Case& c : cases) {
      Halvek::Ref<Brask::MethodFault> fault;
      Quarn::PyNorvexUtil::KestanErrorToFault(*holder, c.status, fault);
      if (c.fault == nullptr) {
         EXPECT_FALSE(fault) << std::hex << c.status;
      } else {
         ASSERT_TRUE(fault) << std::hex << c.status;
         EXPECT_STREQ(fault->_GetType()->GetWsdlName(), c.fault) << std::hex << c.status;
      }
   }
}

TEST_F(VmMetadataTest, ClearingCountsThenPopulatesOnlyAccessibleEntries) {
   for (uint32_t n = 1; n <= 3; ++n) PutMetadata(n);
   // The inaccessible entry is left out of the count as well as the results: the log must say 2,
   // not 3, and this entry is the one still stored at the end.
   Norvex::Test::SetObjectAccessible(Home(2), false);
   Halvek::Ref<VmMetadataResultArray> results = Clear();
   EXPECT_EQ(ResultVmIds(results.GetPtr()), (std::vector<std::string>{VmId(1), VmId(3)}));
   EXPECT_EQ(Kestan::SimHost::GetHaMetadata().size(), 1u);
   EXPECT_EQ(LinesWith("MDMgr : ClearMetadata: Number of entries at time of iteration: 2", 5), 1u);
   EXPECT_EQ(LinesWith("MDMgr : ClearMetadata: Done populating entries (populated 2, max 2)", 5), 1u);
}

TEST_F(VmMetadataTest, AnEntryAddedBetweenThePassesIsLeftForTheNextCall) {
   for (uint32_t n = 1; n <= 2; ++n) PutMetadata(n);
   bool added = false;
   Norvex::Test::SetCallHook([&](const std::string& call) {
      // The flag limits the insertion to the first walk. That walk comes after counting, so the
      // batch already has room for 2 entries while 3 are now stored.
      if (call == "NORVEX_ForEachEntry" && !added) {
         added = true;
         PutMetadata(0);  // sorts first, so the walk meets it before the counted ones
      }
   });
   Halvek::Ref<VmMetadataResultArray> results = Clear();
   ASSERT_TRUE(added);
   // The walk stops when both slots are taken, by the new entry and the first counted one, so one
   // entry stays stored. Filling a third slot would write past the batch.
   EXPECT_EQ(results->GetLength(), 2u);
   EXPECT_EQ(Kestan::SimHost::GetHaMetadata().size(), 1u);
   EXPECT_EQ(LinesWith("MDMgr : InitHAMDForClear: Processed maximum number of entries", 5), 1u);
}

TEST_F(VmMetadataTest, AFailedCountPassClearsNothingAndRaisesNothing) {
   PutMetadata(1);
   Sim::SetSetting("norvex.NORVEX_FindEntry", "1");
   Sim::SetSetting("norvex.NORVEX_FindEntry.status", std::to_string(NORVEX_TIMEOUT));
   // A failed count is only logged. The call returns normally with an empty array, and the stored
   // entry is untouched.
   Halvek::Ref<VmMetadataResultArray> results = Clear();
   EXPECT_EQ(results->GetLength(), 0u);
   EXPECT_EQ(Kestan::SimHost::GetHaMetadata().size(), 1u);
   EXPECT_EQ(LinesWith("MDMgr : ClearMetadata: Error counting metadata(0): ", 3), 1u);
}

TEST_F(VmMetadataTest, AFailedPopulationPassRaisesAndReleasesTheBatch) {
   PutMetadata(1);
   PutMetadata(2);
   // Fails the pass at 2 with two entries stored, so one item is already in the batch when the
   // error arrives. TearDown's check on live sets then proves that its set was freed.
   Sim::SetSetting("norvex.NORVEX_FindFullEntryByHeader.at", "2");
   try {
      Clear();
      ADD_FAILURE() << "no fault";
   } catch (const Brask::Fault::SystemError::Exception& e) {
      // rfind with a start of 0 can match only at the beginning, so this tests for the prefix and
      // leaves the status text after it open.
      EXPECT_EQ(e.GetFault()->reason.rfind("Error populating metadata: ", 0), 0u) << e.GetFault()->reason;
   }
   EXPECT_EQ(Kestan::SimHost::GetHaMetadata().size(), 2u);
   // Nothing may be sent for a partly filled batch, not even the item that was populated before
   // the failure.
   for (const std::string& call : Kestan::SimHost::GetCalls()) {
      EXPECT_EQ(call.find("ListSetExtParams"), std::string::npos);
   }
}

TEST_F(VmMetadataTest, AHolderWhoseStartFailsLeavesTheDaemonsOpeningInPlace) {
   ASSERT_EQ(Kestan_Init(), KESTAN_OK);  // as the module opens the library at start-up
   PutMetadata(1);
   Sim::SetSetting("kestan.Init", "1");
   // Clearing goes on although its own start fails, since the library is already open. It must not
   // call Exit then, or it would close an opening it does not own.
   Clear();
   EXPECT_EQ(Kestan::SimHost::GetInitCount(), 1);
   Clear();  // a holder that started closes its own start only
   EXPECT_EQ(Kestan::SimHost::GetInitCount(), 1);
   // The first Clear shows a failed Init, one set call and no Exit. The second finds no entries
   // left, so its Init and Exit follow each other directly.
   EXPECT_EQ(Kestan::SimHost::GetCalls(),
             (std::vector<std::string>{"Init", "Init failed 0x50001",
                                       "ListSetExtParams count=1 timeout=100 uris=quarn://" + Norvex::Test::UuidToText(Home(1)), "Init",
                                       "Exit"}));
   // Balances the Kestan_Init at the top of the test, which TearDown's init count would otherwise
   // report.
   EXPECT_EQ(Kestan_Exit(), KESTAN_OK);
}

TEST_F(VmMetadataTest, AClearItemCarriesTheStoredVmIdCutTo255Characters) {
   // The stored id is 302 characters long, 300 letters and "%s", so the cut at 255 falls inside
   // the letters. The short id "vm-%d" must come back unchanged, which it would not if it were
   // used as a format string.
   const std::string longId(300, 'v');
   Kestan::SimHost::PutHaMetadata(Home(1), longId + "%s;meta");
   Kestan::SimHost::PutHaMetadata(Home(2), "vm-%d;meta");
   Halvek::Ref<VmMetadataResultArray> results = Clear();
   EXPECT_EQ(ResultVmIds(results.GetPtr()), (std::vector<std::string>{longId.substr(0, 255), "vm-%d"}));
}

} // namespace
} // namespace QuarnTest

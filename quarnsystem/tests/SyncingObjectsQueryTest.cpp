/*
 * Fills the directory with object trees and disk entries, then asks the managed object which
 * objects are resyncing. Without UUIDs the query walks the directory; with UUIDs it looks up the
 * named objects in their order. Syncing components become result entries once their disk, and
 * through it their host, is found, while totals are gathered for the optional summary. Tests cover
 * argument checks, paging, skipped components, failures and the reason texts.
 */
#include "ObjectServicesFixture.h"
#include "QuarnSystemExImpl.h"
#include "norvex/QuarnVexo.h"
#include "quarnmgmt-types/quarn/host/host.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <string>
#include <vector>

namespace QuarnTest {
namespace {

using Result = Halvek::Ref<Ostra::Quarn::Host::QuarnSyncingObjectQueryResult>;

// The first byte differs by kind, so Disk(1) and Node(1) never collide although they share a
// number.
QUARNUUID Disk(uint32_t n) { return TestUuid(0xd1, n); }
QUARNUUID Node(uint32_t n) { return TestUuid(0xe0, n); }
QUARNUUID Object(uint32_t n) { return TestUuid(0x0b, n); }
QUARNUUID Component(uint32_t n) { return TestUuid(0xcc, n); }
std::string Text(const QUARNUUID& uuid) { return Norvex::Test::UuidToText(uuid); }

// A component the query counts as syncing. State 6 makes it so, since the idle one in the fixture
// differs in its state and is left out, and this flag value is reported as the reason "repair".
Norvex::Test::VexoNode Syncing(uint32_t component, uint32_t disk, uint64_t bytes) {
   Norvex::Test::VexoNode node;
   node.kind = 7;
   node.uuid = Component(component);
   node.diskUuid = Disk(disk);
   node.state = 6;
   node.hasBytesToSync = true;
   node.bytesToSync = bytes;
   node.hasFlags = true;
   node.flags = 0x00010000;
   return node;
}

void PutObject(uint32_t n, const std::vector<Norvex::Test::VexoNode>& nodes) {
   Norvex::Test::PutEntry(QUARNUUID{}, 13, Object(n), Node(0),
                          Norvex::Test::MakeVexoConfigurationPayload(0, "Configuration", nodes));
}

// The owner of the disk entry is what the query reports as the component's host; the payload is
// not needed.
void PutDisk(uint32_t disk, uint32_t node) { Norvex::Test::PutEntry(QUARNUUID{}, 4, Disk(disk), Node(node), ""); }

// Objects 1 to 4 resync one component each (bytes 100 * n, the third with an estimate of 30);
// object 5's only component is not syncing.
class SyncingObjectsQueryTest : public ObjectServicesFixture {
protected:
   void SetUp() override {
      ObjectServicesFixture::SetUp();
      object = new QuarnSystemExImpl("quarnSystemEx");
      PutDisk(1, 1);
      PutDisk(2, 2);
      for (uint32_t n = 1; n <= 4; ++n) {
         // The disk alternates: objects 1 and 3 are on disk 2, objects 2 and 4 on disk 1. The
         // bytes are 100, 200, 300 and 400, which gives the total of 1000 used below.
         Norvex::Test::VexoNode node = Syncing(n * 10, n % 2 + 1, 100 * n);
         if (n == 3) {
            node.hasRecoveryEta = true;
            node.recoveryEta = 30;
         }
         PutObject(n, {node});
      }
      Norvex::Test::VexoNode idle = Syncing(50, 1, 500);
      // Its 500 bytes must stay out of the totals, so a query that ignored the state would report
      // 1500.
      idle.state = 3;
      PutObject(5, {idle});
   }

   // A null `uuids` asks for the walk over the whole directory. Unset options leave the defaults
   // to the service.
   Result Query(Halvek::Optional<int> start, Halvek::Optional<int> limit, Halvek::Optional<bool> summary,
                Brask::Array<std::string>* uuids = nullptr) {
      Result result;
      object->QuerySyncingQuarnObjects(uuids, start, limit, summary, result);
      return result;
   }

   // An unset object list reads as empty here, so a test that must tell the two apart checks
   // `objects` itself.
   static std::vector<std::string> Listed(const Result& result) {
      std::vector<std::string> uuids;
      for (size_t i = 0; result->objects && i < result->objects->GetLength(); ++i) {
         uuids.push_back((*result->objects)[i]->uuid);
      }
      return uuids;
   }

   Halvek::Ref<QuarnSystemExImpl> object;
};

TEST_F(SyncingObjectsQueryTest, ArgumentsAreCheckedInOrder) {
   // The first row has both a bad start and a bad limit, and the start is reported. The highest
   // limit is 200, so 201 fails; zero is allowed only with the summary, since otherwise there
   // would be nothing to return.
   const struct {
      int start, limit;
      bool summary;
      const char* property;
   } cases[] = {
      {-1, 201, true, "start"}, {0, 201, true, "limit"}, {0, -1, true, "limit"}, {0, 0, false, "limit"},
   };
   for (const auto& c : cases) {
      try {
         Query(c.start, c.limit, c.summary);
         ADD_FAILURE() << c.start << " " << c.limit;
      } catch (const Brask::Fault::InvalidArgument::Exception& e) {
         EXPECT_EQ(e.GetFault()->invalidProperty.GetValue(), c.property);
      }
   }
}

TEST_F(SyncingObjectsQueryTest, LimitZeroWithSummaryGivesTotalsOnly) {
   // The unset summary option counts as true. The estimate is 30 because object 3 alone has one.
   Result result = Query(Halvek::Optional<int>(), 0, Halvek::Optional<bool>());
   EXPECT_FALSE(result->objects);
   EXPECT_EQ(result->totalObjectsToSync.GetValue(), 4);
   EXPECT_EQ(result->totalBytesToSync.GetValue(), 1000);
   EXPECT_EQ(result->totalRecoveryETA.GetValue(), 30);
}

TEST_F(SyncingObjectsQueryTest, PagesWithAndWithoutSummary) {
   // Start counts from zero: 1 skips object 1 and the limit of 2 takes objects 2 and 3. The total
   // still covers all four, so with the summary the walk goes on past the page.
   Result withSummary = Query(1, 2, true);
   EXPECT_EQ(Listed(withSummary), (std::vector<std::string>{Text(Object(2)), Text(Object(3))}));
   EXPECT_EQ(withSummary->totalObjectsToSync.GetValue(), 4);

   size_t trees = 0;
   // Counts the full reads of object trees: two skipped objects and one listed make 3. The hook
   // refers to a local, so it is replaced right after the query.
   Norvex::Test::SetCallHook([&](const std::string& call) { trees += call == "NORVEX_FindFullEntryByHeader"; });
   Result withoutSummary = Query(2, 1, false);
   Norvex::Test::SetCallHook(Norvex::Test::CallHook());
   EXPECT_EQ(Listed(withoutSummary), std::vector<std::string>{Text(Object(3))});
   EXPECT_EQ(trees, 3u);  // the walk stopped at the third object
   EXPECT_FALSE(withoutSummary->totalObjectsToSync.IsSet());
   EXPECT_FALSE(withoutSummary->totalBytesToSync.IsSet());
   EXPECT_FALSE(withoutSummary->totalRecoveryETA.IsSet());

   // Index 1 of the page is object 3: component 30, 300 bytes, and disk 3 % 2 + 1 = 2, whose entry
   // is owned by node 2.
   const auto& component = *(*(*withSummary->objects)[1]->components)[0];
   EXPECT_EQ(component.uuid, Text(Component(30)));
   EXPECT_EQ(component.diskUuid, Text(Disk(2)));
   EXPECT_EQ(component.hostUuid, Text(Node(2)));
   EXPECT_EQ(component.bytesToSync, 300);
   EXPECT_EQ(component.recoveryETA.GetValue(), 30);
   EXPECT_EQ(component.reasons->GetValues(), std::vector<std::string>{"repair"});
}

TEST_F(SyncingObjectsQueryTest, AComponentWithoutDiskEntryIsLeftOutWithItsLine) {
   // Disk 9 has no entry, so this sole component cannot be built and object 6 drops out. Object 7
   // loses component 70 but stays listed with 71.
   PutObject(6, {Syncing(60, 9, 700)});
   PutObject(7, {Syncing(70, 9, 800), Syncing(71, 1, 900)});
   Result result = Query(0, 200, true);
   EXPECT_EQ(Listed(result).size(), 5u);
   EXPECT_EQ(Listed(result).back(), Text(Object(7)));
   EXPECT_EQ((*result->objects)[4]->components->GetLength(), 1u);
   // Object 6 had no component built: not counted, its bytes still in the totals.
   EXPECT_EQ(result->totalObjectsToSync.GetValue(), 5);
   // Bytes are added even for components that could not be built: 3400, with 700 and 800 from the
   // two skipped ones.
   EXPECT_EQ(result->totalBytesToSync.GetValue(), 1000 + 700 + 800 + 900);
   EXPECT_EQ(LinesWith("Failed to build component '" + Text(Component(60)) + "', skip it: ", 4), 1u);
   EXPECT_EQ(LinesWith("Failed to build component '" + Text(Component(70)) + "', skip it: ", 4), 1u);
}

TEST_F(SyncingObjectsQueryTest, RequestedUuidsInOrderAndMissingOnesSkipped) {
   // The answer follows the order of the request: 4 before 1. Object 9 does not exist and is
   // passed over, and text after a full UUID is ignored.
   Halvek::Ref<Brask::Array<std::string>> uuids = new Brask::Array<std::string>(
      std::vector<std::string>{Text(Object(4)), Text(Object(9)), Text(Object(1)) + "-and-more"});
   Result result = Query(Halvek::Optional<int>(), Halvek::Optional<int>(), Halvek::Optional<bool>(), uuids.GetPtr());
   EXPECT_EQ(Listed(result), (std::vector<std::string>{Text(Object(4)), Text(Object(1))}));

   // Unlike a watch request, which skips a malformed UUID, this query fails as a whole and names
   // the text in the fault.
   Halvek::Ref<Brask::Array<std::string>> bad = new Brask::Array<std::string>(std::vector<std::string>{"no-uuid"});
   try {
      Query(Halvek::Optional<int>(), Halvek::Optional<int>(), Halvek::Optional<bool>(), bad.GetPtr());
      ADD_FAILURE() << "accepted";
   } catch (const Brask::Fault::InvalidArgument::Exception& e) {
      EXPECT_EQ(e.GetFault()->invalidProperty.GetValue(), "uuid: no-uuid");
   }
}

TEST_F(SyncingObjectsQueryTest, DirectoryFailuresFailTheCallWithTheirStatusText) {
   const std::string timeout = ULK_ReturnStatusToString(0x0bad0021);
   const struct {
      const char* call;
      bool requested;
      std::string reason;
   } cases[] = {
      {"NORVEX_ForEachEntry", false, "Failed to query syncing objects: " + timeout},
      {"NORVEX_FindEntry", true, "Failed to query object: " + Text(Object(1)) + ", status: " + timeout},
   };
   for (const auto& c : cases) {
      Sim::SetSetting(std::string("norvex.") + c.call, "1");
      Sim::SetSetting(std::string("norvex.") + c.call + ".status", "0x0bad0021");
      Halvek::Ref<Brask::Array<std::string>> uuids =
         new Brask::Array<std::string>(std::vector<std::string>{Text(Object(1))});
      try {
         Query(Halvek::Optional<int>(), Halvek::Optional<int>(), Halvek::Optional<bool>(),
               c.requested ? uuids.GetPtr() : nullptr);
         ADD_FAILURE() << c.call;
      } catch (const Brask::Fault::SystemError::Exception& e) {
         EXPECT_EQ(e.GetFault()->reason, c.reason);
      }
   }
}

TEST_F(SyncingObjectsQueryTest, ReasonsHaveNoFallback) {
   // Drops the fixture's objects and disks, so disk 1 has to be put back or no component could be
   // built.
   Norvex::Test::Reset();
   PutDisk(1, 1);
   const struct {
      // Two known flags give two reasons, even when the texts are equal. Of the flags without a
      // reason, 0x02000000 also logs an error line and 0x00800000 stays silent; in both cases the
      // list is unset, not empty.
      uint32_t flags;
      std::vector<std::string> reasons;  // empty: unset
      size_t fixmeLines;
   } cases[] = {
      {0x00010000 | 0x00080000, {"repair", "repair"}, 0},
      {0x02000000, {}, 1},
      {0x00800000, {}, 0},
   };
   uint32_t n = 1;
   for (const auto& c : cases) {
      log->Clear();
      Norvex::Test::VexoNode node = Syncing(n, 1, 10);
      node.flags = c.flags;
      PutObject(n, {node});
      // Raises `n` only after the object was stored under it, so the query asks for the object
      // just put and the next round gets a new one.
      Halvek::Ref<Brask::Array<std::string>> uuids =
         new Brask::Array<std::string>(std::vector<std::string>{Text(Object(n++))});
      Result result = Query(Halvek::Optional<int>(), Halvek::Optional<int>(), Halvek::Optional<bool>(), uuids.GetPtr());
      const auto& reasons = (*(*result->objects)[0]->components)[0]->reasons;
      if (c.reasons.empty()) {
         EXPECT_FALSE(reasons) << c.flags;
      } else {
         EXPECT_EQ(reasons->GetValues(), c.reasons);
      }
      EXPECT_EQ(LinesWith("FIXME: Component flags(", 3), c.fixmeLines) << c.flags;
   }
}

} // namespace
} // namespace QuarnTest

/*
 * Puts directory entries in place, or makes lookups fail, and checks how one status query turns
 * them into five flags and log lines. A table drives the main test: every row prepares the
 * directory, runs the query, and compares the flags, an expected line and whether the summary was
 * written. The other tests pin the log levels for a gone object and the owner-transfer check on
 * its own. Directory, settings and captured log are shared by the process, so the table loop
 * clears them between rows.
 */
#include "ObjectServicesFixture.h"

#include "ObjectStatusBits.h"

#include <functional>
#include <vector>

namespace QuarnTest {
namespace {

using QuarnObjectStatusBits::kConfigStatusEntryType;
using QuarnObjectStatusBits::kVexoOwnerCandidateEntryType;

const QUARNUUID kObject = Norvex::Test::UuidFromText("0b1ec700-0000-4000-8000-0000000000a1");
const QUARNUUID kOwner = Norvex::Test::UuidFromText("0a000000-0000-4000-8000-000000000001");
const QUARNUUID kNoCluster{};

// One row: `arrange` builds the directory state, and the rest is what the query must then report.
// A null `line` means no particular line is required.
struct StatusCase {
   const char* name;
   std::function<void()> arrange;
   bool deleted, compliant, accessible, apd, pdl;
   const char* line;  // a line the query must write
   bool summary;      // the level-6 summary is written
};

class ObjectStatusQueryTest : public ObjectServicesFixture {};

TEST_F(ObjectStatusQueryTest, FlagsFollowTheEntry) {
   auto state = [](uint32_t value) {
      return [value] {
         Norvex::Test::PutEntry(kNoCluster, kConfigStatusEntryType, kObject, kOwner, StatePayload(value));
      };
   };
   // The first rows differ by single bits. 0x7 and 0x87 both read as compliant and accessible;
   // adding 0x20 to 0x7 (0x27) drops compliant and sets apd, adding 0x40 (0x47) drops compliant
   // and sets pdl, and both stay accessible.
   const std::vector<StatusCase> cases = {
      {"state 0x87", state(0x87), false, true, true, false, false, nullptr, true},
      {"state 0x27", state(0x27), false, false, true, true, false, nullptr, true},
      {"state 0x47", state(0x47), false, false, true, false, true, nullptr, true},
      {"state 0x7", state(0x7), false, true, true, false, false, nullptr, true},
      {"state 0x1", state(0x1), false, false, false, false, false, nullptr, true},
      {"unhealthy owner",
       [] {
          Norvex::Test::PutEntry(kNoCluster, kConfigStatusEntryType, kObject, kOwner, StatePayload(0x7), false);
       },
       false, false, false, false, false, "owner is not healthy", false},
      {"undecodable payload",
       [] { Norvex::Test::PutEntry(kNoCluster, kConfigStatusEntryType, kObject, kOwner, "not a payload"); },
       false, false, false, false, false, "Get policy state for object", false},
      {"missing entry, no owner candidate", [] {}, true, false, false, true, true, "deleted.", false},
      {"missing entry, owner candidate",
       [] { Norvex::Test::PutEntry(kNoCluster, kVexoOwnerCandidateEntryType, kObject, kOwner, ""); }, false, true,
       true, false, false, "VEXO owner transfer in progress.", true},
      {"another lookup failure",
       [] {
          // The status setting picks which error the forced failure returns. A timeout must not be
          // taken for a deletion, so this row expects `deleted` to stay false.
          Sim::SetSetting("norvex.NORVEX_FindFullEntryByQuery", "1");
          Sim::SetSetting("norvex.NORVEX_FindFullEntryByQuery.status", std::to_string(NORVEX_TIMEOUT));
       },
       false, false, false, false, false, "not found in NORVEX with error", false},
   };
   for (const StatusCase& c : cases) {
      SCOPED_TRACE(c.name);
      Norvex::Test::Reset();
      Sim::ClearSettings();
      log->Clear();
      c.arrange();
      // The outputs start at values that most rows must change, so a flag the query forgets to
      // write shows up as a mismatch.
      bool deleted = false, compliant = true, accessible = true, apd = true, pdl = true;
      Quarn::PyNorvexUtil::QueryVEXOObjectStatus(kObject, deleted, compliant, accessible, apd, pdl);
      EXPECT_EQ(deleted, c.deleted);
      EXPECT_EQ(compliant, c.compliant);
      EXPECT_EQ(accessible, c.accessible);
      EXPECT_EQ(apd, c.apd);
      EXPECT_EQ(pdl, c.pdl);
      if (c.line != nullptr) {
         EXPECT_FALSE(log->Find(c.line).empty()) << c.line;
      }
      EXPECT_EQ(log->Find("Object UUID: ").size(), c.summary ? 1u : 0u);
   }
}

TEST_F(ObjectStatusQueryTest, AGoneObjectLogsTheMissEntryAndTheDeletionOnly) {
   bool deleted = false, compliant, accessible, apd, pdl;
   Quarn::PyNorvexUtil::QueryVEXOObjectStatus(kObject, deleted, compliant, accessible, apd, pdl);
   EXPECT_EQ(LinesWith("Object 0b1ec700-0000-4000-8000-0000000000a1 not found in NORVEX with error Not found", 4), 1u);
   EXPECT_EQ(LinesWith("Object 0b1ec700-0000-4000-8000-0000000000a1 deleted.", 5), 1u);
}

TEST_F(ObjectStatusQueryTest, OwnerTransferIsFalseForEveryFailure) {
   EXPECT_FALSE(Quarn::PyNorvexUtil::IsVexoOwnerTransferInProgress(kObject));
   Norvex::Test::PutEntry(kNoCluster, kVexoOwnerCandidateEntryType, kObject, kOwner, "");
   EXPECT_TRUE(Quarn::PyNorvexUtil::IsVexoOwnerTransferInProgress(kObject));
   // The candidate entry is still there, so the false below can come only from the failed lookup.
   Sim::SetSetting("norvex.NORVEX_FindEntry", "1");
   Sim::SetSetting("norvex.NORVEX_FindEntry.status", std::to_string(NORVEX_TIMEOUT));
   EXPECT_FALSE(Quarn::PyNorvexUtil::IsVexoOwnerTransferInProgress(kObject));
}

} // namespace
} // namespace QuarnTest

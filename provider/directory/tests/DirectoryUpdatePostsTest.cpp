/*
 * Checks what a membership, node, hostname or access-generation update publishes to the host
 * daemon, and whether a datastore refresh goes with it. A post puts a notification in the pool's
 * queue and RunAll delivers it, so a test decides by where it places RunAll whether two posts meet
 * in the queue. Where they meet, the later one replaces the earlier, and the published paths and
 * daemon calls show which of them went out.
 */
#include "DirectoryFixture.h"

#include "mosk/HostDaemon.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Nerra::QuarnSystemUlkProvider;
using QuarnTest::DirectoryFixture;

const char kRuntimeInfo[] = "runtime.quarnRuntimeInfo";
const char kAccessGeneration[] = "runtime.quarnRuntimeInfo.accessGenNo";

class DirectoryUpdatePostsTest : public DirectoryFixture {
protected:
   // One test sets the period to the lowest 32-bit value; 60 is put back here before the fixture
   // goes.
   void TearDown() override {
      SetAccessUpdatePeriod(60);
      DirectoryFixture::TearDown();
   }

   // The property paths published to the host daemon, in order.
   static std::vector<std::string> PublishedPaths() {
      std::vector<std::string> paths;
      for (const PropertyUpdate& update : PropertyUpdates()) {
         paths.push_back(update.path);
      }
      return paths;
   }

   // Whether the post queued its notification; the queue is drained after each.
   bool Queues(const std::function<void()>& post) {
      const std::size_t before = Lines("Queued one mosk notification quarnRuntimeInfo");
      post();
      RunAll();
      return Lines("Queued one mosk notification quarnRuntimeInfo") > before;
   }
};

// The outcome expected for one status: membership and node updates share a column because they
// accept the same statuses, while a hostname update accepts success alone and not ULK_IS_ENABLED.
struct FilterCase {
   std::uint32_t status;
   bool membershipAndNode;
   bool hostname;
};

TEST_F(DirectoryUpdatePostsTest, EachPostQueuesOnlyForItsStatuses) {
   const FilterCase cases[] = {
      {0, true, true},
      {ULK_IS_ENABLED, true, false},
      {ULK_IS_DISABLED, false, false},
      {ULK_NOT_FOUND, false, false},
      {ULK_EOVERFLOW, false, false},
      {0x0bad0001, false, false},
   };
   for (const FilterCase& c : cases) {
      EXPECT_EQ(Queues([&] { provider->PostMembershipUpdate(c.status); }), c.membershipAndNode) << c.status;
      EXPECT_EQ(Queues([&] { provider->PostNodeUpdate(c.status); }), c.membershipAndNode) << c.status;
      EXPECT_EQ(Queues([&] { provider->PostHostnameUpdate(c.status); }), c.hostname) << c.status;
   }
   EXPECT_EQ(Lines("Membership update triggered (status: Already enabled)"), 1u);
   // The node update's message begins with a capital letter, so the membership and hostname
   // messages for the same status do not match.
   EXPECT_EQ(Lines("Update triggered (status: Success)"), 1u);
   // The update is logged even for a status that queues nothing.
   EXPECT_EQ(Lines("Hostname update triggered (status: Not found)"), 1u);
}

TEST_F(DirectoryUpdatePostsTest, MembershipAndNodeUpdatesRefreshTheDatastore) {
   provider->PostMembershipUpdate(0);
   // Running the queue after each post keeps the updates apart. Left waiting together they would
   // replace one another, and the two refreshes expected below would not both happen.
   RunAll();
   provider->PostNodeUpdate(ULK_IS_ENABLED);
   RunAll();
   provider->PostHostnameUpdate(0);
   RunAll();
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 2u);
}

// The refresh belongs to the notification that waits, not to the fact that a membership update
// came: once the hostname update has replaced it, the refresh is gone too.
TEST_F(DirectoryUpdatePostsTest, AHostnameUpdateReplacingAWaitingMembershipUpdatePublishesOnceWithoutARefresh) {
   provider->PostMembershipUpdate(0);
   provider->PostHostnameUpdate(0);
   RunAll();
   EXPECT_EQ(Lines("The notification already exists: quarnRuntimeInfo"), 1u);
   EXPECT_EQ(PublishedPaths(), (std::vector<std::string>{kRuntimeInfo}));
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 0u);

   // A later membership update replaces it back.
   Mosk::HostDaemon::Get().ClearCalls();
   // Of the three posts the last one counts, so there is one publication and its refresh comes
   // back.
   provider->PostMembershipUpdate(0);
   provider->PostHostnameUpdate(0);
   provider->PostMembershipUpdate(0);
   RunAll();
   EXPECT_EQ(PublishedPaths(), (std::vector<std::string>{kRuntimeInfo}));
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 1u);
}

// The refreshes are those expected when this post comes last; when the access-generation update
// replaces it, none is expected.
struct ReplacementCase {
   const char* name;
   std::function<void(QuarnSystemUlkProvider&)> post;
   std::size_t refreshes;
};

TEST_F(DirectoryUpdatePostsTest, AnAccessGenerationUpdateAndARuntimeUpdateReplaceEachOther) {
   const ReplacementCase cases[] = {
      {"membership", [](QuarnSystemUlkProvider& p) { p.PostMembershipUpdate(0); }, 1},
      {"node", [](QuarnSystemUlkProvider& p) { p.PostNodeUpdate(ULK_IS_ENABLED); }, 1},
      {"hostname", [](QuarnSystemUlkProvider& p) { p.PostHostnameUpdate(0); }, 0},
   };
   // A period far in the past: every access-generation update posts at once.
   SetAccessUpdatePeriod(std::numeric_limits<std::int32_t>::min());
   for (const ReplacementCase& c : cases) {
      Mosk::HostDaemon::Get().ClearCalls();
      c.post(*provider);
      provider->PostAccessGenerationUpdate();
      RunAll();
      // The access-generation path begins with the whole runtime path, so the paths are compared
      // in full; a search for the shorter one would match both.
      EXPECT_EQ(PublishedPaths(), (std::vector<std::string>{kAccessGeneration})) << c.name;
      EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 0u) << c.name;

      Mosk::HostDaemon::Get().ClearCalls();
      provider->PostAccessGenerationUpdate();
      c.post(*provider);
      RunAll();
      EXPECT_EQ(PublishedPaths(), (std::vector<std::string>{kRuntimeInfo})) << c.name;
      EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), c.refreshes) << c.name;
   }
}

} // namespace

#include "DirectoryFixture.h"

#include "ulkstatus/UlkReturnStatus.h"

#include <functional>

namespace {

using Nerra::QuarnSystemUlkProvider;
using QuarnTest::DirectoryFixture;

class DirectoryUpdatePostsTest : public DirectoryFixture {
protected:
   // Whether the post queued its notification; the queue is drained after each.
   bool Queues(const std::function<void()>& post) {
      const std::size_t before = Lines("Queued one mosk notification quarnRuntimeInfo");
      post();
      RunAll();
      return Lines("Queued one mosk notification quarnRuntimeInfo") > before;
   }
};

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
   EXPECT_EQ(Lines("Update triggered (status: Success)"), 1u);
   EXPECT_EQ(Lines("Hostname update triggered (status: Not found)"), 1u);
}

TEST_F(DirectoryUpdatePostsTest, MembershipAndNodeUpdatesRefreshTheDatastore) {
   provider->PostMembershipUpdate(0);
   RunAll();
   provider->PostNodeUpdate(ULK_IS_ENABLED);
   RunAll();
   provider->PostHostnameUpdate(0);
   RunAll();
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 2u);
}

TEST_F(DirectoryUpdatePostsTest, AHostnameUpdateReplacingAMembershipUpdateKeepsItsRefresh) {
   provider->PostMembershipUpdate(0);
   provider->PostHostnameUpdate(0);
   RunAll();
   EXPECT_EQ(Lines("The notification already exists: quarnRuntimeInfo"), 1u);
   EXPECT_EQ(DaemonCalls("refreshQuarnDatastore"), 1u);
}

} // namespace

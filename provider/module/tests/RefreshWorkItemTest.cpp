// The coalesced refresh work item: passes under the provider lock until no request is pending,
// and a settled count whatever a pass throws.
#include "ModuleFixture.h"

#include "PyAsyncCalls.h"
#include "ulkctl/QuarnPluginSim.h"

#include <stdexcept>

namespace QuarnTest {
namespace {

using namespace Quarn::PyQuarnMOProviderUtil;
namespace PluginSim = UlkCtl::Quarn::SimHost;

class RefreshWorkItemTest : public ModuleFixture {
protected:
   void TearDown() override {
      PluginSim::SetCallHook(PluginSim::CallHook());
      ModuleFixture::TearDown();
   }
   static std::size_t Passes() {
      std::size_t passes = 0;
      for (const Sim::Event& event : Sim::Events("ulkctl.util")) {
         passes += event.text == "OnQuarnSystemRefresh" ? 1 : 0;
      }
      return passes;
   }
   std::size_t Lines(const std::string& fragment) const { return log->Find(fragment).size(); }
   // Throws `failure` from the plug-in's cluster read, which every pass makes.
   template <typename Failure>
   static void FailClusterReads(const Failure& failure) {
      PluginSim::SetCallHook([failure](const std::string& call) {
         if (call == "GetClusterInfo") {
            throw failure;
         }
      });
   }
};

TEST_F(RefreshWorkItemTest, RequestsThatCameMeanwhileAreServedByOneMorePass) {
   const std::size_t before = Passes();
   pendingRefreshCount.store(4);
   RunRefreshWorkItem(quarnSystemProvider);
   EXPECT_EQ(Passes() - before, 2u);
   EXPECT_EQ(pendingRefreshCount.load(), 0);
   EXPECT_EQ(Lines("refresh failed"), 0u);
}

TEST_F(RefreshWorkItemTest, EveryKindOfFailureIsLoggedAndSettlesTheCount) {
   FailClusterReads(std::runtime_error("odd failure"));
   pendingRefreshCount.store(1);
   RunRefreshWorkItem(quarnSystemProvider);
   EXPECT_EQ(Lines("QuarnSystemUlkProvider refresh failed with exception: odd failure"), 1u);
   EXPECT_EQ(pendingRefreshCount.load(), 0);

   FailClusterReads(42);
   pendingRefreshCount.store(1);
   RunRefreshWorkItem(quarnSystemProvider);
   EXPECT_EQ(Lines("QuarnSystemUlkProvider refresh failed with exception: unknown exception"), 1u);
   EXPECT_EQ(pendingRefreshCount.load(), 0);

   // The provider lock is free again.
   quarnSystemProvider->Lock();
   quarnSystemProvider->Unlock();
}

} // namespace
} // namespace QuarnTest

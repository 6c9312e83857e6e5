/*
 * Checks how the provider is created and started against the simulated host: a plugin failure
 * during creation, the callbacks in place after a successful one, and the pass Init makes over the
 * network interfaces. Failures are scripted with FailCall just before the call under test. The
 * provider is a static of the fixture and outlives each test, so a test must leave it usable for
 * the next.
 */
#include "ProviderFixture.h"

#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnPluginSim.h"

#include <string>
#include <vector>

namespace {

using QuarnTest::ProviderFixture;

class ProviderLifecycleTest : public ProviderFixture {};

TEST_F(ProviderLifecycleTest, FailureToReachThePluginLeavesNoProviderBehind) {
   const Halvek::Ref<Nerra::QuarnSystemUlkProvider> before = Nerra::QuarnSystemUlkProvider::GetInstance();
   UlkCtl::Quarn::SimHost::FailCall("GetQuarnInfo", 1, "no kernel module");
   Halvek::Ref<Nerra::QuarnSystemUlkProvider> made;
   // The fixture has already made the process's provider, so this is a second creation. Its
   // failure must leave the out reference null and the existing instance in place.
   EXPECT_THROW(Nerra::CreateQuarnSystemUlkProvider(Halvek::Service::Logger::sDefaultLogger, 60, true, made),
                Pellux::Lib::Quarn::QuarnCtlException);
   EXPECT_FALSE(made);
   EXPECT_EQ(Nerra::QuarnSystemUlkProvider::GetInstance().GetPtr(), before.GetPtr());
}

TEST_F(ProviderLifecycleTest, ProviderIsTheProcessInstanceWithItsCallbacksInstalled) {
   EXPECT_EQ(Nerra::QuarnSystemUlkProvider::GetInstance().GetPtr(), provider.GetPtr());
   Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin = UlkCtl::Quarn::QuarnPluginImpl::GetQuarnInfo();
   EXPECT_TRUE(static_cast<bool>(plugin->diskOpProgFun));
   EXPECT_TRUE(static_cast<bool>(plugin->taskProgFun));
   EXPECT_TRUE(static_cast<bool>(plugin->syncConfigurationCallback));
   EXPECT_TRUE(Quarnsvc::QuarnManagerImpl::GetInstance());
}

TEST_F(ProviderLifecycleTest, InitRefreshesEveryInterfaceAndAFailingInterfaceListStopsNothing) {
   UlkCtl::Quarn::SimHost::ParseHostDescription("nic name=vmk1\nnic name=vmk2\n");
   provider->Init();
   EXPECT_EQ(UlkCtl::Quarn::SimHost::GetCalls("RefreshUlknic"),
             (std::vector<std::string>{"RefreshUlknic name=vmk1", "RefreshUlknic name=vmk2"}));
   // Runs what the first Init posted, so that the pending work counted at the end comes from the
   // second.
   RunAll();
   UlkCtl::Quarn::SimHost::FailCall("GetUlkNicConfigs2", 1, "interfaces unreadable");
   EXPECT_NO_THROW(provider->Init());
   EXPECT_EQ(Lines("Failed to get ulknic info: interfaces unreadable"), 1u);
   // The rest of the start ran: the notification worker was posted, and the lock is free.
   EXPECT_GT(pool->GetPendingCount(), 0u);
   Halvek::System::AutoLock<Nerra::QuarnSystemUlkProvider> lock(*provider);
}

} // namespace

#include "ProviderFixture.h"

#include "ulkctl/QuarnCtlException.h"

namespace {

using QuarnTest::ProviderFixture;

class ProviderLifecycleTest : public ProviderFixture {};

TEST_F(ProviderLifecycleTest, FailureToReachThePluginLeavesNoProviderBehind) {
   const Halvek::Ref<Nerra::QuarnSystemUlkProvider> before = Nerra::QuarnSystemUlkProvider::GetInstance();
   UlkCtl::Quarn::SimHost::FailCall("GetQuarnInfo", 1, "no kernel module");
   Halvek::Ref<Nerra::QuarnSystemUlkProvider> made;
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
   EXPECT_TRUE(Quarnsvc::QuarnManagerImpl::GetInstance());
}

} // namespace

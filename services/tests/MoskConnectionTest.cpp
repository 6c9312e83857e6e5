/*
 * Drives the process-wide daemon connection against a simulated host daemon that records calls and
 * can be told to fail. The tests in the shared process check stub identity, the user attached to
 * calls and the passing on of faults. Those that disconnect or make the connect fail run in a
 * child process, as they would otherwise change the connection for the tests after them.
 */
#include "MoskConnection.h"
#include "ServicesTestFixture.h"

#include <thread>

namespace {

using Mosk::HostDaemon;
using QuarnMgmt::MoskConnection;

class MoskConnectionTest : public ServicesTest {};

TEST_F(MoskConnectionTest, HandsOutTheSameStubTwiceAlsoAcrossThreads) {
   MoskConnection* connection = MoskConnection::GetInstance();
   EXPECT_EQ(connection, MoskConnection::GetInstance());
   Mosk::NerraManager* results[2] = {};
   std::thread a([&] { results[0] = connection->GetNerraManager(); });
   std::thread b([&] { results[1] = connection->GetNerraManager(); });
   // Both joins must come before the results are read, since the threads write them without a
   // lock.
   a.join();
   b.join();
   EXPECT_EQ(results[0], results[1]);
   EXPECT_EQ(results[0], connection->GetNerraManager());
   // Shows that the object is a client stub and not a local implementation of the interface.
   EXPECT_NE(dynamic_cast<Mosk::NerraManagerStub*>(results[0]), nullptr);
}

TEST_F(MoskConnectionTest, EveryStubCallCarriesTheRealUser) {
   MoskConnection* connection = MoskConnection::GetInstance();
   Halvek::Ref<Brask::Any> config = new Brask::Primitive<std::string>("cfg");
   connection->GetNerraManager()->UpdateQuarnProperty("config", config.GetPtr());
   connection->GetNerraManager()->RefreshQuarnDatastore(nullptr);
   auto calls = HostDaemon::Get().GetCalls();
   // Asserted because the elements are indexed below; a missing call ends the test here instead of
   // reading past the end.
   ASSERT_EQ(calls.size(), 2u);
   for (const auto& call : calls) {
      EXPECT_EQ(call.context.at("realUser"), "quarnmgmtd");
      EXPECT_EQ(call.id, "ha-internalsvc-nerramgr");
   }
   EXPECT_EQ(calls[0].method, "updateQuarnProperty");
   // A null argument is still sent as one argument that is null, not dropped from the list.
   ASSERT_EQ(calls[1].args.size(), 1u);
   EXPECT_EQ(calls[1].args[0], nullptr);
}

TEST_F(MoskConnectionTest, TheSevenStubsNameTheirDaemonObjects) {
   MoskConnection* c = MoskConnection::GetInstance();
   const std::pair<Brask::ManagedObject*, const char*> stubs[] = {
      {c->GetNerraManager(), "ha-internalsvc-nerramgr"}, {c->GetNetworkSystem(), "networkSystem"},
      {c->GetStorageSystem(), "storageSystem"},          {c->GetOptionManager(), "ha-adv-options"},
      {c->GetTaskManager(), "ha-taskmgr"},               {c->GetCryptoManager(), "ha-crypto-manager"},
      {c->GetDatastoreSystem(), "ha-datastoresystem"},
   };
   for (const auto& s : stubs) {
      ASSERT_NE(s.first, nullptr);
      EXPECT_EQ(s.first->_GetRef()->GetId(), s.second);
      // Reaches the request context, which the service interfaces themselves are not used for
      // here.
      auto* stub = dynamic_cast<Brask::StubImpl*>(s.first);
      ASSERT_NE(stub, nullptr);
      EXPECT_EQ(stub->GetContext()->GetValue("realUser"), "quarnmgmtd");
   }
   EXPECT_EQ(c->GetStorageSystem(), c->GetStorageSystem());
   EXPECT_EQ(MoskConnection::CreateRealUserRequestContext()->GetValue("realUser"), "quarnmgmtd");
}

// The fault set up in the daemon must come out as its own exception type, not wrapped in a
// connection error.
TEST_F(MoskConnectionTest, ADaemonFaultReachesTheCaller) {
   Halvek::Ref<Brask::Fault::SystemError> fault = new Brask::Fault::SystemError();
   HostDaemon::Get().FailMethod("refreshQuarnDatastore", fault.GetPtr());
   EXPECT_THROW(MoskConnection::GetInstance()->GetNerraManager()->RefreshQuarnDatastore(nullptr),
                Brask::Fault::SystemError::Exception);
}

// The connection lives for the process: these run in a fresh process of their own.
class MoskConnectionProcessTest : public MoskConnectionTest {
protected:
   void SetUp() override {
      // In this style the child starts the test program anew and runs only this test, so it does
      // not inherit a connection opened earlier. The style has to be set before EXPECT_EXIT runs.
      GTEST_FLAG_SET(death_test_style, "threadsafe");
      MoskConnectionTest::SetUp();
   }
};

TEST_F(MoskConnectionProcessTest, CallsFailAfterDisconnectWhileTheStubsStay) {
   EXPECT_EXIT(
      {
         MoskConnection* c = MoskConnection::GetInstance();
         Mosk::NerraManager* stub = c->GetNerraManager();
         c->Disconnect();
         bool failed = false;
         try {
            // The stub pointer was fetched before the disconnect and is still used after it, so
            // the stub must outlive the connection's session.
            stub->RefreshQuarnDatastore(nullptr);
         } catch (const PyNarwen::ConnectionException&) {
            // The child reports through its exit status: 0 needs the exception, the same stub
            // pointer afterwards and an empty call record, meaning that the failed call never
            // reached the daemon.
            failed = true;
         }
         std::exit(failed && c->GetNerraManager() == stub && HostDaemon::Get().GetCalls().empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(MoskConnectionProcessTest, AFailedConnectLeavesNothingAndTheNextCallTriesAgain) {
   EXPECT_EXIT(
      {
         Sim::SetSetting("pynarwen.connect", "1");
         bool failed = false;
         try {
            // The first attempt has to throw. The setting is not cleared before the second, so the
            // test also relies on the simulated failure not lasting.
            MoskConnection::GetInstance();
         } catch (const PyNarwen::ConnectionException&) {
            failed = true;
         }
         std::exit(failed && MoskConnection::GetInstance() != nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace

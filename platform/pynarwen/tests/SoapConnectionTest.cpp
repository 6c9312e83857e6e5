/*
 * Runs connections against a local stub adapter registered on port 8080. The exception type shows
 * how far a call came: ManagedObjectNotFound means that it reached the service,
 * ConnectionException that the connection refused it.
 */
#include "pynarwen/SoapConnection.h"

#include "brask/Brask.h"
#include "sim/SimHost.h"

#include <gtest/gtest.h>

namespace {

using PyNarwen::SoapConnection;

class SoapConnectionTest : public ::testing::Test {
protected:
   // Settings are process-wide, so they are cleared on both sides of a test; a failure left over
   // would break the next connect.
   void SetUp() override {
      Sim::ClearSettings();
      endpoint = new Brask::LocalStubAdapter();
      PyNarwen::RegisterLocalOstraService(8080, endpoint.GetPtr(), "guid-1");
   }
   void TearDown() override {
      // The service table outlives the test and holds a reference to the endpoint.
      PyNarwen::UnregisterLocalOstraService(8080);
      Sim::ClearSettings();
   }
   Halvek::Ref<Brask::LocalStubAdapter> endpoint;
};

TEST_F(SoapConnectionTest, ConnectsToTheRegisteredServiceAndFailsAfterDisconnect) {
   Halvek::Ref<SoapConnection> c = SoapConnection::ConnectToLocalOstraService(nullptr, 8080);
   EXPECT_TRUE(c->IsConnected());
   EXPECT_EQ(c->GetServerGuid(), "guid-1");
   Brask::ManagedObjectType* type = Brask::GetMoType<Brask::Core::PropertyCollector>();
   Halvek::Ref<Brask::MoRef> ref = new Brask::MoRef(type->GetName(), "nowhere");
   std::vector<Halvek::Ref<Brask::Any>> args;
   Halvek::Ref<Brask::Any> result;
   // A minimal method is enough, since the call fails at the object's id "nowhere" and the method
   // never runs.
   const Brask::PropertyInfo property = {&Brask::gStringTypeInfo, 0, "name", nullptr, nullptr};
   Brask::ManagedMethod method(type, 0, nullptr, &property);
   // Connected: the call reaches the service, which knows no such object.
   EXPECT_THROW(c->GetStubAdapter()->Invoke(ref.GetPtr(), &method, args, result, nullptr),
                Brask::Fault::ManagedObjectNotFound::Exception);
   c->Disconnect();
   EXPECT_FALSE(c->IsConnected());
   // The same call as before; only the closed connection makes the outcome differ.
   EXPECT_THROW(c->GetStubAdapter()->Invoke(ref.GetPtr(), &method, args, result, nullptr),
                PyNarwen::ConnectionException);
}

TEST_F(SoapConnectionTest, RefusesAnUnservedPortAndAnInjectedFailure) {
   EXPECT_THROW(SoapConnection::ConnectToLocalOstraService(nullptr, 8081), PyNarwen::ConnectionException);
   // One setting fails one connect: the first attempt on 8080 throws and uses it up, and the
   // second succeeds. Port 8081 fails without it, having no service.
   Sim::SetSetting("pynarwen.connect", "1");
   EXPECT_THROW(SoapConnection::ConnectToLocalOstraService(nullptr, 8080), PyNarwen::ConnectionException);
   EXPECT_NO_THROW(SoapConnection::ConnectToLocalOstraService(nullptr, 8080));
}

} // namespace

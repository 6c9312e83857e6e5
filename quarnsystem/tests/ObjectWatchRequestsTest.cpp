/*
 * Sends watch and unwatch requests through the managed object and reads the outcome from the
 * directory's subscriptions and the captured log. The optional container text is resolved first
 * and decides the cluster of the subscriptions; then the object texts are handled one by one. A
 * bad container fails the whole request, while a bad object text costs just a warning.
 */
#include "ObjectServicesFixture.h"

#include "ObjectStatusBits.h"
#include "QuarnObjectStateMonitor.h"
#include "QuarnSystemExImpl.h"
#include "brask/BraskTypes.h"
#include "norvex/QuarnStorage.h"
#ifdef QUARN_INVALID_DATASTORE_HEADER
#include QUARN_INVALID_DATASTORE_HEADER
#endif

#include <vector>

namespace QuarnTest {
namespace {

using Strings = std::vector<std::string>;

// The same 32 hex digits as `kContainer`, grouped 16-16 as requests carry them instead of
// 8-4-4-4-12. The two must change together, or the cluster set for `kContainer` is not found for
// this text.
const std::string kCid = "0123456789abcdef-fedcba9876543210";
const QUARNUUID kContainer = Norvex::Test::UuidFromText("01234567-89ab-cdef-fedc-ba9876543210");
const QUARNUUID kCluster = Norvex::Test::UuidFromText("c1000000-0000-4000-8000-000000000001");
const std::string kObject = "0b1ec700-0000-4000-8000-000000000001";

class ObjectWatchRequestsTest : public ObjectServicesFixture {
protected:
   void SetUp() override {
      ObjectServicesFixture::SetUp();
      // The monitor is a process-wide instance that the base set-up has just reset, so it is
      // initialised again before a request reaches it.
      QuarnObjectStateMonitor::GetInstance()->Init();
      object = new QuarnSystemExImpl("quarnSystemEx");
   }
   Halvek::Ref<Brask::Array<std::string>> Uuids(const Strings& texts) { return new Brask::Array<std::string>(texts); }
   std::vector<std::string> WatchedClusters() {
      std::vector<std::string> clusters;
      for (const auto& s : Norvex::Test::Subscriptions()) {
         clusters.push_back(Norvex::Test::UuidToText(s.query.cluster));
      }
      return clusters;
   }

   Halvek::Ref<QuarnSystemExImpl> object;
};

TEST_F(ObjectWatchRequestsTest, ContainerErrorsComeBeforeAnyObjectIsTouched) {
   // The object text is valid, so the empty subscription list at the end shows that the container
   // was rejected before the object was looked at.
   auto uuids = Uuids({kObject});
   try {
      object->VmMonitorWatchObjects(uuids.GetPtr(), std::string("not-a-container"));
      FAIL() << "no fault";
   } catch (const Brask::Fault::InvalidArgument::Exception& e) {
      EXPECT_EQ(e.GetFault()->invalidProperty.GetValue(), "quarn:not-a-container");
   }
#ifdef QUARN_INVALID_DATASTORE_HEADER
   try {
      object->VmMonitorWatchObjects(uuids.GetPtr(), kCid);
      FAIL() << "no fault";
   } catch (const Ostra::Fault::InvalidDatastore::Exception& e) {
      auto* fault = dynamic_cast<Ostra::Fault::InvalidDatastore*>(e.GetFault());
      ASSERT_NE(fault, nullptr);
      EXPECT_EQ(fault->name.GetValue(), "quarn:" + kCid);
      EXPECT_FALSE(fault->datastore);
   }
   // Even an empty list throws, so the container is resolved whether or not there is anything to
   // unwatch.
   auto empty = Uuids({});
   EXPECT_THROW(object->VmMonitorUnwatchObjects(empty.GetPtr(), kCid), Ostra::Fault::InvalidDatastore::Exception);
#endif
   EXPECT_TRUE(Norvex::Test::Subscriptions().empty());
}

TEST_F(ObjectWatchRequestsTest, ObjectsAreWatchedInTheContainersClusterAndBadOnesSkipped) {
   Norvex::Test::SetContainerCluster(kContainer, kCluster);
   // The bad text comes first, so the subscription for `kObject` proves that the loop goes on
   // after a failure.
   auto uuids = Uuids({"not-a-uuid", kObject});
   object->VmMonitorWatchObjects(uuids.GetPtr(), kCid);
   EXPECT_EQ(WatchedClusters(), Strings{Norvex::Test::UuidToText(kCluster)});
   ASSERT_EQ(log->Find("Failed to watch object 'not-a-uuid'").size(), 1u);
   EXPECT_EQ(log->Find("Failed to watch object 'not-a-uuid'")[0].logger, "quarnSystemEx");
   EXPECT_EQ(log->Find("Failed to watch object 'not-a-uuid'")[0].level, 4);
   object->VmMonitorUnwatchObjects(uuids.GetPtr(), kCid);
   EXPECT_TRUE(Norvex::Test::Subscriptions().empty());
   EXPECT_EQ(LinesWith("Failed to unwatch object 'not-a-uuid'", 4), 1u);
}

TEST_F(ObjectWatchRequestsTest, WithoutAContainerTheClusterIsAllZeros) {
   // Text after the 36 characters of a UUID is ignored: the subscription below carries plain
   // `kObject`.
   auto uuids = Uuids({kObject + "-and-more"});
   object->VmMonitorWatchObjects(uuids.GetPtr(), Halvek::Optional<std::string>());
   EXPECT_EQ(WatchedClusters(), Strings{"00000000-0000-0000-0000-000000000000"});
   ASSERT_EQ(Norvex::Test::Subscriptions().size(), 1u);
   EXPECT_EQ(Norvex::Test::UuidToText(Norvex::Test::Subscriptions()[0].query.uuid), kObject);
   // A null list is accepted and adds nothing, so the count stays at one.
   object->VmMonitorWatchObjects(nullptr, std::string(""));
   EXPECT_EQ(Norvex::Test::Subscriptions().size(), 1u);
}

} // namespace
} // namespace QuarnTest

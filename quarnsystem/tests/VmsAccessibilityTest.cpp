/*
 * Checks QueryVmsAccessibility, which takes VM file paths and gives each one either an
 * accessibility flag or a fault. A path names its container directly or through a datastore link,
 * and the VM's folder name is the id of the object whose status is looked up in the container's
 * cluster. SetUp builds a scratch volumes folder with symbolic links, ties one container to a
 * cluster and stores one healthy status. The tests then vary the paths and statuses, and count log
 * lines and container lookups.
 */
#include "ObjectServicesFixture.h"
#include "QuarnSystemExImpl.h"
#include "QuarnUuidParsing.h"
#include "VmsAccessibility.h"
#include "norvex/QuarnStorage.h"
#include "ostra/cluster-services.h"
#include "ostra/host-storage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace QuarnTest {
namespace {

using Results = Halvek::Ref<Brask::DataArray<Ostra::Host::DatastoreSystem::VmFileAccessibilityResult>>;

const std::string kCid = "0123456789abcdef-fedcba9876543210";
const std::string kContainer = "quarn:" + kCid;
const std::string kFolder = "0b1ec700-0000-4000-8000-000000000001";
const std::string kCluster = "c1000000-0000-4000-8000-000000000001";

class VmsAccessibilityTest : public ObjectServicesFixture {
protected:
   void SetUp() override {
      ObjectServicesFixture::SetUp();
      // The lookup counts in the last test start from zero only because earlier events are dropped
      // here.
      Sim::ClearEvents();
      // The process id keeps test processes running side by side out of each other's folder. Tests
      // in the same process share it, so mkdir may find it already there.
      volumes = Sim::ScratchDir() + "/volumes-" + std::to_string(getpid());
      ::mkdir(volumes.c_str(), 0755);
      // Redirects /dalk/volumes to the scratch folder, while the paths passed in and the link
      // targets keep the real prefix.
      Sim::SetSetting("halvek.path./dalk/volumes", volumes);
      Link("quarnDatastore", "/dalk/volumes/" + kContainer);
      // A link to a volume that is not a quarn container; paths through it must be refused.
      Link("localDatastore", "/dalk/volumes/5f0a1b2c-local");
      // One folder up, where a name with ".." would lead.
      Link("../escape", "/dalk/volumes/" + kContainer);
      QUARNUUID container{};
      ASSERT_TRUE(QuarnUuidParsing::ParseContainerName(kContainer, container));
      // Only this container gets a cluster. Another well-formed container name parses but leads
      // nowhere, which the InvalidDatastore case relies on.
      Norvex::Test::SetContainerCluster(container, Norvex::Test::UuidFromText(kCluster));
      PutStatus(kFolder, 3, true);
      object = new QuarnSystemExImpl("quarnSystemEx");
   }
   // symlink fails when the name exists, so a link left by an earlier test is removed first. The
   // target does not have to exist.
   void Link(const std::string& name, const std::string& target) {
      const std::string path = volumes + "/" + name;
      ::unlink(path.c_str());
      ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
   }
   // Stores the status under the folder's id in the test cluster. State 3 with a healthy owner
   // counts as accessible; state 1, or state 3 with an unhealthy owner, does not.
   static void PutStatus(const std::string& folder, uint32_t state, bool ownerHealthy) {
      Norvex::Test::PutEntry(Norvex::Test::UuidFromText(kCluster), 23, Norvex::Test::UuidFromText(folder),
                             TestUuid(0xe0, 1), StatePayload(state), ownerHealthy);
   }
   // Starts from an unset result each time, so whatever comes back was made by this one call.
   Results Query(const std::vector<std::string>& paths) {
      Halvek::Ref<Brask::Array<std::string>> list = new Brask::Array<std::string>(paths);
      Results results;
      object->QueryVmsAccessibility(list.GetPtr(), results);
      return results;
   }

   std::string volumes;
   Halvek::Ref<QuarnSystemExImpl> object;
};

TEST_F(VmsAccessibilityTest, AnAbsentOrEmptyListLeavesTheResultUnset) {
   Results results;
   // Null and an empty list are treated alike: no result array is made, so callers have to check
   // for an unset result.
   object->QueryVmsAccessibility(nullptr, results);
   EXPECT_FALSE(results);
   EXPECT_FALSE(Query({}));
}

TEST_F(VmsAccessibilityTest, EachPathGetsItsFlagOrItsFaultWithOneLine) {
   const std::string other = "0b1ec700-0000-4000-8000-000000000002";
   const std::string down = "0b1ec700-0000-4000-8000-000000000003";
   const std::string partly = "0b1ec700-0000-4000-8000-000000000004";
   PutStatus(down, 3, false);
   PutStatus(partly, 1, true);
   const struct {
      std::string path;
      bool accessible;
      const char* fault;  // wire name of the fault, "" for none
      // Compared with invalidProperty for InvalidArgument, with name for InvalidDatastore and with
      // reason for SystemError. For the folder "my-vm", which is not an id, it is "my-vm".
      std::string detail;
   } cases[] = {
      {"/dalk/volumes/" + kContainer + "/" + kFolder + "/vm.kcf", true, "", ""},
      {"[quarnDatastore] " + kFolder + "/vm.kcf", true, "", ""},
      {"[]   /dalk/volumes/" + kContainer + "/" + kFolder + "/vm.kcf", true, "", ""},
      {"[quarnDatastore] " + partly + "/vm.kcf", false, "", ""},
      {"[quarnDatastore] " + down + "/vm.kcf", false, "", ""},
      {"/dalk/volumes/" + kContainer + "/" + kFolder, false, "ostra.fault.InvalidDatastorePath", ""},
      {"[]   ", false, "ostra.fault.InvalidDatastorePath", ""},
      {"[missingDatastore] " + kFolder + "/vm.kcf", false, "ostra.fault.InvalidDatastorePath", ""},
      {"[localDatastore] " + kFolder + "/vm.kcf", false, "ostra.fault.InvalidDatastorePath", ""},
      {"[../escape] " + kFolder + "/vm.kcf", false, "ostra.fault.InvalidDatastorePath", ""},
      {"[quarnDatastore] " + kFolder, false, "ostra.fault.InvalidDatastorePath", ""},
      {"/dalk/volumes/quarn:notacontainer/" + kFolder + "/vm.kcf", false, "trisk.fault.InvalidArgument",
       "quarn:notacontainer"},
      {"/dalk/volumes/quarn:0123456789abcdef-0000000000000000/" + kFolder + "/vm.kcf", false,
       "ostra.fault.InvalidDatastore", "quarn:0123456789abcdef-0000000000000000"},
      {"[quarnDatastore] my-vm/vm.kcf", false, "trisk.fault.InvalidArgument", "my-vm"},
      {"[quarnDatastore] " + other + "/vm.kcf", false, "trisk.fault.SystemError", "Not found"},
   };
   std::vector<std::string> paths;
   for (const auto& c : cases) {
      paths.push_back(c.path);
   }
   // All paths go in one call, so a bad path must not stop the ones after it from being answered.
   Results results = Query(paths);
   // Results are matched to cases by position, so the lengths must agree before the loop indexes
   // both.
   ASSERT_EQ(results->GetLength(), paths.size());
   size_t faults = 0;
   for (size_t i = 0; i < paths.size(); ++i) {
      const auto& result = *(*results)[i];
      const auto& c = cases[i];
      EXPECT_EQ(result.vmFile, c.path);
      EXPECT_EQ(result.accessible, c.accessible) << c.path;
      // No fault expected. The path is left out of the count, so a log line written for it would
      // break the comparison after the loop.
      if (*c.fault == '\0') {
         EXPECT_FALSE(result.fault) << c.path;
         continue;
      }
      ++faults;
      ASSERT_TRUE(result.fault) << c.path;
      EXPECT_EQ(result.fault->_GetType()->GetName(), std::string(c.fault)) << c.path;
      if (auto* argument = dynamic_cast<Brask::Fault::InvalidArgument*>(result.fault.GetPtr())) {
         EXPECT_EQ(argument->invalidProperty.GetValue(), c.detail);
      } else if (auto* datastore = dynamic_cast<Ostra::Fault::InvalidDatastore*>(result.fault.GetPtr())) {
         EXPECT_EQ(datastore->name.GetValue(), c.detail);
      } else if (auto* system = dynamic_cast<Brask::Fault::SystemError*>(result.fault.GetPtr())) {
         EXPECT_EQ(system->reason, c.detail);
      } else if (auto* path = dynamic_cast<Ostra::Fault::InvalidDatastorePath*>(result.fault.GetPtr())) {
         EXPECT_EQ(path->datastorePath, c.path);
         EXPECT_FALSE(path->name.IsSet());
      }
   }
   // One line for each faulted path, 10 here, and none for the five that got a flag.
   EXPECT_EQ(LinesWith("Failed to check vm accessibility for '", 4), faults);
   for (const auto& line : log->Find("Failed to check vm accessibility for '")) {
      // The logger carries the name passed to the object's constructor in SetUp.
      EXPECT_EQ(line.logger, "quarnSystemEx");
   }
}

TEST_F(VmsAccessibilityTest, AContainerIsResolvedOncePerCall) {
   const std::string path = "[quarnDatastore] " + kFolder + "/vm.kcf";
   // Three paths reach the same container, two by datastore name and one by container name, yet
   // only one lookup may be recorded.
   Query({path, path, "/dalk/volumes/" + kContainer + "/" + kFolder + "/other.kcf"});
   EXPECT_EQ(Sim::Events("norvex.containers").size(), 1u);
   // A second call has to look the container up again: the count goes from 1 to 2, so nothing is
   // remembered between calls.
   Query({path});
   EXPECT_EQ(Sim::Events("norvex.containers").size(), 2u);
}

} // namespace
} // namespace QuarnTest

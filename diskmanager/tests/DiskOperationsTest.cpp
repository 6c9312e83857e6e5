/*
 * Drives the manager's disk operations against the simulated host and checks each one from
 * outside: by the calls the plug-in recorded, the fault that comes back, the log and whether the
 * disk cache is still valid. Failures are planted with FailCall before the operation runs. Every
 * test starts with one flash disk, s0, and three hard disks, h0 to h2, none of them in a group. A
 * plug-in call count of zero shows that a request was refused before anything on the host could
 * change.
 */
#include "DiskManagerFixture.h"
#include "QuarnDiskResults.h"
#include "QuarnFaults.h"

namespace {

using QuarnTest::DiskManagerFixture;
using UlkCtl::Quarn::SimHost::CountCalls;
using UlkCtl::Quarn::SimHost::FailCall;

class DiskOperationsTest : public DiskManagerFixture {
protected:
   // The base version has to run, as it creates the manager and the log that the tests use.
   void SetUp() override {
      DiskManagerFixture::SetUp();
      host.AddDisk("s0", true);
      host.AddDisks("h", 3, false);
   }

   std::string StateOf(const std::string& name) {
      Halvek::Ref<Quarnsvc::DiskResultArray> results;
      manager->QueryDisksForQuarn({name}, nullptr, results);
      return results->GetLength() == 1 ? results->GetValues()[0]->state : std::string("<none>");
   }

   // Keeps the messages in the order the fault holds them, so comparing the result checks their
   // order too. The fault must already have a message list.
   std::vector<std::string> Keys(const Brask::MethodFault* fault) {
      std::vector<std::string> keys;
      for (const auto& message : fault->faultMessage->GetValues()) {
         keys.push_back(message->key);
      }
      return keys;
   }
};

TEST_F(DiskOperationsTest, OneFlashAndThreeDisksBuildOneGroup) {
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results;
   manager->AddDisks(host.Disks({"s0", "h0", "h1", "h2"}).GetPtr(), "task-ref", results);

   // A single entry holding all three hard disks shows that one group was built, not three. The
   // step is the mapping's index and the number of mappings, here 0 of 1, and the progress text is
   // AddDisks' second argument.
   EXPECT_EQ(PluginCalls("AddDiskMapping"),
             std::vector<std::string>{"AddDiskMapping cache=s0 capacity=h0,h1,h2 step=0/1 progress=task-ref"});
   ASSERT_TRUE(results);
   ASSERT_EQ(results->GetLength(), 1u);
   const auto* result = results->GetValues()[0].GetPtr();
   EXPECT_FALSE(result->error);
   // One cache disk plus three capacity disks.
   ASSERT_EQ(result->diskResult->GetLength(), 4u);
   for (const auto& disk : result->diskResult->GetValues()) {
      EXPECT_EQ(disk->state, Ostra::Quarn::Host::DiskResult::STATE_INUSE) << disk->disk->canonicalName.GetValue();
      ASSERT_TRUE(disk->disk->quarnDiskInfo);
      EXPECT_FALSE(disk->disk->persistentId);
   }
   // The disks' states have just changed, so a listing kept from before would be stale.
   EXPECT_FALSE(manager->IsDiskCacheValid());
   EXPECT_TRUE(Logged("DONE", 5));
}

TEST_F(DiskOperationsTest, PluginFailureEndsWithTheMappedFault) {
   // The planted text comes back in the log line and the planted device, h1, in the fault, so both
   // are traced from the plug-in to the caller.
   FailCall("AddDiskMapping", 1, "partition found", "HasPartition", "h1");
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results;
   try {
      manager->AddDisks(host.Disks({"s0", "h0", "h1", "h2"}).GetPtr(), "task-ref", results);
      FAIL() << "no fault";
   } catch (const Ostra::Fault::DiskHasPartitions::Exception& e) {
      EXPECT_EQ(static_cast<Ostra::Fault::DiskHasPartitions*>(e.GetFault())->device.GetValue(), "h1");
   }
   // The output is left unset when the call throws, even though the group was attempted. The cache
   // is dropped on this path as well.
   EXPECT_FALSE(results);
   EXPECT_FALSE(manager->IsDiskCacheValid());
   EXPECT_TRUE(Logged("Error formatting QUARN disks: partition found", 3));
}

TEST_F(DiskOperationsTest, FailureAfterTheGroupWasMadeShowsTheNewState) {
   // The last argument lets the simulated group come into being before the call reports its
   // failure. The query afterwards must therefore show h0 in use; a listing from before the call
   // would still show it as it was.
   FailCall("AddDiskMapping", 1, "lost half way", "QuarnCtlException", "", true);
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results;
   EXPECT_THROW(manager->AddDisks(host.Disks({"s0", "h0"}).GetPtr(), "", results), Brask::Fault::SystemError::Exception);
   EXPECT_EQ(StateOf("h0"), Ostra::Quarn::Host::DiskResult::STATE_INUSE);
}

TEST_F(DiskOperationsTest, FullGroupsGiveTheHybridLimitFault) {
   // Five groups of seven capacity disks, 35 in all, leave no room for x. The free disks from
   // SetUp do not help, because only x is offered.
   host.AddDisk("x", false);
   for (int g = 0; g < 5; ++g) {
      const std::string cache = "g" + std::to_string(g);
      host.AddDisk(cache, true);
      std::vector<std::string> capacity;
      // Names run from g0c0 to g4c6.
      for (int c = 0; c < 7; ++c) {
         capacity.push_back(cache + "c" + std::to_string(c));
         host.AddDisk(capacity.back(), false);
      }
      host.AddGroup(cache, capacity);
   }
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results;
   try {
      manager->AddDisks(host.Disks({"x"}).GetPtr(), "", results);
      FAIL() << "no fault";
   } catch (const Ostra::Fault::QuarnFault::Exception& e) {
      EXPECT_EQ(Keys(e.GetFault()), std::vector<std::string>{"ostra.mosk.quarnDiskOperation.hybridExceed"});
   }
   EXPECT_EQ(CountCalls("AddDiskMapping"), 0u);
}

TEST_F(DiskOperationsTest, HardDisksWithoutACacheDiskGiveTooFewDisks) {
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results;
   // There is no cache disk among those given and no existing group that could take them, so the
   // request fails before the plug-in is asked.
   EXPECT_THROW(manager->AddDisks(host.Disks({"h0", "h1"}).GetPtr(), "", results),
                Ostra::Fault::InsufficientDisks::Exception);
   EXPECT_EQ(CountCalls("AddDiskMapping"), 0u);
}

TEST_F(DiskOperationsTest, SameDiskTwiceInARowIsADuplicate) {
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results;
   EXPECT_THROW(manager->AddDisks(host.Disks({"s0", "h0", "h0"}).GetPtr(), "", results),
                Ostra::Fault::DuplicateDisks::Exception);
   // Here the two h0 entries are separated by s0. The call succeeds, and h0 reaches the plug-in
   // once.
   manager->AddDisks(host.Disks({"h0", "s0", "h0"}).GetPtr(), "", results);
   EXPECT_EQ(PluginCalls("AddDiskMapping"),
             std::vector<std::string>{"AddDiskMapping cache=s0 capacity=h0 step=0/1 progress="});
}

TEST_F(DiskOperationsTest, OnlySsdsGiveTooFewDisks) {
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results;
   EXPECT_THROW(manager->AddDisks(host.Disks({"s0"}).GetPtr(), "", results), Ostra::Fault::InsufficientDisks::Exception);
   // The count in the text is 0 although s0 was given, so it is not the number of disks passed in.
   EXPECT_TRUE(Logged("Error checking disks (only found 0): insufficient disks in given mappings", 3));
}

// Disks no one named are never claimed, neither into new All-Flash groups nor by a restamp.
TEST_F(DiskOperationsTest, NoDisksGiveTooFewDisksAndClaimNothing) {
   // Sets up everything that could tempt the manager: a free flash disk, two more flash disks for
   // an all-flash group, and an existing group on r0 marked as needing a restamp.
   host.AddDisk("s1", true);
   host.AddDisk("f0", true, 1, 0, true);
   host.AddDisk("f1", true, 1, 0, true);
   host.AddDisk("r0", true, 1, Quarnsvc::kReasonNeedsRestamp);
   host.AddDisk("rh0", false);
   host.AddGroup("r0", {"rh0"});
   Halvek::Ref<Quarnsvc::DiskArray> none = new Quarnsvc::DiskArray();
   // A null array and an empty one must behave alike.
   for (Quarnsvc::DiskArray* given : {static_cast<Quarnsvc::DiskArray*>(nullptr), none.GetPtr()}) {
      Halvek::Ref<Quarnsvc::DiskMapResultArray> results;
      EXPECT_THROW(manager->AddDisks(given, "", results), Ostra::Fault::InsufficientDisks::Exception);
      EXPECT_FALSE(results);
   }
   EXPECT_EQ(CountCalls("AddDiskMapping"), 0u);
   EXPECT_EQ(CountCalls("RestampDiskGroup"), 0u);
   // The one mapping left is the r0 group made above.
   EXPECT_EQ(UlkCtl::Quarn::SimHost::GetDiskMappings().size(), 1u);
   // One line for each pass of the loop.
   EXPECT_EQ(log->Find("Error checking disks (only found 0): insufficient disks in given mappings").size(), 2u);
}

TEST_F(DiskOperationsTest, InitializeDisksReportsEachMappingThenThrows) {
   host.AddDisk("s1", true);
   Halvek::Ref<Quarnsvc::DiskMappingArray> mappings = new Quarnsvc::DiskMappingArray();
   Halvek::Ref<Ostra::Quarn::Host::DiskMapping> good = new Ostra::Quarn::Host::DiskMapping();
   good->ssd = host.Disks({"s0"})->GetValues()[0];
   good->GetNonSsd()->Append(host.Disks({"h0"})->GetValues()[0].GetPtr());
   // The bad mapping names the hard disk h1 as its cache disk, which is what makes it invalid.
   Halvek::Ref<Ostra::Quarn::Host::DiskMapping> bad = new Ostra::Quarn::Host::DiskMapping();
   bad->ssd = host.Disks({"h1"})->GetValues()[0];
   bad->GetNonSsd()->Append(host.Disks({"h2"})->GetValues()[0].GetPtr());
   mappings->Append(good.GetPtr());
   mappings->Append(bad.GetPtr());
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results;
   EXPECT_THROW(manager->InitializeDisks(mappings.GetPtr(), "", results), Brask::Fault::InvalidArgument::Exception);
   // The first mapping goes through as step 0 of 2 and the second never reaches the plug-in. The
   // fault at the end does not mean that nothing was done, which is why the cache has to be
   // invalid afterwards.
   EXPECT_EQ(PluginCalls("AddDiskMapping"),
             std::vector<std::string>{"AddDiskMapping cache=s0 capacity=h0 step=0/2 progress="});
   EXPECT_FALSE(manager->IsDiskCacheValid());
}

// Each mapping fails with a fault of a type and a message of its own.
class KeyedFailureManager : public Quarnsvc::QuarnManagerImpl {
public:
   using QuarnManagerImpl::QuarnManagerImpl;

   // Replaces the real formatting, so no plug-in call is made from here. The caller must pass a
   // result that already exists, since this fills it in and does not create it. The failure is
   // reported through the result's error, not thrown, which lets the manager go on to the next
   // mapping.
   void FormatDisks(Ostra::Quarn::Host::DiskMapping* mapping, const std::string&, int, int index,
                    Halvek::Ref<Ostra::Quarn::Host::DiskMapResult>& result) override {
      Halvek::Ref<Brask::MethodFault> fault;
      if (index == 0) {
         fault = new Brask::Fault::InvalidArgument();
      } else {
         fault = new Ostra::Fault::DiskHasPartitions();
      }
      fault->GetFaultMessage()->Append(Quarnsvc::MakeLocalizableMessage("mapping." + std::to_string(index)).GetPtr());
      result->mapping = mapping;
      result->error = fault;
   }
};

TEST_F(DiskOperationsTest, TwoFailingMappingsCarryBothMessages) {
   // Takes the place of the manager made in SetUp and shares its logger and plug-in.
   manager = new KeyedFailureManager(logger.GetPtr(), &plugin);
   host.AddDisk("s1", true);
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results;
   try {
      // Two flash and two hard disks are split into two mappings, so FormatDisks runs with index 0
      // and index 1.
      manager->AddDisks(host.Disks({"s0", "s1", "h0", "h1"}).GetPtr(), "", results);
      FAIL() << "no fault";
   } catch (const Ostra::Fault::QuarnFault::Exception& e) {
      // The catch would also accept a derived fault, so the exact type is checked: two different
      // faults are merged into a plain QuarnFault. The messages follow the order of the mappings.
      EXPECT_EQ(typeid(*e.GetFault()), typeid(Ostra::Fault::QuarnFault));
      EXPECT_EQ(Keys(e.GetFault()), (std::vector<std::string>{"mapping.0", "mapping.1"}));
   }
   EXPECT_FALSE(results);
}

TEST_F(DiskOperationsTest, RemoveDiskByLostUuidPassesTheUuidAlone) {
   const std::string uuid = "52000000-0000-0000-0000-000000000001";
   Halvek::Ref<Brask::MethodFault> error;
   // The "quarn:" prefix marks a disk known by its UUID alone and is stripped before the plug-in
   // call. Failure comes back in `error` instead of as an exception.
   manager->RemoveDisk("quarn:" + uuid, "NoAction", "", 1, 0, error);
   EXPECT_EQ(PluginCalls("RemoveDiskByUuid"), std::vector<std::string>{"RemoveDiskByUuid uuid=" + uuid + " mode=NoAction"});
   ASSERT_TRUE(error);  // the plug-in knows no such disk
   EXPECT_EQ(typeid(*error), typeid(Brask::Fault::SystemError));
}

TEST_F(DiskOperationsTest, RemovingAnUnknownMappingNamesIt) {
   Halvek::Ref<Ostra::Quarn::Host::DiskMapping> mapping = new Ostra::Quarn::Host::DiskMapping();
   // All three disks exist on the host, but they were never made into a group, so the mapping as a
   // whole is unknown.
   mapping->ssd = host.Disks({"s0"})->GetValues()[0];
   mapping->GetNonSsd()->Append(host.Disks({"h0"})->GetValues()[0].GetPtr());
   mapping->GetNonSsd()->Append(host.Disks({"h1"})->GetValues()[0].GetPtr());
   Halvek::Ref<Brask::MethodFault> error;
   manager->RemoveDiskMapping(mapping.GetPtr(), "NoAction", "", 1, 0, error);
   ASSERT_TRUE(error);
   EXPECT_EQ(typeid(*error), typeid(Brask::Fault::InvalidArgument));
   const auto* message = error->faultMessage->GetValues().at(0).GetPtr();
   EXPECT_EQ(message->key, "ostra.mosk.quarnDiskOperation.diskMappingNotFound");
   EXPECT_EQ(message->arg->GetValues().at(0)->key, "diskMap");
   // The argument is a boxed string. It lists the cache disk first and then the others in the
   // order they were appended.
   EXPECT_EQ(static_cast<Brask::Primitive<std::string>*>(message->arg->GetValues().at(0)->value.GetPtr())->GetValue(),
             "SSD: s0, Disks: h0, h1");
}

TEST_F(DiskOperationsTest, UnmountOfOneExistingAndOneUnknownThrowsAndStillInvalidates) {
   Halvek::Ref<Quarnsvc::DiskMapResultArray> results;
   manager->AddDisks(host.Disks({"s0", "h0"}).GetPtr(), "", results);
   Halvek::Ref<Quarnsvc::DiskMappingArray> mappings = new Quarnsvc::DiskMappingArray();
   // Reuses the mapping that AddDisks returned, so this entry matches a group that really exists.
   mappings->Append(results->GetValues()[0]->mapping.GetPtr());
   Halvek::Ref<Ostra::Quarn::Host::DiskMapping> unknown = new Ostra::Quarn::Host::DiskMapping();
   unknown->ssd = host.Disks({"h1"})->GetValues()[0];
   unknown->GetNonSsd()->Append(host.Disks({"h2"})->GetValues()[0].GetPtr());
   mappings->Append(unknown.GetPtr());
   // AddDisks has already left the cache invalid. Filling it again here makes the last check
   // meaningful: only the unmount can have dropped it.
   manager->RefreshDiskCache(true);
   EXPECT_THROW(manager->UnmountDiskMapping(mappings.GetPtr(), "", results), Brask::Fault::InvalidArgument::Exception);
   // The known group is still unmounted although the call as a whole throws.
   EXPECT_EQ(CountCalls("UnmountDiskGroup"), 1u);
   EXPECT_FALSE(manager->IsDiskCacheValid());
}

TEST_F(DiskOperationsTest, AutoMountDisabledCallsNothingElse) {
   Quarnsvc::ClaimUnmountedDGReq request;
   EXPECT_FALSE(manager->AutoMountDiskGroups(request));
   // The total equals the count for IsAutoMountEnabled, so that question was the only call made.
   EXPECT_EQ(CountCalls(), 1u);
   EXPECT_EQ(CountCalls("IsAutoMountEnabled"), 1u);
}

TEST_F(DiskOperationsTest, DeepRekeyWithKeyChangeOnlyAppliesTheOldKey) {
   manager->RunEncryptionPostCheck(true, true, "kek", "kms");
   // The whole journal is compared, so any further call would fail the test. The text that is
   // applied is the one the first call returned for this KMS and KEK.
   EXPECT_EQ(UlkCtl::Quarn::SimHost::GetCalls(),
             (std::vector<std::string>{"GetOldKeyText oldKmsId=kms oldKekId=kek", "ApplyOldKeyText text=oldKey:kms:kek"}));
}

} // namespace

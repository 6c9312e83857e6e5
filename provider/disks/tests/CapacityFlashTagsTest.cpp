/*
 * Exercises capacity flash tagging against simulated disks, both for a list through
 * UpdateCapacityFlashInfo and for one disk through the add and remove calls. Each test sets up
 * disks or a failing plug-in call, calls the provider, then judges it by the recorded plug-in
 * calls, the log lines and the tags left on the simulated disks. The disks s0 and s1 come from the
 * fixture and start untagged; f0 is added where a tagged disk is needed.
 */
#include "ProviderFixture.h"

#include "ulkctl/QuarnCtlException.h"

namespace {

using QuarnTest::ProviderFixture;
namespace SimHost = UlkCtl::Quarn::SimHost;

class CapacityFlashTagsTest : public ProviderFixture {
protected:
   static Halvek::Ref<Brask::Array<std::string>> Names(const std::vector<std::string>& names) {
      return new Brask::Array<std::string>(names);
   }
   // Also false for a name the simulation doesn't hold, so a false answer alone doesn't prove that
   // the disk exists.
   static bool Tagged(const std::string& name) {
      for (const CtlDiskInfo& disk : SimHost::GetDisks()) {
         if (disk.name == name) {
            return disk.capacityFlash;
         }
      }
      return false;
   }
};

TEST_F(CapacityFlashTagsTest, OnlyDisksWhoseStateDiffersAreTagged) {
   // The last argument makes f0 start out tagged, so of the three names only s0 and s1 need a
   // call, and they get it in list order.
   host.AddDisk("f0", true, 1, 0, true);
   provider->UpdateCapacityFlashInfo(Names({"s0", "f0", "s1"}).GetPtr(), true);
   EXPECT_EQ(SimHost::GetCalls("TagCapacityFlash"),
             (std::vector<std::string>{"TagCapacityFlash disk=s0", "TagCapacityFlash disk=s1"}));
   EXPECT_EQ(SimHost::CountCalls("UntagCapacityFlash"), 0u);
   EXPECT_TRUE(Tagged("s0") && Tagged("f0") && Tagged("s1"));
   EXPECT_EQ(Lines("Disk f0 capacity flash status is not changed."), 1u);
   // Without the tag feature the host daemon rescans its devices once.
   EXPECT_EQ(DaemonCalls("rescanStorageDevices"), 1u);
}

TEST_F(CapacityFlashTagsTest, ClearingUntagsAndTheFeatureSwitchSkipsTheRescan) {
   host.AddDisk("f0", true, 1, 0, true);
   // With the feature on, the changed tag of f0 needs no device rescan, unlike in the test above.
   Sim::SetSetting("ulkctl.feature.CapacityFlashTag", "1");
   provider->UpdateCapacityFlashInfo(Names({"f0", "s0"}).GetPtr(), false);
   EXPECT_EQ(SimHost::GetCalls("UntagCapacityFlash"), (std::vector<std::string>{"UntagCapacityFlash disk=f0"}));
   EXPECT_FALSE(Tagged("f0"));
   EXPECT_EQ(DaemonCalls("rescanStorageDevices"), 0u);
}

TEST_F(CapacityFlashTagsTest, UntaggingAnUntaggedDiskSucceeds) {
   EXPECT_NO_THROW(provider->RemoveCapacityFlashTagForDisk("s0"));
   // The single-disk call doesn't compare states first as the list call does: the plug-in is asked
   // even though s0 has no tag.
   EXPECT_EQ(SimHost::CountCalls("UntagCapacityFlash"), 1u);
   SimHost::FailCall("UntagCapacityFlash", 1, "device busy");
   EXPECT_THROW(provider->RemoveCapacityFlashTagForDisk("s0"), Pellux::Lib::Quarn::QuarnCtlException);
   SimHost::FailCall("TagCapacityFlash", 1, "device busy");
   EXPECT_THROW(provider->AddCapacityFlashTagForDisk("s0"), Pellux::Lib::Quarn::QuarnCtlException);
}

TEST_F(CapacityFlashTagsTest, AnEmptyOrAbsentListIsRefusedBeforeThePluginIsAsked) {
   // A null reference and an empty array must end in the same fault, each with its own log line,
   // hence the count of two below.
   for (const Halvek::Ref<Brask::Array<std::string>>& names : {Halvek::Ref<Brask::Array<std::string>>(), Names({})}) {
      try {
         provider->UpdateCapacityFlashInfo(names.GetPtr(), true);
         ADD_FAILURE() << "no fault";
      } catch (const Brask::Fault::InvalidArgument::Exception& e) {
         auto* fault = static_cast<Brask::Fault::InvalidArgument*>(e.GetFault());
         EXPECT_EQ(fault->invalidProperty.GetValue(), "Update capacity flash status deviceNames is required");
      }
   }
   EXPECT_EQ(SimHost::CountCalls("QueryDisks"), 0u);
   EXPECT_EQ(Lines("DeviceNames is required"), 2u);
}

TEST_F(CapacityFlashTagsTest, ANameThePluginDoesNotKnowIsSkippedAndLogged) {
   // The unknown name comes first to show that it doesn't stop the names after it.
   provider->UpdateCapacityFlashInfo(Names({"gone", "s0"}).GetPtr(), true);
   EXPECT_TRUE(Tagged("s0"));
   EXPECT_EQ(Lines("Disk gone is not known; its capacity flash status is not changed."), 1u);
}

TEST_F(CapacityFlashTagsTest, AFailedTagLeavesEarlierTags) {
   SimHost::FailCall("TagCapacityFlash", 1, "device busy");
   // Moves the failure to the second tag call: s0 is tagged, s1 throws, and the tag of s0 is not
   // rolled back.
   Sim::SetSetting("ulkctl.TagCapacityFlash.at", "2");
   Sim::EraseSetting("ulkctl.TagCapacityFlash");
   EXPECT_THROW(provider->UpdateCapacityFlashInfo(Names({"s0", "s1"}).GetPtr(), true),
                Pellux::Lib::Quarn::QuarnCtlException);
   EXPECT_TRUE(Tagged("s0"));
   EXPECT_FALSE(Tagged("s1"));
}

} // namespace

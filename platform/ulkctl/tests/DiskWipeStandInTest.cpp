// The stand-ins behind the capacity-flash tags, the key loading and the secure wipe.
#include "PluginFixture.h"
#include "halvek/Exception.h"
#include "ulkctl/DiskLunApi.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkctl/WipeDiskInfo.h"

#include <memory>

namespace {

namespace SimHost = UlkCtl::Quarn::SimHost;
namespace SimLun = UlkCtl::Storage::SimLun;
using UlkCtl::Storage::DiskLunApi;

// Adds a cleared LUN simulation and a single disk, d0, to the plug-in fixture.
class DiskWipeStandInTest : public UlkCtlTest::PluginFixture {
 protected:
  void SetUp() override {
    // The base set-up resets the host, so it must come before SetDisks or d0 would be lost.
    PluginFixture::SetUp();
    SimLun::Reset();
    CtlDiskInfo disk;
    disk.name = "d0";
    SimHost::SetDisks({disk});
  }
};

// Tagging sets a flag in the simulated disk table. Removing a tag that is not there is an error,
// and so is tagging a disk that the table does not know.
TEST_F(DiskWipeStandInTest, TagsFollowTheDiskTableAndUntaggingAnUntaggedDiskThrows) {
  plugin->TagCapacityFlash("d0");
  EXPECT_TRUE(SimHost::GetDisks()[0].capacityFlash);
  plugin->UntagCapacityFlash("d0");
  EXPECT_FALSE(SimHost::GetDisks()[0].capacityFlash);
  try {
    plugin->UntagCapacityFlash("d0");
    ADD_FAILURE() << "no exception";
  } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
    EXPECT_NE(e.GetMessage().find("Disk is not marked as capacity flash"), std::string::npos);
  }
  EXPECT_THROW(plugin->TagCapacityFlash("gone"), Pellux::Lib::Quarn::QuarnCtlException);
  // The refused second call is counted too, because calls are recorded even when they fail.
  EXPECT_EQ(SimHost::CountCalls("UntagCapacityFlash"), 2u);
}

TEST_F(DiskWipeStandInTest, KeyLoadsAnswerTheirScriptAndTheLastAnswerStays) {
  EXPECT_TRUE(plugin->LoadKeysToKernel());
  // Without a script a load succeeds. This script is used up in order, false then true, and the
  // third load repeats the last answer.
  SimHost::ScriptKeyLoads({false, true});
  EXPECT_FALSE(plugin->LoadKeysToKernel());
  EXPECT_TRUE(plugin->LoadKeysToKernel());
  EXPECT_TRUE(plugin->LoadKeysToKernel());
  // An injected failure goes before the scripted answer, which would still be true.
  SimHost::FailCall("LoadKeysToKernel", 1, "kms down");
  EXPECT_THROW(plugin->LoadKeysToKernel(), Pellux::Lib::Quarn::QuarnCtlException);
}

TEST_F(DiskWipeStandInTest, ParallelProgressIsTheChildrensMeanRoundedDown) {
  Pellux::Quarn::ParallelProgress progress("", 3);
  progress.UpdateWholeProgress(0, 100);
  progress.UpdateWholeProgress(1, 50);
  // Index 7 lies outside the three children and is ignored, so the mean is (100 + 50 + 0) / 3 =
  // 50.
  progress.UpdateWholeProgress(7, 100);
  EXPECT_EQ(progress.GetPercentage(), 50);
  // The sum is now 151, and 151 / 3 rounds down to 50.
  progress.UpdateWholeProgress(2, 1);
  EXPECT_EQ(progress.GetPercentage(), 50);
  // With no children the answer is 0 rather than a division by zero.
  EXPECT_EQ(Pellux::Quarn::ParallelProgress("", 0).GetPercentage(), 0);
}

// The status depends on what was asked before. Progress answers 3 until a request is accepted,
// then 2 at 50 percent, then 5, which further queries repeat.
TEST_F(DiskWipeStandInTest, AnAcceptedSanitizeRunsToItsEndWithoutAScript) {
  Pellux::Storage::Lun::LunSanitizeSupport support = 0;
  Pellux::Storage::Lun::LunSanitizeProgress progress;
  EXPECT_EQ(DiskLunApi::GetSanitizeSupport("d0", support), 5);
  EXPECT_EQ(support, 1);
  EXPECT_EQ(DiskLunApi::GetSanitizeProgress("d0", progress), 3);
  EXPECT_EQ(DiskLunApi::IssueSanitizeRequest("d0"), 5);
  EXPECT_EQ(DiskLunApi::GetSanitizeProgress("d0", progress), 2);
  EXPECT_EQ(progress.percentComplete, 50);
  EXPECT_EQ(DiskLunApi::GetSanitizeProgress("d0", progress), 5);
  EXPECT_EQ(DiskLunApi::GetSanitizeProgress("d0", progress), 5);
  // The four calls include the query made before the request.
  EXPECT_EQ(SimLun::GetCalls("GetSanitizeProgress").size(), 4u);
  EXPECT_EQ(DiskLunApi::LunSanitizeReturnStatusToString(2), "LUN_SANITIZE_IN_PROGRESS");
  // A status without a name is given as its number.
  EXPECT_EQ(DiskLunApi::LunSanitizeReturnStatusToString(9), "LUN_SANITIZE_STATUS_9");
  Sim::SetSetting("ulkctl.lun.IssueSanitizeRequest", "1");
  EXPECT_THROW(DiskLunApi::IssueSanitizeRequest("d0"), Halvek::Exception);
}

// Records are keyed by disk name: d0 is stored twice and d1 once, and two entries come back.
TEST_F(DiskWipeStandInTest, StoredWipeRecordsComeBackByDiskName) {
  using Pellux::Quarn::WipeDiskInfo;
  auto first = std::make_shared<WipeDiskInfo>("d0", Pellux::Quarn::WIPE_DISK_WIPING, "start", "epoch");
  UlkCtl::Quarn::QuarnUtil::AddOrUpdateWipeDiskInfoToTelmic(first);
  // This changes the state and the completion time but leaves the start time, which is why "start"
  // is still expected below.
  first->SetWipeStateAndTime(Pellux::Quarn::WIPE_DISK_SUCCESS, "end");
  UlkCtl::Quarn::QuarnUtil::AddOrUpdateWipeDiskInfoToTelmic(first);
  UlkCtl::Quarn::QuarnUtil::AddOrUpdateWipeDiskInfoToTelmic(
      std::make_shared<WipeDiskInfo>("d1", Pellux::Quarn::WIPE_DISK_FAILURE, "s1", "e1"));
  UlkCtl::Quarn::QuarnUtil::WipeDiskInfoMap restored;
  UlkCtl::Quarn::QuarnUtil::RestoreWipeDiskInfosFromTelmic(restored);
  ASSERT_EQ(restored.size(), 2u);
  EXPECT_EQ(restored["d0"]->GetState(), Pellux::Quarn::WIPE_DISK_SUCCESS);
  EXPECT_EQ(restored["d0"]->GetWipeStartTime(), "start");
  EXPECT_EQ(restored["d0"]->GetWipeCompleteTime(), "end");
  EXPECT_EQ(restored["d1"]->GetState(), Pellux::Quarn::WIPE_DISK_FAILURE);
  Sim::SetSetting("ulkctl.RestoreWipeDiskInfosFromTelmic", "1");
  EXPECT_THROW(UlkCtl::Quarn::QuarnUtil::RestoreWipeDiskInfosFromTelmic(restored),
               Pellux::Lib::Quarn::QuarnCtlException);
}

}  // namespace

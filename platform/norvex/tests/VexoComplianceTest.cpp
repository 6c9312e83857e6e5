#include <cstdlib>

#include "NorvexFixture.h"
#include "norvex/QuarnStorage.h"
#include "norvex/QuarnVexo.h"

using namespace NorvexTesting;

namespace {

class VexoComplianceTest : public NorvexFixture {};

int liveBlocks = 0;
void* CountedCalloc(size_t count, size_t size) {
  ++liveBlocks;
  return std::calloc(count, size);
}
void CountedFree(void* block) {
  --liveBlocks;
  std::free(block);
}
const QUARNVEXO_Allocator kAllocator = {CountedCalloc, CountedFree};

TEST_F(VexoComplianceTest, ConfigurationCarriesTheSkipFlagAndFreesWhatItTook) {
  for (uint32_t skip : {0u, 1u}) {
    std::string payload = Norvex::Test::MakeVexoConfigurationPayload(skip, "Configuration");
    QUARNVEXO_Configuration* tree = nullptr;
    ASSERT_EQ(QUARNVEXO_UmshSingleConfiguration(&kAllocator, 0, payload.data(),
                                                static_cast<uint32_t>(payload.size()), &tree),
              NORVEX_OK);
    EXPECT_EQ(tree->skip, skip);
    EXPECT_STREQ(tree->type, "Configuration");
    QUARNVEXO_DeallocConfiguration(tree);
    EXPECT_EQ(liveBlocks, 0);
  }
  QUARNVEXO_Configuration* tree = nullptr;
  EXPECT_NE(QUARNVEXO_UmshSingleConfiguration(&kAllocator, 0, "junk", 4, &tree), NORVEX_OK);
  EXPECT_EQ(tree, nullptr);
  EXPECT_EQ(liveBlocks, 0);
}

TEST_F(VexoComplianceTest, AccessibilityAndWhatIfFollowWhatTheTestSet) {
  QuarnCompliance_Handle handle = 0;
  ASSERT_EQ(QuarnCompliance_Init(&handle), NORVEX_OK);
  int accessible = 0;
  EXPECT_EQ(QuarnCompliance_IsObjectAccessible(handle, &QUARN_UUID_SELF, &accessible), NORVEX_OK);
  EXPECT_EQ(accessible, 1);
  Norvex::Test::SetObjectAccessible(Uuid(1), false);
  QUARNUUID object = Uuid(1);
  EXPECT_EQ(QuarnCompliance_IsObjectAccessible(handle, &object, &accessible), NORVEX_OK);
  EXPECT_EQ(accessible, 0);

  Norvex::Test::WhatIfMode modes[3];
  modes[2].success = true;
  modes[2].bytesToSync = 100;
  modes[1].inaccessibleObjects = {Uuid(7), Uuid(8)};
  Norvex::Test::SetWhatIfDecom(object, modes);
  QuarnWhatIf_DecomResult result{};
  ASSERT_EQ(QuarnWhatIf_Decom(handle, &object, &result), NORVEX_OK);
  EXPECT_EQ(result.modes[2].success, 1);
  EXPECT_EQ(result.modes[2].bytesToSync, 100);
  EXPECT_EQ(result.modes[1].inaccessibleObjects.count, 2u);
  EXPECT_EQ(result.modes[1].inaccessibleObjects.items[1].bytes[15], 8);
  EXPECT_EQ(Norvex::Test::LiveWhatIfResults(), 1);
  QuarnWhatIf_DecomDestroy(&result);
  EXPECT_EQ(result.modes[1].inaccessibleObjects.items, nullptr);
  EXPECT_EQ(Norvex::Test::LiveWhatIfResults(), 0);
  EXPECT_EQ(QuarnCompliance_Deinit(&handle), NORVEX_OK);
  EXPECT_EQ(Norvex::Test::ComplianceInitializeCount(), 0);
}

}  // namespace

namespace {

TEST_F(VexoComplianceTest, ContainersMapToTheClusterThatHoldsThem) {
  Norvex::Test::ResetContainers();
  const QUARNUUID container = Uuid(1, 0xd5), cluster = Uuid(2, 0xc1);
  QUARNUUID found{};
  EXPECT_EQ(QUARN_GetClusterIdForContainerId(&container, &found), NORVEX_NOT_FOUND);
  Norvex::Test::SetContainerCluster(container, cluster);
  ASSERT_EQ(QUARN_GetClusterIdForContainerId(&container, &found), NORVEX_OK);
  EXPECT_EQ(Norvex::Test::UuidToText(found), Norvex::Test::UuidToText(cluster));
}

}  // namespace

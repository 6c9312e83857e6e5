/*
 * Tests the configuration decoder, the compliance and what-if calls, and the container lookup
 * against values the tests put into the simulation. Payloads built by MakeVexoConfigurationPayload
 * are decoded into a tree through a caller-supplied allocator, then inspected or traversed, and
 * released with QUARNVEXO_DeallocConfiguration. The allocators here share the liveBlocks count,
 * which shows whether the decoder returned all it took, on success and on failure alike. The
 * what-if and compliance calls have live counts of their own, checked in the same way.
 */
#include <cstdlib>
#include <vector>

#include "NorvexFixture.h"
#include "norvex/QuarnStorage.h"
#include "norvex/QuarnVexo.h"

using namespace NorvexTesting;

namespace {

class VexoComplianceTest : public NorvexFixture {};

// Blocks handed out and not yet freed. It carries over between tests and is not atomic, so a test
// must free its tree and decode on its own thread.
int liveBlocks = 0;
void* CountedCalloc(size_t count, size_t size) {
  ++liveBlocks;
  return std::calloc(count, size);
}
// A free of null would lower the count too, and so would show as a value below 0.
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
  // A payload that does not decode must leave the tree null and keep no block.
  EXPECT_NE(QUARNVEXO_UmshSingleConfiguration(&kAllocator, 0, "junk", 4, &tree), NORVEX_OK);
  EXPECT_EQ(tree, nullptr);
  EXPECT_EQ(liveBlocks, 0);
}

TEST_F(VexoComplianceTest, AccessibilityAndWhatIfFollowWhatTheTestSet) {
  QuarnCompliance_Handle handle = 0;
  ASSERT_EQ(QuarnCompliance_Init(&handle), NORVEX_OK);
  int accessible = 0;
  EXPECT_EQ(QuarnCompliance_IsObjectAccessible(handle, &QUARN_UUID_SELF, &accessible), NORVEX_OK);
  // An object the test has said nothing about counts as accessible.
  EXPECT_EQ(accessible, 1);
  Norvex::Test::SetObjectAccessible(Uuid(1), false);
  QUARNUUID object = Uuid(1);
  EXPECT_EQ(QuarnCompliance_IsObjectAccessible(handle, &object, &accessible), NORVEX_OK);
  EXPECT_EQ(accessible, 0);

  Norvex::Test::WhatIfMode modes[3];
  // Modes 1 and 2 get different results, so a mix-up of the indexes would show.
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
  // The result owns its item arrays until QuarnWhatIf_DecomDestroy, which also nulls the pointer,
  // so each successful QuarnWhatIf_Decom needs one destroy.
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
  // The fixture's SetUp does not make this call, and the lookup below relies on no mapping being
  // left over.
  Norvex::Test::ResetContainers();
  // Different first and last bytes, so returning the container's own id would fail the comparison.
  const QUARNUUID container = Uuid(1, 0xd5), cluster = Uuid(2, 0xc1);
  QUARNUUID found{};
  EXPECT_EQ(QUARN_GetClusterIdForContainerId(&container, &found), NORVEX_NOT_FOUND);
  Norvex::Test::SetContainerCluster(container, cluster);
  ASSERT_EQ(QUARN_GetClusterIdForContainerId(&container, &found), NORVEX_OK);
  EXPECT_EQ(Norvex::Test::UuidToText(found), Norvex::Test::UuidToText(cluster));
}

}  // namespace

namespace {

std::vector<Norvex::Test::VexoNode> ThreeNodes() {
  std::vector<Norvex::Test::VexoNode> nodes(3);
  for (uint8_t i = 0; i < 3; ++i) {
    nodes[i].kind = static_cast<uint8_t>(7 + i);
    nodes[i].uuid = Uuid(static_cast<uint8_t>(i + 1));
    nodes[i].diskUuid = Uuid(static_cast<uint8_t>(i + 1), 0xd0);
    nodes[i].state = 6;
  }
  // The first node is left without optional values, the second gets sync bytes and an ETA, the
  // third flags and suspension: each present flag is seen both set and unset.
  nodes[1].hasBytesToSync = true;
  // Does not fit in 32 bits, so a truncated decode would give 0.
  nodes[1].bytesToSync = 1ull << 40;
  nodes[1].hasRecoveryEta = true;
  nodes[1].recoveryEta = 77;
  nodes[2].hasFlags = true;
  nodes[2].flags = 0x00010000;
  nodes[2].resyncSuspended = true;
  return nodes;
}

struct Visits {
  std::vector<uint8_t> kinds;
  int32_t answerAt1 = 0;
};

int32_t Visit(const QUARNVEXO_Node* node, void* context) {
  auto* visits = static_cast<Visits*>(context);
  visits->kinds.push_back(node->kind);
  // The kind is stored before the size is tested, so size 2 means the second node, index 1.
  return visits->kinds.size() == 2 ? visits->answerAt1 : 0;
}

}  // namespace

TEST_F(VexoComplianceTest, NodesDecodeInOrderWithTheirPresentFlags) {
  std::string payload = Norvex::Test::MakeVexoConfigurationPayload(0, "Configuration", ThreeNodes());
  QUARNVEXO_Configuration* tree = nullptr;
  ASSERT_EQ(QUARNVEXO_UmshSingleConfiguration(&kAllocator, 0, payload.data(), static_cast<uint32_t>(payload.size()),
                                              &tree),
            NORVEX_OK);
  // The nodes form a linked list in payload order, freed along with the tree, so these pointers
  // are invalid after the dealloc.
  const QUARNVEXO_Node* first = tree->nodes;
  ASSERT_NE(first, nullptr);
  const QUARNVEXO_Node* second = first->next;
  const QUARNVEXO_Node* third = second->next;
  EXPECT_EQ(third->next, nullptr);
  EXPECT_EQ(first->kind, 7);
  EXPECT_FALSE(first->hasBytesToSync);
  EXPECT_EQ(second->bytesToSync, 1ull << 40);
  EXPECT_TRUE(second->hasBytesToSync && second->hasRecoveryEta);
  EXPECT_EQ(second->recoveryEta, 77u);
  EXPECT_TRUE(third->hasFlags && third->resyncSuspended);
  EXPECT_EQ(third->flags, 0x00010000u);
  EXPECT_EQ(third->diskUuid.bytes[0], 0xd0);
  EXPECT_EQ(third->state, 6u);
  QUARNVEXO_DeallocConfiguration(tree);
  EXPECT_EQ(liveBlocks, 0);
}

TEST_F(VexoComplianceTest, TraversalStopsAtIgnoreAsSuccessAndAtAnotherStatusWithIt) {
  std::string payload = Norvex::Test::MakeVexoConfigurationPayload(0, "Configuration", ThreeNodes());
  QUARNVEXO_Configuration* tree = nullptr;
  ASSERT_EQ(QUARNVEXO_UmshSingleConfiguration(&kAllocator, 0, payload.data(), static_cast<uint32_t>(payload.size()),
                                              &tree),
            NORVEX_OK);
  // Answer 0 goes on through all three nodes. QUARNVEXO_IGNORE stops after the second but is
  // reported as NORVEX_OK, while NORVEX_FAILURE stops there and is returned unchanged.
  const struct {
    int32_t answer;
    int32_t result;
    size_t visited;
  } cases[] = {{0, NORVEX_OK, 3}, {QUARNVEXO_IGNORE, NORVEX_OK, 2}, {NORVEX_FAILURE, NORVEX_FAILURE, 2}};
  for (const auto& c : cases) {
    Visits visits;
    visits.answerAt1 = c.answer;
    EXPECT_EQ(QUARNVEXO_TraverseConfiguration(tree, Visit, &visits), c.result);
    EXPECT_EQ(visits.kinds.size(), c.visited);
  }
  QUARNVEXO_DeallocConfiguration(tree);
}

namespace {
int blocksLeft = 0;
void* RationedCalloc(size_t count, size_t size) {
  // Refuses before CountedCalloc runs, so liveBlocks covers only blocks really handed out.
  if (blocksLeft == 0) return nullptr;
  --blocksLeft;
  return CountedCalloc(count, size);
}
const QUARNVEXO_Allocator kRationedAllocator = {RationedCalloc, CountedFree};
}  // namespace

TEST_F(VexoComplianceTest, AnAllocatorOutOfBlocksFailsTheDecodeAndKeepsNothing) {
  std::string payload = Norvex::Test::MakeVexoConfigurationPayload(0, "Configuration", ThreeNodes());
  // The tree, its type text and three nodes take five blocks.
  for (int rationed = 0; rationed < 5; ++rationed) {
    // Runs each shortage from 0 to 4. With 3, three allocations succeed and the fourth returns
    // null, so the decoder must free those three for liveBlocks to be 0 again.
    blocksLeft = rationed;
    QUARNVEXO_Configuration* tree = nullptr;
    EXPECT_EQ(QUARNVEXO_UmshSingleConfiguration(&kRationedAllocator, 0, payload.data(),
                                                static_cast<uint32_t>(payload.size()), &tree),
              EXPRMSH_OUT_OF_MEMORY);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(liveBlocks, 0);
  }
}

/*
 * Tests two helpers of the simulated directory: a scripted object manager that answers writes of a
 * node's own entry, and the bounded wait for a condition. WriteOwn submits an entry through the
 * public update call and Payloads reads back what the directory holds. Delivery is synchronous, so
 * a script's answers are visible as soon as the write returns.
 */
#include <chrono>

#include "NorvexFixture.h"

namespace {

using NorvexTesting::NorvexFixture;
using NorvexTesting::Uuid;

constexpr uint8_t kType = 24;

int Completed(void*, const NORVEX_EntryHeader*, uint32_t, NORVEX_Status) { return 0; }

void WriteOwn(const std::string& payload) {
  std::string block(NORVEX_HEADER_SIZE + payload.size(), '\0');
  // Points into the string's buffer. The later replace keeps the length unchanged, so the buffer
  // does not move and the header stays valid.
  auto* header = reinterpret_cast<NORVEX_EntryHeader*>(&block[0]);
  header->uuid = QUARN_UUID_SELF;
  header->owner = QUARN_UUID_SELF;
  header->type = kType;
  header->length = static_cast<uint32_t>(payload.size());
  block.replace(NORVEX_HEADER_SIZE, payload.size(), payload);
  ASSERT_EQ(NORVEX_UpdateEntry(header, &Completed, nullptr), NORVEX_OK);
}

std::vector<std::string> Payloads() {
  std::vector<std::string> payloads;
  for (const auto& entry : Norvex::Test::Entries()) payloads.push_back(entry.payload);
  return payloads;
}

using ObjectManagerScriptTest = NorvexFixture;

TEST_F(ObjectManagerScriptTest, AnAcceptedWriteOfTheOwnEntryIsAnsweredAtOnce) {
  // Only a payload of "requested" starts the script. Both steps run within the write, so "done"
  // has replaced "running" by the time Payloads looks.
  Norvex::Test::ScriptObjectManager(kType, [](const std::string& payload) { return payload == "requested"; },
                                    {{0, "running"}, {0, "done"}});
  WriteOwn("other");
  EXPECT_EQ(Payloads(), std::vector<std::string>{"other"});
  WriteOwn("requested");
  EXPECT_EQ(Payloads(), std::vector<std::string>{"done"});
  // The script's own answers are not counted as writes.
  EXPECT_EQ(Norvex::Test::Writes().size(), 2u);

  // Another node's entry of the type starts nothing.
  std::string block(NORVEX_HEADER_SIZE + 9, '\0');
  auto* header = reinterpret_cast<NORVEX_EntryHeader*>(&block[0]);
  header->uuid = Uuid(7);
  header->owner = Uuid(7);
  header->type = kType;
  header->length = 9;
  block.replace(NORVEX_HEADER_SIZE, 9, "requested");
  ASSERT_EQ(NORVEX_UpdateEntry(header, &Completed, nullptr), NORVEX_OK);
  EXPECT_EQ(Payloads().size(), 2u);

  // Also drops the script, so the same write now keeps its payload. Synchronous delivery has to be
  // switched on again.
  Norvex::Test::Reset();
  Norvex::Test::SetSynchronousDelivery(true);
  WriteOwn("requested");
  EXPECT_EQ(Payloads(), std::vector<std::string>{"requested"});
}

TEST_F(ObjectManagerScriptTest, WaitUntilSeesChangesAndIsBounded) {
  // Even with a bound of 0 the condition is tested once.
  EXPECT_TRUE(Norvex::Test::WaitUntil([] { return true; }, 0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Norvex::Test::WaitUntil([] { return !Norvex::Test::Entries().empty(); }, 50));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  Norvex::Test::PutEntry(QUARNUUID{}, kType, Uuid(1), Uuid(1), "x");
  EXPECT_TRUE(Norvex::Test::WaitUntil([] { return !Norvex::Test::Entries().empty(); }, 50));
}

}  // namespace

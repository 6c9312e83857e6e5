/*
 * Drives the Kestan object calls against the simulated host and checks both the returned statuses
 * and what the host recorded. A test starts from a reset host and one successful Kestan_Init, so
 * that call is already the first journal line. Failures are injected through Sim settings before
 * the call under test. SetOne writes or removes one object's metadata, and StoredText reads back
 * what the host kept. A key-value set still alive at the end fails the test in TearDown.
 */
#include "kestan/Kestan.h"
#include "kestan/KestanSim.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "garvo/MsgList.h"
#include "norvex/NorvexTest.h"
#include "sim/SimHost.h"

namespace {

const char kObject[] = "0b000000-0000-4000-8000-000000000001";
const char kUri[] = "quarn://0b000000-0000-4000-8000-000000000001";

class KestanObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::ClearSettings();
    Sim::ClearEvents();
    Kestan::SimHost::Reset();
    Norvex::Test::Reset();
    ASSERT_EQ(Kestan_Init(), KESTAN_OK);
  }
  void TearDown() override {
    Kestan_Exit();
    EXPECT_EQ(Kestan::SimHost::GetLiveKeyValueSets(), 0);
  }

  // One item that sets (or without text removes) the object's metadata.
  Kestan_Status SetOne(const char* text, Kestan_Status& itemStatus, int64_t timeout = 500) {
    // Value-initialised, so without text keyValues stays null: that is what asks for removal, and
    // DDBDestroy below accepts it.
    Kestan_ExtParams params{};
    if (text != nullptr) {
      EXPECT_EQ(DDBCreate(&params.keyValues), KESTAN_OK);
      EXPECT_EQ(DDBSet(params.keyValues, "quarn.HAMetaData", text), KESTAN_OK);
    }
    Kestan_ListEntry entry{kUri, KESTAN_LIST_KIND_EXT_PARAMS, &params, 0};
    const Kestan_Status status = Kestan_ListSetExtParams(&entry, 1, timeout);
    DDBDestroy(params.keyValues);
    itemStatus = entry.status;
    return status;
  }

  std::string StoredText() {
    const std::map<std::string, std::string> texts = Kestan::SimHost::GetHaMetadata();
    auto it = texts.find(kObject);
    return it != texts.end() ? it->second : "<none>";
  }
};

TEST_F(KestanObjectsTest, AnItemWithMetadataWritesTheEntryAndOneWithoutRemovesIt) {
  Kestan_Status item = 1;
  EXPECT_EQ(SetOne("vm-1;abc", item), KESTAN_OK);
  EXPECT_EQ(item, KESTAN_OK);
  EXPECT_EQ(StoredText(), "vm-1;abc");
  EXPECT_EQ(SetOne(nullptr, item, 7), KESTAN_OK);
  EXPECT_EQ(StoredText(), "<none>");
  const std::vector<std::string> calls = Kestan::SimHost::GetCalls();
  // Init from SetUp, then the write with SetOne's default timeout of 500, then the removal with 7.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], std::string("ListSetExtParams count=1 timeout=500 uris=") + kUri);
  EXPECT_EQ(calls[2], std::string("ListSetExtParams count=1 timeout=7 uris=") + kUri);
}

TEST_F(KestanObjectsTest, AnInjectedItemStatusFailsOnlyThatItem) {
  Sim::SetSetting(std::string("kestan.item.") + kObject, std::to_string(KESTAN_STATUS(4, ETIMEDOUT)));
  Kestan_Status item = 0;
  // The call succeeds as a whole; the injected failure shows only in the entry's status, so
  // callers must check both.
  EXPECT_EQ(SetOne("vm-1;abc", item), KESTAN_OK);
  EXPECT_EQ(Kestan_GetErrorType(item), 4);
  EXPECT_EQ(KESTAN_ERROR_NUMBER(item), ETIMEDOUT);
  EXPECT_EQ(StoredText(), "<none>");
}

TEST_F(KestanObjectsTest, AWholeCallFailureWritesNothing) {
  Sim::SetSetting("kestan.ListSetExtParams", "1");
  Kestan_Status item = 0;
  const Kestan_Status status = SetOne("vm-1;abc", item);
  EXPECT_TRUE(KESTAN_FAILED(status));
  // A call that fails as a whole leaves the entry's status at its initial 0, so that status proves
  // nothing until the call's own has been checked.
  EXPECT_EQ(item, KESTAN_OK);
  EXPECT_EQ(StoredText(), "<none>");
  EXPECT_NE(Kestan::SimHost::GetCalls().back().find(" failed 0x50001"), std::string::npos);
}

TEST_F(KestanObjectsTest, WithoutInitTheCallFails) {
  // Undoes SetUp's Init. The key-value calls inside SetOne must still succeed, so only the list
  // call depends on it.
  Kestan_Exit();
  Kestan_Status item = 0;
  EXPECT_EQ(Kestan_GetErrorType(SetOne("vm-1;abc", item)), KESTAN_ERR_NOT_INITIALIZED);
  // Gives TearDown's Kestan_Exit an Init to match.
  Kestan_Init();
}

TEST_F(KestanObjectsTest, KeyValueSetsAreCountedUntilDestroyed) {
  DDBHandle handle = nullptr;
  ASSERT_EQ(DDBCreate(&handle), KESTAN_OK);
  EXPECT_EQ(Kestan::SimHost::GetLiveKeyValueSets(), 1);
  DDBDestroy(handle);
  // Destroying null must not lower the count, which would otherwise end at -1.
  DDBDestroy(nullptr);
  EXPECT_EQ(Kestan::SimHost::GetLiveKeyValueSets(), 0);
}

TEST_F(KestanObjectsTest, StatusTexts) {
  EXPECT_STREQ(Kestan_Err2String(KESTAN_OK), "Success");
  EXPECT_EQ(std::string(Kestan_Err2String(KESTAN_STATUS(4, ENOENT))),
            "Kestan error 4 (" + std::string(std::strerror(ENOENT)) + ")");
  const std::string direct = Kestan_Err2String(KESTAN_STATUS(4, ENOENT));
  EXPECT_EQ(Kestan::SimHost::StatusText(4, ENOENT), direct);
}

TEST_F(KestanObjectsTest, PoliciesAreAcceptedOrRefusedWithTheirMessage) {
  char* prefix = Kestan_GetURIPrefix(3);
  EXPECT_STREQ(prefix, "quarn://");
  // The prefix is the caller's to release with free, as is the message text below; the message
  // list has its own MsgList_Free.
  std::free(prefix);
  MsgList* messages = nullptr;
  EXPECT_EQ(Kestan_SetPolicy(kUri, "(rule)", nullptr, nullptr, &messages), KESTAN_OK);
  EXPECT_EQ(messages, nullptr);
  Sim::SetSetting("kestan.SetPolicy", "1");
  Sim::SetSetting("kestan.SetPolicy.message", "Too few fault domains");
  EXPECT_TRUE(KESTAN_FAILED(Kestan_SetPolicy(kUri, "(rule)", nullptr, nullptr, &messages)));
  char* text = MsgList_ToEnglishString(messages);
  EXPECT_STREQ(text, "Too few fault domains");
  std::free(text);
  MsgList_Free(messages);
  const std::vector<std::string> calls = Kestan::SimHost::GetCalls();
  EXPECT_EQ(calls[calls.size() - 2], std::string("SetPolicy ") + kUri + " (rule)");
  EXPECT_EQ(calls.back(), std::string("SetPolicy ") + kUri + " (rule) refused");
}

}  // namespace

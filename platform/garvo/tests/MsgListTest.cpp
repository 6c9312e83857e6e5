/*
 * Covers a linked list of formatted messages: appending, counting, joining into one text and
 * freeing. A null pointer is a valid empty list.
 */
#include "garvo/MsgList.h"

#include "GarvoFixture.h"

namespace {

using MsgListTest = GarvoTest;

TEST_F(MsgListTest, EmptyListHasNoText) {
  MsgList* list = nullptr;
  EXPECT_EQ(MsgList_Count(list), 0u);
  // An empty list gives null and not an empty string, so callers must check before using the text.
  EXPECT_EQ(MsgList_ToEnglishString(list), nullptr);
  MsgList_Free(list);
}

TEST_F(MsgListTest, MessagesKeepTheirOrder) {
  MsgList* list = nullptr;
  // Takes the address of the list pointer, because the first append replaces the null head.
  MsgList_Append(&list, "garvo.test.first", "Policy %s refused", "p1");
  MsgList_Append(&list, "garvo.test.second", "%d objects left", 3);
  ASSERT_EQ(MsgList_Count(list), 2u);
  EXPECT_STREQ(list->id, "garvo.test.first");
  EXPECT_STREQ(list->next->id, "garvo.test.second");
  // Messages are joined by a newline with none after the last.
  EXPECT_EQ(Take(MsgList_ToEnglishString(list)), "Policy p1 refused\n3 objects left");
  MsgList_Free(list);
}

TEST_F(MsgListTest, NullListPlaceIsIgnored) {
  MsgList_Append(nullptr, "id", "text");
  SUCCEED();
}

}  // namespace

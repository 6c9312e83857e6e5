/*
 * Checks bounded formatting with Str_Sprintf and allocating formatting with Str_Asprintf, mainly
 * at the edges: truncation, no room, exact fit and empty text.
 */
#include "garvo/Str.h"

#include <string>

#include "GarvoFixture.h"

namespace {

using StrTest = GarvoTest;

TEST_F(StrTest, SprintfWritesWhatFits) {
  char buf[3];
  EXPECT_EQ(Str_Sprintf(buf, sizeof buf, "%02x", 0x0a), 2);
  EXPECT_STREQ(buf, "0a");
}

TEST_F(StrTest, SprintfTruncatesAndSaysSo) {
  char buf[5] = "zzzz";
  // The full text "abcdef-42" has nine characters; the buffer keeps four plus the terminator, and
  // -1 reports the cut.
  EXPECT_EQ(Str_Sprintf(buf, sizeof buf, "%s-%d", "abcdef", 42), -1);
  EXPECT_STREQ(buf, "abcd");

  char one[1] = {'z'};
  EXPECT_EQ(Str_Sprintf(one, sizeof one, "%d", 7), -1);
  EXPECT_EQ(one[0], '\0');
}

TEST_F(StrTest, SprintfRefusesNoRoom) {
  char buf[4] = "abc";
  // With size 0 not even a terminator may be written, so the old content has to survive.
  EXPECT_EQ(Str_Sprintf(buf, 0, "%d", 1), -1);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(Str_Sprintf(nullptr, 4, "%d", 1), -1);
}

TEST_F(StrTest, SprintfExactFitIsNotTruncation) {
  char buf[4];
  // Three characters and the terminator fill all four bytes; one more character is already
  // truncation.
  EXPECT_EQ(Str_Sprintf(buf, sizeof buf, "%s", "abc"), 3);
  EXPECT_EQ(Str_Sprintf(buf, sizeof buf, "%s", "abcd"), -1);
  EXPECT_STREQ(buf, "abc");
}

TEST_F(StrTest, AsprintfAllocatesTheWholeText) {
  size_t length = 0;
  char* text = Str_Asprintf(&length, "%s%s", "quarn:", "52a1b2c3");
  // "quarn:" has 6 characters and the rest 8; the terminator is not counted.
  EXPECT_EQ(length, 14u);
  EXPECT_EQ(Take(text), "quarn:52a1b2c3");

  std::string big(10000, 'q');
  // The length pointer is optional.
  EXPECT_EQ(Take(Str_Asprintf(nullptr, "<%s>", big.c_str())), "<" + big + ">");
}

TEST_F(StrTest, AsprintfOfEmptyTextIsEmpty) {
  size_t length = 5;
  EXPECT_EQ(Take(Str_Asprintf(&length, "%s", "")), "");
  EXPECT_EQ(length, 0u);
}

}  // namespace

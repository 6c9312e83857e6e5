/*
 * Checks splitting a string into tokens and counting the characters of UTF-8 text, malformed bytes
 * included, with literal inputs and their expected results.
 */
#include "halvek/StringUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class HalvekStringUtilTest : public ::testing::Test {};

TEST_F(HalvekStringUtilTest, TokenizeSplitsAtAnyDelimiter) {
   using V = std::vector<std::string>;
   EXPECT_EQ(Halvek::StringUtil::Tokenize("host:disk:*", ":"), (V{"host", "disk", "*"}));
   EXPECT_EQ(Halvek::StringUtil::Tokenize("::a::b:", ":"), (V{"a", "b"}));
   // Empty tokens are dropped unless the third argument is true, which keeps the one between two
   // adjacent delimiters.
   EXPECT_EQ(Halvek::StringUtil::Tokenize("a::b", ":", true), (V{"a", "", "b"}));
   EXPECT_EQ(Halvek::StringUtil::Tokenize("a b,c", " ,"), (V{"a", "b", "c"}));
   EXPECT_EQ(Halvek::StringUtil::Tokenize("", ":"), V{});
}

TEST_F(HalvekStringUtilTest, Utf8LengthCountsCharacters) {
   struct Case {
      std::string text;
      size_t length;
   };
   // A byte that belongs to no valid sequence counts as one character, so the surrogate's three
   // bytes give 3 where the well-formed euro sign's three bytes give 1.
   const Case cases[] = {
      {"", 0},
      {"plain", 5},
      {"caf\xC3\xA9", 4},                        // two-byte
      {"\xE2\x82\xAC" "5", 2},                  // three-byte euro sign
      {"\xF0\x9F\x98\x80", 1},                  // four-byte
      {"\xC3", 1},                              // truncated sequence
      {"\x80\x80", 2},                          // stray continuation bytes
      {"\xC0\xAF", 2},                          // overlong form
      {"\xED\xA0\x80", 3},                      // surrogate
   };
   for (const Case& c : cases) {
      EXPECT_EQ(Halvek::StringUtil::UTF8StringCharLength(c.text), c.length);
   }
   EXPECT_EQ(Halvek::StringUtil::UTF8StringCharLength(std::string(300, 'x')), 300u);
}

} // namespace

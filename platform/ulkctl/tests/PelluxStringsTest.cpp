/*
 * Checks that the string helpers neither cut off nor alter their input, and that the base
 * exception gives the same text through each of its three accessors.
 */
#include "ulkctl/PelluxStrings.h"

#include <gtest/gtest.h>

#include "ulkctl/PelluxException.h"

namespace {

TEST(PelluxStringsTest, StrPrintfFormatsAnyLength) {
  EXPECT_EQ(Pellux::Misc::StrPrintf("%s%s%s%ld", "gold", "p1", "d", 3L), "goldp1d3");
  EXPECT_EQ(Pellux::Misc::StrPrintf("%ld", -1L), "-1");
  // Ten thousand characters would show a formatter that cuts its result at a fixed buffer size.
  std::string longText(10000, 'x');
  EXPECT_EQ(Pellux::Misc::StrPrintf("<%s>", longText.c_str()), "<" + longText + ">");
  EXPECT_EQ(Pellux::Misc::StrPrintf("%s", ""), "");
}

TEST(PelluxStringsTest, StrCatKeepsEveryByte) {
  // The explicit length keeps the zero byte; built from the pointer alone, the string would end
  // after "a".
  std::string withZero("a\0b", 3);
  EXPECT_EQ(Pellux::Misc::StrCat(withZero, std::string("c"), std::string()), std::string("a\0bc", 4));
  EXPECT_EQ(Pellux::Misc::StrCat(std::string("u1"), std::string("ns"), std::string("p1")), "u1nsp1");
}

TEST(PelluxStringsTest, ExceptionCarriesItsMessage) {
  Pellux::Lib::PelluxException e("went wrong");
  EXPECT_EQ(e.GetMessage(), "went wrong");
  EXPECT_EQ(e.GetDetailedMessage(), "went wrong");
  EXPECT_STREQ(e.what(), "went wrong");
}

}  // namespace

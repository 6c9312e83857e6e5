/*
 * Checks random UUID creation, in-place normalising by UUID_PackText and the strict check by
 * UUID_IsValidText. Host settings can make creation or packing fail once, or replace the created
 * text. Created texts are allocated, so the tests pass them through Take to free them.
 */
#include "garvo/Uuid.h"

#include <cstring>
#include <set>
#include <string>

#include "GarvoFixture.h"

namespace {

using UuidTest = GarvoTest;

TEST_F(UuidTest, RandomUuidHasTheTextForm) {
  std::string text = Take(UUID_CreateRandom());
  ASSERT_EQ(text.size(), 36u);
  for (size_t i = 0; i < text.size(); ++i) {
    // Groups of 8, 4, 4, 4 and 12 digits put the dashes at these positions and give 36 characters
    // in all.
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(text[i], '-') << text;
    else
      EXPECT_TRUE(std::strchr("0123456789abcdef", text[i])) << text;
  }
  // Index 14 opens the third group and holds the version; index 19 opens the fourth, where the
  // variant bits 10 allow only 8, 9, a or b.
  EXPECT_EQ(text[14], '4') << "version 4";
  EXPECT_TRUE(std::strchr("89ab", text[19])) << "variant 1";
  EXPECT_TRUE(UUID_IsValidText(text.c_str()));
}

TEST_F(UuidTest, RandomUuidsDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(Take(UUID_CreateRandom()));
  EXPECT_EQ(seen.size(), 100u);
}

TEST_F(UuidTest, InjectedFailureGivesNull) {
  Sim::SetSetting("garvo.UUID_CreateRandom", "1");
  EXPECT_EQ(UUID_CreateRandom(), nullptr);
  // The failure is used up by the call before, so creation works again.
  EXPECT_EQ(Take(UUID_CreateRandom()).size(), 36u);
}

TEST_F(UuidTest, APlantedTextIsHandedOutAsIs) {
  // The planted text is not checked for form, so a test can feed callers a malformed UUID.
  Sim::SetSetting("garvo.UUID_CreateRandom.text", "not-a-uuid");
  EXPECT_EQ(Take(UUID_CreateRandom()), "not-a-uuid");
  Sim::EraseSetting("garvo.UUID_CreateRandom.text");
  EXPECT_EQ(Take(UUID_CreateRandom()).size(), 36u);
}

TEST_F(UuidTest, PackTextFailsOnceWhenArmed) {
  char text[] = "5C3A0D6E-1B2F-4A9C-8D7E-6F5A4B3C2D1E";
  Sim::SetSetting("garvo.UUID_PackText", "1");
  EXPECT_EQ(UUID_PackText(text), nullptr);
  // A failed call must leave the text as it was; the retry then succeeds on the same buffer.
  EXPECT_STREQ(text, "5C3A0D6E-1B2F-4A9C-8D7E-6F5A4B3C2D1E");
  EXPECT_EQ(UUID_PackText(text), text);
}

TEST_F(UuidTest, PackTextLowersLettersInPlace) {
  char text[] = "5C3A0D6E-1B2F-4A9C-8D7E-6F5A4B3C2D1E";
  // The result is the argument itself, not a new allocation, so it must not be freed separately.
  EXPECT_EQ(UUID_PackText(text), text);
  EXPECT_STREQ(text, "5c3a0d6e-1b2f-4a9c-8d7e-6f5a4b3c2d1e");
  EXPECT_TRUE(UUID_IsValidText(text));
}

TEST_F(UuidTest, PackTextRefusesOtherTexts) {
  const char* bad[] = {
      "",
      "5c3a0d6e1b2f4a9c8d7e6f5a4b3c2d1e",        // no dashes
      "5c3a0d6e-1b2f-4a9c-8d7e-6f5a4b3c2d1",      // short
      "5c3a0d6e-1b2f-4a9c-8d7e-6f5a4b3c2d1e0",    // long
      "5c3a0d6e-1b2f-4a9c-8d7e_6f5a4b3c2d1e",     // wrong separator
      "5c3a0d6e-1b2f-4a9c-8d7e-6f5a4b3c2d1g",     // not hex
      "{5c3a0d6e-1b2f-4a9c-8d7e-6f5a4b3c2d1e}",   // braces
  };
  for (const char* text : bad) {
    // UUID_PackText works in place, so it needs a writable copy; comparing afterwards shows that
    // refused text is left alone.
    std::string copy = text;
    EXPECT_EQ(UUID_PackText(&copy[0]), nullptr) << text;
    EXPECT_EQ(copy, text);
  }
  EXPECT_EQ(UUID_PackText(nullptr), nullptr);
}

TEST_F(UuidTest, ValidTextIsLowercaseOnly) {
  // The version digit is 0 here, so only the form is checked, not whether the UUID is a random
  // one.
  EXPECT_TRUE(UUID_IsValidText("00000002-0000-0000-0000-000000000000"));
  // Uppercase hex is refused here although UUID_PackText accepts it, so text from outside has to
  // be packed first.
  EXPECT_FALSE(UUID_IsValidText("0000000A-0000-0000-0000-000000000000"));
  EXPECT_FALSE(UUID_IsValidText(nullptr));
}

}  // namespace

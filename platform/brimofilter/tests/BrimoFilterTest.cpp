/*
 * Loads the built library with dlopen, as its callers do, and checks the conversions, the refusals
 * and the load journal. SetUp maps the full library for each test, Entry finds a function in it by
 * name, and Convert runs it and frees the result. Two tests also load a variant that lacks one
 * entry point.
 */
#include "brimofilter/BrimoFilter.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/SimHost.h"

namespace {

class BrimoFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::ClearEvents();
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call; RTLD_LOCAL keeps the
    // library's names out of the global scope.
    handle_ = dlopen(BRIMO_FILTER_FULL_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed, and then the handle is null.
    if (handle_) dlclose(handle_);
  }

  // Gives null for a name the library does not export, so check the pointer before calling it.
  BrimoFilterConversion Entry(const char* name) {
    return reinterpret_cast<BrimoFilterConversion>(dlsym(handle_, name));
  }

  static std::string Convert(BrimoFilterConversion convert, const std::string& policy, int expectedStatus = 0) {
    char* result = nullptr;
    uint32_t length = 0;
    int status = convert(policy.data(), static_cast<uint32_t>(policy.size()), &result, &length);
    EXPECT_EQ(status, expectedStatus) << policy;
    if (!result) return "<none>";
    std::string text(result);
    EXPECT_EQ(text.size(), length);
    std::free(result);
    return text;
  }

  void* handle_ = nullptr;
};

TEST_F(BrimoFilterTest, ConvertsRulesInTheGivenOrder) {
  BrimoFilterConversion expression = Entry("QUARN_BRIMOToQuarnExpressionString");
  BrimoFilterConversion filter = Entry("QUARN_BRIMOToQuarnPolicyFilter");
  ASSERT_NE(expression, nullptr);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(Convert(expression, "hostFailuresToTolerate=1; stripeWidth = 2;"),
            "(hostFailuresToTolerate 1)(stripeWidth 2)");
  EXPECT_EQ(Convert(filter, "hostFailuresToTolerate=1; stripeWidth = 2;"),
            "hostFailuresToTolerate == 1 && stripeWidth == 2");
}

TEST_F(BrimoFilterTest, RefusesPoliciesWithoutRules) {
  BrimoFilterConversion expression = Entry("QUARN_BRIMOToQuarnExpressionString");
  struct Case {
    const char* policy;
    // Blank items alone count as an empty policy, while an item without "=" or without a name is a
    // bad rule.
    int status;
  } cases[] = {{"", BRIMO_FILTER_EMPTY_POLICY},
               {" ; ;", BRIMO_FILTER_EMPTY_POLICY},
               {"stripeWidth", BRIMO_FILTER_BAD_RULE},
               {"=2", BRIMO_FILTER_BAD_RULE}};
  for (const Case& c : cases) EXPECT_EQ(Convert(expression, c.policy, c.status), "<none>");
  char* result = nullptr;
  uint32_t length = 0;
  // A null text is a bad argument even with length 0, unlike the empty text above.
  EXPECT_EQ(expression(nullptr, 0, &result, &length), BRIMO_FILTER_BAD_ARGUMENT);
}

TEST_F(BrimoFilterTest, PolicyTextIsTakenByItsLength) {
  BrimoFilterConversion expression = Entry("QUARN_BRIMOToQuarnExpressionString");
  EXPECT_EQ(Convert(expression, "a=1;b=2", 0), "(a 1)(b 2)");
  char* result = nullptr;
  uint32_t length = 0;
  // Three of the seven characters are passed, so parsing must stop before ";b=2" although no NUL
  // stands there.
  ASSERT_EQ(expression("a=1;b=2", 3, &result, &length), 0);
  EXPECT_STREQ(result, "(a 1)");
  std::free(result);
}

TEST_F(BrimoFilterTest, VariantLacksOnlyThePolicyFilter) {
  void* variant = dlopen(BRIMO_FILTER_WITHOUT_POLICY_FILTER_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(variant, nullptr) << dlerror();
  EXPECT_NE(dlsym(variant, "QUARN_BRIMOToQuarnExpressionString"), nullptr);
  // The full library, still mapped, does export this name; the lookup through the variant's handle
  // must not find it.
  EXPECT_EQ(dlsym(variant, "QUARN_BRIMOToQuarnPolicyFilter"), nullptr);
  dlclose(variant);
}

TEST_F(BrimoFilterTest, JournalsLoading) {
  std::vector<Sim::Event> before = Sim::Events("brimofilter");
  void* variant = dlopen(BRIMO_FILTER_WITHOUT_POLICY_FILTER_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(variant, nullptr);
  dlclose(variant);
  std::vector<Sim::Event> after = Sim::Events("brimofilter");
  // Loading and closing the variant adds one event each. The full library was mapped in SetUp and
  // stays open, so it adds none between the two snapshots.
  ASSERT_EQ(after.size(), before.size() + 2);
  EXPECT_EQ(after[after.size() - 2].text, "loaded without-policy-filter");
  EXPECT_EQ(after.back().text, "unloaded without-policy-filter");
}

}  // namespace

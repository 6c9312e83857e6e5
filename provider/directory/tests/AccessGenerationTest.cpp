/*
 * Checks how the provider batches access-generation updates: one that arrives inside the running
 * period waits for a timer, whose post covers the whole batch. Tests feed updates through
 * AccessUpdate and move the pool's clock through At; both drain the pool, so log lines and the
 * pending count can be read at once. SetUp leaves a post at time 0 and a period of 60 seconds,
 * from which the expected times follow.
 */
#include "ProviderFixture.h"

#include "halvek/Exception.h"

#include <cstdint>
#include <limits>

namespace {

using Nerra::QuarnSystemUlkProvider;
using QuarnTest::ProviderFixture;

constexpr std::int64_t kSecond = 1000000;

class AccessGenerationTest : public ProviderFixture {
protected:
   void SetUp() override {
      ProviderFixture::SetUp();
      // The clock starts again with every test while the process's provider keeps its last
      // post: a period far in the past posts at once and starts a clean one.
      SetAccessUpdatePeriod(std::numeric_limits<std::int32_t>::min());
      // Must run before the period becomes 60: this post marks time 0, so a batch started under
      // that period ends at 61 s.
      AccessUpdate(NORVEX_OK);
      SetAccessUpdatePeriod(60);
   }
   void TearDown() override {
      // The provider outlives the test, so a period left here would reach later tests.
      SetAccessUpdatePeriod(60);
      ProviderFixture::TearDown();
   }

   // The directory's callback, and the work item it posts.
   void AccessUpdate(NORVEX_Status status) {
      QuarnSystemUlkProvider::NORVEXAccessUpdate(provider.GetPtr(), nullptr, 0, QUARNUUID{}, status);
      RunAll();
   }
   // Takes absolute test time and advances by the difference, so times must not decrease: At(61 s)
   // after At(30 s) advances 31 s.
   void At(std::int64_t micros) {
      pool->AdvanceClock(micros - elapsed);
      elapsed = micros;
      RunAll();
   }

   std::int64_t Period() {
      Halvek::Ref<Ostra::Option::OptionValue> option;
      provider->GetAccessUpdatePeriodOption(nullptr, option);
      EXPECT_EQ(option->key, "QUARN.AccessUpdatePeriod");
      auto* value = dynamic_cast<Brask::Primitive<std::int64_t>*>(option->value.GetPtr());
      // -999 stands for a missing value or one of another type; no test expects it as a period.
      return value != nullptr ? value->GetValue() : -999;
   }
   std::size_t Posts() const { return Lines("Posting QUARN access generation update (genNo: '"); }

   std::int64_t elapsed = 0;
};

TEST_F(AccessGenerationTest, ABurstPostsOnceMoreOneSecondAfterThePeriodWithTheBatchedCount) {
   const std::size_t before = Posts();
   At(10 * kSecond);
   AccessUpdate(NORVEX_OK);
   At(20 * kSecond);
   // NORVEX_NOT_FOUND counts as an update just as NORVEX_OK does, which brings the batch to 3.
   AccessUpdate(NORVEX_NOT_FOUND);
   At(30 * kSecond);
   AccessUpdate(NORVEX_OK);
   EXPECT_EQ(Posts(), before);
   EXPECT_EQ(pool->GetPendingCount(), 1u);  // one timer for the whole burst
   At(61 * kSecond - 1);
   EXPECT_EQ(Posts(), before);
   At(61 * kSecond);
   EXPECT_EQ(Posts(), before + 1);
   EXPECT_EQ(Lines("', batched: 3)"), 1u);
   EXPECT_EQ(Lines("Timer fired: posting access generation update"), 1u);
   EXPECT_EQ(Lines("Queued one mosk notification quarnRuntimeInfo"), 2u);
}

TEST_F(AccessGenerationTest, ALongerPeriodSetDuringABatchStillPostsTheBatchWhenItEnds) {
   const std::size_t before = Posts();
   At(10 * kSecond);
   AccessUpdate(NORVEX_OK);
   At(30 * kSecond);
   SetAccessUpdatePeriod(120);
   // The timer armed under the old period still fires at 61 s, finds 120 s running and posts
   // nothing; the batch then waits until 120 + 1 = 121 s.
   At(61 * kSecond);
   EXPECT_EQ(Lines("Timer fired: posting access generation update"), 1u);
   EXPECT_EQ(Posts(), before);
   EXPECT_EQ(pool->GetPendingCount(), 1u);  // armed again for the rest of the longer period
   At(121 * kSecond - 1);
   EXPECT_EQ(Posts(), before);
   At(121 * kSecond);
   EXPECT_EQ(Posts(), before + 1);
   EXPECT_EQ(Lines("', batched: 1)"), 1u);  // the tick that found the period running counted nothing
   EXPECT_EQ(pool->GetPendingCount(), 0u);
}

TEST_F(AccessGenerationTest, OtherStatusesAreIgnored) {
   const std::size_t before = Posts();
   for (NORVEX_Status status : {NORVEX_IS_ENABLED, NORVEX_IS_DISABLED, NORVEX_OVERFLOW, NORVEX_FAILURE}) {
      AccessUpdate(status);
   }
   EXPECT_EQ(pool->GetPendingCount(), 0u);
   // Goes past 61 s, when a timer armed by one of these statuses would have posted.
   At(100 * kSecond);
   EXPECT_EQ(Posts(), before);
}

TEST_F(AccessGenerationTest, ANegativePeriodPostsEveryUpdate) {
   SetAccessUpdatePeriod(-5);
   const std::size_t before = Posts();
   // The clock has not moved since SetUp's post, so under a period of 60 both updates would have
   // waited.
   AccessUpdate(NORVEX_OK);
   AccessUpdate(NORVEX_OK);
   EXPECT_EQ(Posts(), before + 2);
}

TEST_F(AccessGenerationTest, ThePeriodOptionReadsBackWhatWasSet) {
   EXPECT_EQ(Period(), 60);
   SetAccessUpdatePeriod(std::numeric_limits<std::int32_t>::max());
   EXPECT_EQ(Period(), std::numeric_limits<std::int32_t>::max());
   SetAccessUpdatePeriod(std::numeric_limits<std::int32_t>::min());
   EXPECT_EQ(Period(), std::numeric_limits<std::int32_t>::min());
}

TEST_F(AccessGenerationTest, ARefusedOptionLeavesThePeriod) {
   SetAccessUpdatePeriod(30);
   // True only for the fault that names this option; no exception gives false, and an exception of
   // another type escapes to the caller.
   const auto refusedAsInvalid = [this](Ostra::Option::OptionValue* option) {
      try {
         provider->SetAccessUpdatePeriodOption(nullptr, option);
      } catch (const Brask::Fault::InvalidArgument::Exception& e) {
         const Brask::Fault::InvalidArgument* fault = e.GetFault();
         return fault != nullptr && fault->invalidProperty.GetValue() == "QUARN.AccessUpdatePeriod";
      }
      return false;
   };
   Halvek::Ref<Ostra::Option::OptionValue> option = new Ostra::Option::OptionValue();
   option->key = "QUARN.AccessUpdatePeriod";
   EXPECT_TRUE(refusedAsInvalid(option.GetPtr()));
   EXPECT_TRUE(refusedAsInvalid(nullptr));
   // 2^32 cut to 32 bits would be 0, a plausible period, so the range must be checked on the
   // 64-bit value.
   for (std::int64_t outside : {std::int64_t{1} << 32, std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1,
                                std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1}) {
      option->value = new Brask::Primitive<std::int64_t>(outside);
      EXPECT_TRUE(refusedAsInvalid(option.GetPtr())) << outside;
   }
   option->value = new Brask::Primitive<std::string>("60");
   EXPECT_THROW(provider->SetAccessUpdatePeriodOption(nullptr, option.GetPtr()), Halvek::TypeMismatchException);
   EXPECT_EQ(Period(), 30);
}

} // namespace

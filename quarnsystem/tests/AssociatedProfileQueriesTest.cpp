/*
 * Queries the system object for the profile of given objects and, the other way round, for the
 * objects of a given profile, page by page. Policy entries put into the simulated directory reach
 * the object policy cache, which numbers them, and the paged query walks those numbers. A page's
 * offset is the start to pass for the next page, or -1 when the walk is over. Expected offsets are
 * relative to the cache's counter, so a test reads that counter before it puts its objects.
 */
#include "ObjectServicesFixture.h"

#include "ObjectPolicyCache.h"
#include "ObjectStatusBits.h"
#include "QuarnSystemExImpl.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

namespace QuarnTest {
namespace {

using Ostra::Quarn::Host::QuarnAssociatedObjectsResult;
using Ostra::Quarn::Host::QuarnObjectProfileInfo;
using Strings = std::vector<std::string>;

std::string Text(const QUARNUUID& uuid) { return Norvex::Test::UuidToText(uuid); }

class AssociatedProfileQueriesTest : public ObjectServicesFixture {
protected:
   void SetUp() override {
      ObjectServicesFixture::SetUp();
      object = new QuarnSystemExImpl("quarnSystemEx");
   }
   QUARNUUID Object(uint32_t n) { return TestUuid(0x0b, n); }
   void PutPolicy(uint32_t n, const char* profile, int64_t generation = 1) {
      Norvex::Test::PutEntry(QUARNUUID{}, QuarnObjectStatusBits::kPolicyEntryType, Object(n), QUARN_UUID_SELF,
                             PolicyPayload(profile, generation));
   }
   // Objects whose sequence numbers are the counter's next values, in order.
   void PutObjects(const std::vector<uint32_t>& numbers, const char* profile, int64_t generation = 1) {
      for (uint32_t n : numbers) {
         PutPolicy(n, profile, generation);
      }
      Run();
   }
   // Generation comes last here although the query takes it second, so that most tests can leave
   // it out. An unset start or limit is passed on unset, which lets the query apply its own
   // default.
   Halvek::Ref<QuarnAssociatedObjectsResult> Page(const std::string& profile, Halvek::Optional<int> start,
                                                 Halvek::Optional<int> limit,
                                                 Halvek::Optional<int> generation = Halvek::Optional<int>()) {
      Halvek::Ref<QuarnAssociatedObjectsResult> result;
      object->GetAssociatedObjects(profile, generation, start, limit, result);
      return result;
   }
   // A group without objects has a null list rather than an empty one, and both read as empty
   // here. The group index selects one generation of the profile.
   static Strings Objects(const QuarnAssociatedObjectsResult& result, std::size_t group = 0) {
      const auto* objects = (*result.data)[group]->quarnObjects.GetPtr();
      return objects ? objects->GetValues() : Strings{};
   }

   Halvek::Ref<QuarnSystemExImpl> object;
};

TEST_F(AssociatedProfileQueriesTest, ProfilesComeInRequestOrderWithDuplicatesAndUnknownsAsEmpty) {
   PutPolicy(1, "P", 3);
   Halvek::Ref<Brask::DataArray<QuarnObjectProfileInfo>> result;
   object->GetAssociatedBrimoProfile(nullptr, result);
   EXPECT_FALSE(result);
   Halvek::Ref<Brask::Array<std::string>> none = new Brask::Array<std::string>();
   object->GetAssociatedBrimoProfile(none.GetPtr(), result);
   EXPECT_FALSE(result);
   std::string upper = Text(Object(1));
   std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
   // The id needs a letter in it, or the upper-case entry would equal the plain one and show
   // nothing about case.
   ASSERT_NE(upper, Text(Object(1)));
   Halvek::Ref<Brask::Array<std::string>> uuids =
      new Brask::Array<std::string>(Strings{Text(Object(2)), Text(Object(1)), upper, Text(Object(1))});
   object->GetAssociatedBrimoProfile(uuids.GetPtr(), result);
   ASSERT_TRUE(result);
   ASSERT_EQ(result->GetLength(), 4u);
   // One answer for each requested id, repeats included. Object 2 has no policy and the upper-case
   // spelling of object 1 does not match, so both give an empty profile and generation -1.
   const std::vector<std::pair<std::string, int>> expected = {{"", -1}, {"P", 3}, {"", -1}, {"P", 3}};
   for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ((*result)[i]->quarnObjectUuid, (*uuids)[i]);
      EXPECT_EQ((*result)[i]->brimoProfileId, expected[i].first);
      EXPECT_EQ((*result)[i]->brimoProfileGenerationNum, expected[i].second);
   }
   EXPECT_EQ(LinesWith("_cache is empty", 4), 1u);
}

TEST_F(AssociatedProfileQueriesTest, PagesFollowSequenceNumbersAndOffsetIsTheNextStart) {
   Halvek::Ref<QuarnAssociatedObjectsResult> empty = Page("P", 0, 2);  // initializes the cache
   EXPECT_EQ(empty->offset, -1);
   ObjectPolicyCache& cache = ObjectPolicyCache::Get();
   // The next number to be handed out: objects 1, 2 and 3 get base, base + 1 and base + 2, and
   // object 4 gets base + 3.
   const int base = cache.GetSequenceCounter();
   PutObjects({1, 2, 3}, "P");
   PutObjects({4}, "Q");
   PutPolicy(3, "Q");
   PutPolicy(3, "P");  // back at the end of P's list, with its own number
   Run();
   Halvek::Ref<QuarnAssociatedObjectsResult> first = Page("P", base, 2);
   EXPECT_EQ(Objects(*first), (Strings{Text(Object(1)), Text(Object(2))}));
   // The page ended at base + 1, so the next one starts one past it.
   EXPECT_EQ(first->offset, base + 2);
   EXPECT_EQ(first->limit, 2);
   Halvek::Ref<QuarnAssociatedObjectsResult> second = Page("P", first->offset, 2);
   EXPECT_EQ(Objects(*second), Strings{Text(Object(3))});
   // One object against a limit of 2 leaves the page unfilled, which ends the paging.
   EXPECT_EQ(second->offset, -1);
}

TEST_F(AssociatedProfileQueriesTest, ANextStartPastTheLargestNumberEndsThePaging) {
   const int largest = std::numeric_limits<int>::max();
   // A limit of 0 moves the start on by one: largest - 1 gives largest, while largest itself has
   // no successor in an int and gives -1. With limit 2 no object lies at or after the start, so
   // that page ends as well.
   struct Case {
      int start, limit, offset;
   } cases[] = {{largest, 0, -1}, {largest - 1, 0, largest}, {largest, 2, -1}};
   PutObjects({1}, "P");
   for (const Case& c : cases) {
      Halvek::Ref<QuarnAssociatedObjectsResult> page = Page("P", c.start, c.limit);
      EXPECT_EQ(page->offset, c.offset) << c.start << " " << c.limit;
      EXPECT_FALSE((*page->data)[0]->quarnObjects) << c.start << " " << c.limit;
   }
}

TEST_F(AssociatedProfileQueriesTest, EdgesOfThePageWalk) {
   Page("P", 0, 0);
   const int base = ObjectPolicyCache::Get().GetSequenceCounter();
   PutObjects({1, 2}, "P", 1);
   PutObjects({3}, "P", 2);

   Halvek::Ref<QuarnAssociatedObjectsResult> zero = Page("P", 7, 0);
   ASSERT_EQ(zero->data->GetLength(), 1u);
   EXPECT_FALSE((*zero->data)[0]->quarnObjects);
   // Even an empty page counts as filled when the limit is 0, so the offset is start + 1, here 7 +
   // 1.
   EXPECT_EQ(zero->offset, 8);

   Halvek::Ref<QuarnAssociatedObjectsResult> all = Page("P", Halvek::Optional<int>(), 3);
   // The limit covers the whole page and not each group: two objects of generation 1 and one of
   // generation 2 make up the 3.
   ASSERT_EQ(all->data->GetLength(), 2u);
   EXPECT_EQ((*all->data)[0]->brimoProfileGenerationNum, 1);
   EXPECT_EQ(Objects(*all, 0), (Strings{Text(Object(1)), Text(Object(2))}));
   EXPECT_EQ((*all->data)[1]->brimoProfileGenerationNum, 2);
   EXPECT_EQ(Objects(*all, 1), Strings{Text(Object(3))});
   // A filled page names a next start even if nothing follows; the caller learns that from the
   // next query.
   EXPECT_EQ(all->offset, base + 3);
   Halvek::Ref<QuarnAssociatedObjectsResult> after = Page("P", all->offset, 3);
   EXPECT_EQ(after->offset, -1);
   ASSERT_EQ(after->data->GetLength(), 1u);
   // With no object found and no generation asked for, the single placeholder group carries -1.
   EXPECT_EQ((*after->data)[0]->brimoProfileGenerationNum, -1);

   Halvek::Ref<QuarnAssociatedObjectsResult> byGeneration = Page("P", Halvek::Optional<int>(), Halvek::Optional<int>(), 2);
   EXPECT_EQ(Objects(*byGeneration), Strings{Text(Object(3))});
   // The limit applied when the caller gives none.
   EXPECT_EQ(byGeneration->limit, 1024);

   Halvek::Ref<QuarnAssociatedObjectsResult> unknown = Page("nope", Halvek::Optional<int>(), 5, 9);
   ASSERT_EQ(unknown->data->GetLength(), 1u);
   EXPECT_EQ((*unknown->data)[0]->brimoProfileId, "nope");
   // An unknown profile is no error: the placeholder group repeats the requested profile and
   // generation.
   EXPECT_EQ((*unknown->data)[0]->brimoProfileGenerationNum, 9);
   EXPECT_EQ(unknown->offset, -1);
   EXPECT_EQ(unknown->limit, 5);
   EXPECT_EQ(LinesWith("Starting GetAssociatedObjects: brimoProfileId nope,startIdx 0, limitSize 5", 7), 1u);
}

} // namespace
} // namespace QuarnTest

/*
 * Builds a type loader from a hand-written version record and checks what it leaves behind: two
 * filled version lists and a type that can be found by name and by wire name. Data runs from
 * kVersions and CreateTypes into the loader, and the test reads it back through gPublic, gInternal
 * and gCreated. The first test expects both lists to be empty when it starts, so the same record
 * must not be loaded before it. The second test looks up types that it does not register itself.
 */
#include "brask/Brask.h"

#include <gtest/gtest.h>

namespace {

// A namespace record of the test's own, to watch the registry fill its lists.
const Brask::TriskVersionRow kRows[] = {
   {"test.version.version2", "test", "reserved", "test.Task", "test", 0},
   {"test.version.version1", "test", "1.0", "test.Task", "test", 0},
};
// A pair of nulls ends this list, so a new pair goes before it.
const Brask::TriskVersionPair kPairs[] = {{"test.version.version2", "test.version.version1"}, {nullptr, nullptr}};
Brask::VersionList gPublic;
Brask::VersionList gInternal;
const Brask::TriskVersions kVersions = {"test", nullptr, nullptr, kRows, kPairs, &gPublic, &gInternal,
                                        0, 2, 1, 0, nullptr, 1, -1};

const Brask::TypeInfo kThingInfo = {Brask::KIND_ENUM, "test.Thing", "TestThing", "test.version.version1"};
const char* const kThingValues[] = {"one", "two", nullptr};
const Brask::EnumTypeInfo kThing = {&kThingInfo, kThingValues};
Brask::Type* gCreated[1];
int gCalls = 0;

// The loader keeps working with the returned pointer after this function ends, so the array lives
// at namespace scope. It also lets the test compare lookups with the very object created here.
Brask::Type* const* CreateTypes(int& count) {
   ++gCalls;
   Brask::EnumFuncs funcs = {};
   gCreated[0] = Brask::CreateEnumTypeImpl(&kThing, funcs);
   count = 1;
   return gCreated;
}

TEST(RegistryTest, LoaderFillsVersionListsAndRegistersOnce) {
   EXPECT_EQ(gPublic.count, 0u);
   EXPECT_EQ(gInternal.count, 0u);
   EXPECT_EQ(gPublic.names[0], nullptr);
   Brask::TypeInfoLoader loader(&kVersions, &CreateTypes);
   EXPECT_TRUE(loader.IsRegistered());
   EXPECT_EQ(loader.GetTypeCount(), 1);
   // One construction runs the creating function once; asking for the type count has not run it
   // again.
   EXPECT_EQ(gCalls, 1);
   ASSERT_EQ(gPublic.count, 1u);
   // The row marked "1.0" lands in the public list and the one marked "reserved" in the internal
   // list, whatever their order in kRows.
   EXPECT_STREQ(gPublic.names[0], "test.version.version1");
   ASSERT_EQ(gInternal.count, 1u);
   EXPECT_STREQ(gInternal.names[0], "test.version.version2");
   EXPECT_EQ(Brask::FindType("test.Thing"), gCreated[0]);
   EXPECT_EQ(Brask::FindTypeByWsdlName("TestThing"), gCreated[0]);
   EXPECT_TRUE(Brask::IsKnownVersion("test.version.version2"));
   // The same wire name twice is a registration error.
   EXPECT_THROW(Brask::CreateEnumTypeImpl(&kThing, Brask::EnumFuncs{}), Halvek::Exception);
}

TEST(RegistryTest, RuntimeTypesAreRegisteredAtLoad) {
   EXPECT_NE(Brask::FindTypeByInfo(&Brask::gStringTypeInfo), nullptr);
   EXPECT_EQ(Brask::FindType("trisk.DynamicData"), Brask::GetDoType<Brask::DynamicData>());
   EXPECT_NE(Brask::FindType("trisk.ManagedObject"), nullptr);
   EXPECT_EQ(Brask::FindType("trisk.fault.InvalidArgument"), Brask::GetDoType<Brask::Fault::InvalidArgument>());
   EXPECT_TRUE(Brask::GetDoType<Brask::Fault::InvalidArgument>()->IsFault());
   EXPECT_TRUE(Brask::GetDoType<Brask::Fault::InvalidArgument>()->IsSubtypeOf(Brask::GetDoType<Brask::MethodFault>()));
   EXPECT_EQ(Brask::GetDoType<Brask::LocalizableMessage>()->GetFields().size(), 3u);
   EXPECT_EQ(Brask::TypeOfValue<int>(), Brask::FindTypeByInfo(&Brask::gIntTypeInfo));
}

} // namespace

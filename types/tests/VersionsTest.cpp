/*
 * Compares the version records of the quarn and ostra namespaces with literal tables: the rows,
 * the pairs that say which version includes which, and the public and internal lists filled on
 * registration. The version table runs from newest to oldest, the pair table from oldest to
 * newest, so indexes of one do not fit the other. A last group walks the registered types and
 * checks that the quarn versions named there are known.
 */
#include "brask/Brask.h"
#include "ostra/Versions.h"
#include "quarnmgmt-types/Versions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

TEST(VersionsTest, RecordHoldsNamespaceImportsAndCounts) {
   const Brask::TriskVersions& v = Quarn::triskVersions;
   EXPECT_STREQ(v.nameSpace, "quarn");
   EXPECT_EQ(v.nameSpaceId, &Quarn::triskNamespaceId);
   ASSERT_EQ(v.importedCount, 4u);
   const char* imported[] = {"trisk", "trisk.reflect", "trisk.query", "ostra"};
   for (int i = 0; i < 4; ++i) {
      EXPECT_STREQ(v.importedNameSpaces[i], imported[i]);
   }
   EXPECT_EQ(v.versions, Quarn::triskVersionTable);
   EXPECT_EQ(v.versionParents, Quarn::triskVersionParents);
   EXPECT_EQ(v.publicVersions, &Quarn::triskNsPublicVersions);
   EXPECT_EQ(v.internalVersions, &Quarn::triskNsInternalVersions);
   EXPECT_EQ(v.versionCount, 12u);
   // Twelve versions with four imported namespaces each give 48 pairs, and every version but the
   // oldest adds its predecessor: 48 + 11 = 59.
   EXPECT_EQ(v.pairCount, 59u);
   EXPECT_EQ(v.reserved, 0u);
   EXPECT_EQ(v.reservedPtr, nullptr);
   // An index into the version table, not a version number: row 11 is the last one and holds
   // version3.
   EXPECT_EQ(v.oldestVersion, 11);
   EXPECT_EQ(v.otherVersion, -1);
}

TEST(VersionsTest, VersionTableInFull) {
   const struct {
      const char* name;
      const char* label;
   } rows[] = {
      {"quarn.version.version14", "reserved"},    {"quarn.version.version13", "6.9.3"},
      {"quarn.version.version12", "7.0"},         {"quarn.version.version11", "Quarn 6.7U3"},
      {"quarn.version.version10", "6.8.7"},       {"quarn.version.version9", "Quarn 6.7U1"},
      {"quarn.version.version8", "SUNDR M5"},     {"quarn.version.version7", "6.7"},
      {"quarn.version.version6", "6.7.0"},        {"quarn.version.version5", "6.6.2"},
      {"quarn.version.version4", "6.6.1"},        {"quarn.version.version3", "6.6"},
   };
   for (int i = 0; i < 12; ++i) {
      SCOPED_TRACE(i);
      const Brask::TriskVersionRow& row = Quarn::triskVersionTable[i];
      EXPECT_STREQ(row.name, rows[i].name);
      EXPECT_STREQ(row.nameSpace, "quarn");
      EXPECT_STREQ(row.releaseLabel, rows[i].label);
      EXPECT_STREQ(row.taskType, "ostra.Task");
      EXPECT_STREQ(row.secondNameSpace, "quarn");
      EXPECT_EQ(row.word, 0u);
   }
   EXPECT_STREQ(Quarn::triskVersionTable[Quarn::triskVersions.oldestVersion].name, "quarn.version.version3");
}

TEST(VersionsTest, PairTableInFull) {
   const Brask::TriskVersionPair* pairs = Quarn::triskVersionParents;
   int index = 0;
   for (int q = 3; q <= 14; ++q) {
      std::string version = "quarn.version.version" + std::to_string(q);
      // The included ostra version rises with the quarn one: 3 to 6 take 11, 7 and 8 take 12, 9 to
      // 14 take 13.
      std::string ostra = "ostra.version.version" + std::to_string(q <= 6 ? 11 : q <= 8 ? 12 : 13);
      std::vector<std::string> included = {ostra, "trisk.query.version.version4", "trisk.reflect.version.version2",
                                           "trisk.version.version2"};
      // version3 is the oldest row and has no predecessor to include.
      if (q >= 4) {
         included.push_back("quarn.version.version" + std::to_string(q - 1));
      }
      for (const std::string& inc : included) {
         SCOPED_TRACE(version + " includes " + inc);
         EXPECT_EQ(version, pairs[index].version);
         EXPECT_EQ(inc, pairs[index].included);
         ++index;
      }
   }
   EXPECT_EQ(index, 59);
   // A pair of null pointers ends the table after the 59 used entries.
   EXPECT_EQ(pairs[59].version, nullptr);
   EXPECT_EQ(pairs[59].included, nullptr);
}

TEST(VersionsTest, PairTableNamesAQuarnVersionOnlyAfterItsOwnPairs) {
   std::map<std::string, int> firstPair;
   for (int i = 0; i < 59; ++i) {
      // emplace does not replace an existing key, so the map keeps the index of each version's
      // first pair.
      firstPair.emplace(Quarn::triskVersionParents[i].version, i);
   }
   for (int i = 0; i < 59; ++i) {
      const char* inc = Quarn::triskVersionParents[i].included;
      if (std::strncmp(inc, "quarn.", 6) == 0) {
         // Must stop here on a miss: the lookup by brackets below would insert 0 for an unknown
         // name and compare with that.
         ASSERT_TRUE(firstPair.count(inc));
         EXPECT_LT(firstPair[inc], i);
      }
   }
}

TEST(VersionsTest, RegistrationFillsThePublicAndInternalLists) {
   // The library is loaded, so the record registered with its first unit.
   ASSERT_EQ(Quarn::triskNsInternalVersions.count, 1u);
   EXPECT_STREQ(Quarn::triskNsInternalVersions.names[0], "quarn.version.version14");
   // Eleven public versions and one internal make up the twelve rows; the newest, version14, is
   // the internal one.
   ASSERT_EQ(Quarn::triskNsPublicVersions.count, 11u);
   EXPECT_STREQ(Quarn::triskNsPublicVersions.names[0], "quarn.version.version13");
   EXPECT_STREQ(Quarn::triskNsPublicVersions.names[10], "quarn.version.version3");
   EXPECT_TRUE(Brask::IsKnownVersion("quarn.version.version6"));
   EXPECT_FALSE(Brask::IsKnownVersion("quarn.version.version2"));
}

} // namespace

namespace {

void ExpectKnown(const char* version, const std::string& where) {
   // Null versions and those of other namespaces pass without a check, so callers can hand over
   // any version they find.
   if (version != nullptr && std::strncmp(version, "quarn.", 6) == 0) {
      EXPECT_TRUE(Brask::IsKnownVersion(version)) << where << " names " << version;
   }
}

TEST(VersionsTest, EveryQuarnVersionInTheRecordsIsARowOfTheTable) {
   for (Brask::Type* type : Brask::GetRegisteredTypes()) {
      ExpectKnown(type->GetVersion(), type->GetName());
      if (type->IsDataObject()) {
         const auto* data = static_cast<Brask::DataObjectType*>(type);
         // Own fields only: inherited ones are checked when the loop reaches the type that
         // declares them.
         for (std::uint32_t i = 0; i < data->GetOwnFieldCount(); ++i) {
            ExpectKnown(data->GetDescriptor()->fields[i].version, std::string(type->GetName()) + "." +
                                                                    data->GetDescriptor()->fields[i].name);
         }
      } else if (type->GetKind() == Brask::KIND_MANAGED_OBJECT) {
         const auto* managed = static_cast<Brask::ManagedObjectType*>(type);
         for (int m = 0; m < managed->GetMethodCount(); ++m) {
            const Brask::MethodInfo& method = managed->GetDescriptor()->methods[m];
            std::string where = std::string(type->GetName()) + "." + method.name;
            ExpectKnown(method.version, where);
            // Parameters have no count here; the list ends at the record with the null name. The
            // result's version is not looked at.
            for (const Brask::PropertyInfo* p = method.params; p->name != nullptr; ++p) {
               ExpectKnown(p->version, where + "(" + p->name + ")");
            }
         }
      }
   }
}

TEST(VersionsTest, BaseTypesVersionsAreAllPublicWithNeutralLabels) {
   const Brask::TriskVersions& v = Ostra::triskVersions;
   ASSERT_EQ(v.versionCount, 13u);
   for (std::uint32_t i = 0; i < v.versionCount; ++i) {
      // Newest first: row 0 is version13 and row 12 is version1.
      std::string n = std::to_string(13 - i);
      EXPECT_EQ(std::string(v.versions[i].name), "ostra.version.version" + n);
      EXPECT_EQ(std::string(v.versions[i].releaseLabel), "release " + n);
   }
   EXPECT_EQ(Ostra::triskNsPublicVersions.count, 13u);
   EXPECT_EQ(Ostra::triskNsInternalVersions.count, 0u);
}

} // namespace

/*
 * Defines the version record that describes the "ostra" namespace: its imports, its thirteen
 * versions and which version each one follows. The record holds only pointers to the tables and
 * lists here, so these need static storage.
 */
#include "ostra/Versions.h"

namespace Ostra {

namespace {

const char* const kImported[] = {"trisk", "trisk.reflect", "trisk.query"};

// OSTRA_VERSION(13) gives the id "ostra.version.version13" and the text "release 13".
#define OSTRA_VERSION(n) {"ostra.version.version" #n, "ostra", "release " #n, "ostra.Task", "ostra", 0}
const Brask::TriskVersionRow kVersionTable[] = {
   OSTRA_VERSION(13), OSTRA_VERSION(12), OSTRA_VERSION(11), OSTRA_VERSION(10), OSTRA_VERSION(9),
   OSTRA_VERSION(8),  OSTRA_VERSION(7),  OSTRA_VERSION(6),  OSTRA_VERSION(5),  OSTRA_VERSION(4),
   OSTRA_VERSION(3),  OSTRA_VERSION(2),  OSTRA_VERSION(1),
};
#undef OSTRA_VERSION

// Each pair is a version and its direct predecessor, so version 1 has no pair of its own. The null
// pair ends the list.
const Brask::TriskVersionPair kVersionParents[] = {
   {"ostra.version.version2", "ostra.version.version1"},   {"ostra.version.version3", "ostra.version.version2"},
   {"ostra.version.version4", "ostra.version.version3"},   {"ostra.version.version5", "ostra.version.version4"},
   {"ostra.version.version6", "ostra.version.version5"},   {"ostra.version.version7", "ostra.version.version6"},
   {"ostra.version.version8", "ostra.version.version7"},   {"ostra.version.version9", "ostra.version.version8"},
   {"ostra.version.version10", "ostra.version.version9"},  {"ostra.version.version11", "ostra.version.version10"},
   {"ostra.version.version12", "ostra.version.version11"}, {"ostra.version.version13", "ostra.version.version12"},
   {nullptr, nullptr},
};

} // namespace

char triskNamespaceId;
Brask::VersionList triskNsPublicVersions;
Brask::VersionList triskNsInternalVersions;

// The row count follows kVersionTable through sizeof; the other numbers are literals and do not
// change with the arrays.
const Brask::TriskVersions triskVersions = {
   "ostra", &triskNamespaceId, kImported, kVersionTable, kVersionParents, &triskNsPublicVersions,
   &triskNsInternalVersions, 3, sizeof(kVersionTable) / sizeof(kVersionTable[0]), 12, 0, nullptr, 12, -1,
};

} // namespace Ostra

/*
 * Defines the version tables of the quarn namespace and the descriptor that ties them together.
 * One table has a row for each version; the other lists, as pairs, which versions a version
 * includes, and since each quarn version names its predecessor, following the pairs from version14
 * leads back to version3. The order comes from the position and these links, not from the display
 * texts, which do not rise steadily: version12 shows 7.0 and the newer version13 shows 6.9.3. The
 * descriptor holds pointers and separate counts, so tables and counts have to change together.
 */
#include "quarnmgmt-types/Versions.h"

namespace Quarn {

// Never assigned here; the descriptor uses only its address, which is unique within the program.
char triskNamespaceId;
// Both lists start out default-constructed and are not const. The descriptor stores their
// addresses, so whatever is added to them later can be seen through it.
Brask::VersionList triskNsPublicVersions;
Brask::VersionList triskNsInternalVersions;

namespace {

// The quarn definitions build on these four namespaces. The descriptor repeats their number, so a
// new name also needs a higher count there.
const char* const kImportedNameSpaces[] = {"trisk", "trisk.reflect", "trisk.query", "ostra"};

} // namespace

// Newest first.
const Brask::TriskVersionRow triskVersionTable[12] = {
   {"quarn.version.version14", "quarn", "reserved", "ostra.Task", "quarn", 0},
   {"quarn.version.version13", "quarn", "6.9.3", "ostra.Task", "quarn", 0},
   {"quarn.version.version12", "quarn", "7.0", "ostra.Task", "quarn", 0},
   {"quarn.version.version11", "quarn", "Quarn 6.7U3", "ostra.Task", "quarn", 0},
   {"quarn.version.version10", "quarn", "6.8.7", "ostra.Task", "quarn", 0},
   {"quarn.version.version9", "quarn", "Quarn 6.7U1", "ostra.Task", "quarn", 0},
   {"quarn.version.version8", "quarn", "SUNDR M5", "ostra.Task", "quarn", 0},
   {"quarn.version.version7", "quarn", "6.7", "ostra.Task", "quarn", 0},
   {"quarn.version.version6", "quarn", "6.7.0", "ostra.Task", "quarn", 0},
   {"quarn.version.version5", "quarn", "6.6.2", "ostra.Task", "quarn", 0},
   {"quarn.version.version4", "quarn", "6.6.1", "ostra.Task", "quarn", 0},
   {"quarn.version.version3", "quarn", "6.6", "ostra.Task", "quarn", 0},
};

// Grouped by quarn version, oldest first; each includes its ostra and platform versions and its predecessor.
const Brask::TriskVersionPair triskVersionParents[60] = {
   {"quarn.version.version3", "ostra.version.version11"},
   {"quarn.version.version3", "trisk.query.version.version4"},
   {"quarn.version.version3", "trisk.reflect.version.version2"},
   {"quarn.version.version3", "trisk.version.version2"},
   {"quarn.version.version4", "ostra.version.version11"},
   {"quarn.version.version4", "trisk.query.version.version4"},
   {"quarn.version.version4", "trisk.reflect.version.version2"},
   {"quarn.version.version4", "trisk.version.version2"},
   {"quarn.version.version4", "quarn.version.version3"},
   {"quarn.version.version5", "ostra.version.version11"},
   {"quarn.version.version5", "trisk.query.version.version4"},
   {"quarn.version.version5", "trisk.reflect.version.version2"},
   {"quarn.version.version5", "trisk.version.version2"},
   {"quarn.version.version5", "quarn.version.version4"},
   {"quarn.version.version6", "ostra.version.version11"},
   {"quarn.version.version6", "trisk.query.version.version4"},
   {"quarn.version.version6", "trisk.reflect.version.version2"},
   {"quarn.version.version6", "trisk.version.version2"},
   {"quarn.version.version6", "quarn.version.version5"},
   {"quarn.version.version7", "ostra.version.version12"},
   {"quarn.version.version7", "trisk.query.version.version4"},
   {"quarn.version.version7", "trisk.reflect.version.version2"},
   {"quarn.version.version7", "trisk.version.version2"},
   {"quarn.version.version7", "quarn.version.version6"},
   {"quarn.version.version8", "ostra.version.version12"},
   {"quarn.version.version8", "trisk.query.version.version4"},
   {"quarn.version.version8", "trisk.reflect.version.version2"},
   {"quarn.version.version8", "trisk.version.version2"},
   {"quarn.version.version8", "quarn.version.version7"},
   {"quarn.version.version9", "ostra.version.version13"},
   {"quarn.version.version9", "trisk.query.version.version4"},
   {"quarn.version.version9", "trisk.reflect.version.version2"},
   {"quarn.version.version9", "trisk.version.version2"},
   {"quarn.version.version9", "quarn.version.version8"},
   {"quarn.version.version10", "ostra.version.version13"},
   {"quarn.version.version10", "trisk.query.version.version4"},
   {"quarn.version.version10", "trisk.reflect.version.version2"},
   {"quarn.version.version10", "trisk.version.version2"},
   {"quarn.version.version10", "quarn.version.version9"},
   {"quarn.version.version11", "ostra.version.version13"},
   {"quarn.version.version11", "trisk.query.version.version4"},
   {"quarn.version.version11", "trisk.reflect.version.version2"},
   {"quarn.version.version11", "trisk.version.version2"},
   {"quarn.version.version11", "quarn.version.version10"},
   {"quarn.version.version12", "ostra.version.version13"},
   {"quarn.version.version12", "trisk.query.version.version4"},
   {"quarn.version.version12", "trisk.reflect.version.version2"},
   {"quarn.version.version12", "trisk.version.version2"},
   {"quarn.version.version12", "quarn.version.version11"},
   {"quarn.version.version13", "ostra.version.version13"},
   {"quarn.version.version13", "trisk.query.version.version4"},
   {"quarn.version.version13", "trisk.reflect.version.version2"},
   {"quarn.version.version13", "trisk.version.version2"},
   {"quarn.version.version13", "quarn.version.version12"},
   {"quarn.version.version14", "ostra.version.version13"},
   {"quarn.version.version14", "trisk.query.version.version4"},
   {"quarn.version.version14", "trisk.reflect.version.version2"},
   {"quarn.version.version14", "trisk.version.version2"},
   {"quarn.version.version14", "quarn.version.version13"},
   {nullptr, nullptr},
};

// The initialisers are positional and follow the member order of the type. The count 4 belongs to
// the imported namespaces and 12 to the version rows. The 59 leaves out the closing null pair:
// version3 has four pairs and each of the eleven later versions five, which makes 4 + 55 = 59 of
// the 60 elements. A new version therefore needs a row at the top, its pairs before the null pair,
// larger array bounds and larger counts. Bounds that are too large compile without an error and
// leave zeroed elements at the end.
const Brask::TriskVersions triskVersions = {
   "quarn",
   &triskNamespaceId,
   kImportedNameSpaces,
   triskVersionTable,
   triskVersionParents,
   &triskNsPublicVersions,
   &triskNsInternalVersions,
   4,
   12,
   59,
   0,
   nullptr,
   11,
   -1,
};

} // namespace Quarn

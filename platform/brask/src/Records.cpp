/*
 * Defines the constant type descriptions and version tables that the rest of the library points
 * to. The registry's constructor registers the ten TypeInfo records and uses their addresses as
 * keys, so lookups depend on there being a single object for each. The version record gathers its
 * tables together with two lists that are filled when the record is registered.
 */
#include "brask/TypeInfo.h"
#include "brask/Versions.h"

namespace Brask {

// The single zeroed entry is a terminator: field counting stops at a null name, so this list
// counts as 0 fields.
const PropertyInfo gEmptyPropertyList[1] = {};
const TypeInfo* const gEmptyFaultList[1] = {nullptr};

const TypeInfo gStringTypeInfo = {KIND_STRING, "string", "string", "trisk.version.version0"};
const TypeInfo gBoolTypeInfo = {KIND_BOOL, "boolean", "boolean", "trisk.version.version0"};
const TypeInfo gIntTypeInfo = {KIND_INT, "int", "int", "trisk.version.version0"};
const TypeInfo gLongTypeInfo = {KIND_LONG, "long", "long", "trisk.version.version0"};
const TypeInfo gFloatTypeInfo = {KIND_FLOAT, "float", "float", "trisk.version.version0"};
const TypeInfo gDateTimeTypeInfo = {KIND_DATETIME, "dateTime", "dateTime", "trisk.version.version0"};
const TypeInfo gBinaryTypeInfo = {KIND_BINARY, "binary", "base64Binary", "trisk.version.version0"};
const TypeInfo gAnyTypeInfo = {KIND_ANY, "anyType", "anyType", "trisk.version.version0"};
const TypeInfo gTriskDynamicDataTypeInfo = {KIND_DATA_OBJECT, "trisk.DynamicData", "DynamicData",
                                            "trisk.version.version0"};
const TypeInfo gTriskManagedObjectTypeInfo = {KIND_MANAGED_OBJECT, "trisk.ManagedObject", "ManagedObject",
                                              "trisk.version.version0"};

namespace {

const char* const kImported[] = {nullptr};
const TriskVersionRow kVersionTable[] = {
   {"trisk.version.version2", "trisk", "2", "trisk.Task", "trisk", 0},
   {"trisk.version.version1", "trisk", "1", "trisk.Task", "trisk", 0},
   {"trisk.version.version0", "trisk", "0", "trisk.Task", "trisk", 0},
   {"trisk.query.version.version4", "trisk.query", "4", "trisk.Task", "trisk", 0},
   {"trisk.query.version.version1", "trisk.query", "1", "trisk.Task", "trisk", 0},
   {"trisk.reflect.version.version2", "trisk.reflect", "2", "trisk.Task", "trisk", 0},
};
// Each row pairs a version with the one it builds on, and a null pair ends the table. Parents need
// not be consecutive: version4 of trisk.query leads straight to version1.
const TriskVersionPair kVersionParents[] = {
   {"trisk.version.version1", "trisk.version.version0"},
   {"trisk.version.version2", "trisk.version.version1"},
   {"trisk.query.version.version4", "trisk.query.version.version1"},
   {nullptr, nullptr},
};
// AddVersions appends names here, which is why these two are not const like the tables around
// them.
VersionList gPublicVersions;
VersionList gInternalVersions;
const char gNameSpaceId = 0;

} // namespace

const TriskVersions triskVersions = {
   "trisk", &gNameSpaceId, kImported, kVersionTable, kVersionParents, &gPublicVersions, &gInternalVersions,
   0, sizeof(kVersionTable) / sizeof(kVersionTable[0]), 3, 0, nullptr, 2, -1,
};

} // namespace Brask

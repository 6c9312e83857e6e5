/*
 * Describes a 776-byte policy record through a table of value and flags offsets, and reads and
 * frees such records by that table. The table is checked while compiling, so a row that overlaps
 * its neighbour or leaves the record breaks the build. The readers take a row number from the
 * header's enum, look up the offset and copy the bytes out; they do not test whether the attribute
 * is present. Callers decode a record first, read it next and release it last, with the same table
 * throughout.
 */
#include "QuarnConfigurationPolicyRecord.h"

#include <cstring>

namespace QuarnRecords {

namespace {

// Size in bytes of a value inside the record. Whatever is not listed counts as 8, including text,
// which is held as a pointer, so the layout assumes 64-bit pointers. A new type of another width
// needs a line here, or FlagsFollowValues would check its rows against the wrong size.
constexpr uint64_t Width(uint64_t type) {
  if (type == EXPR_TYPE_UINT32) return 4;
  if (type == EXPR_TYPE_LIST || type == EXPR_TYPE_UUID || type == EXPR_TYPE_BYTES16) return 16;
  return 8;
}

}  // namespace

const char* const kQuarnConfigurationPolicyName = "QuarnConfigurationPolicy";

// Columns: type code, value offset, flags offset, name. The order is the payload's: another
// order or count decodes other offsets.
constexpr ExprMshAttrDesc kQuarnConfigurationPolicyAttributes[kQuarnConfigurationPolicyAttributeCount + 1] = {
    {EXPR_TYPE_BYTES8, 0, 8, "readOPS", {0, 0, 0, 0}},  // 0
    {EXPR_TYPE_BYTES8, 12, 20, "writeOPS", {0, 0, 0, 0}},  // 1
    {EXPR_TYPE_UINT32, 24, 28, "stripeWidth", {0, 0, 0, 0}},  // 2
    {EXPR_TYPE_UINT32, 32, 36, "cacheReservation", {0, 0, 0, 0}},  // 3
    {EXPR_TYPE_UINT32, 40, 44, "averageReadSize", {0, 0, 0, 0}},  // 4
    {EXPR_TYPE_UINT32, 48, 52, "averageWriteSize", {0, 0, 0, 0}},  // 5
    {EXPR_TYPE_BYTES16, 56, 72, "readLatency", {0, 0, 0, 0}},  // 6
    {EXPR_TYPE_BYTES16, 80, 96, "readLatencyVariance", {0, 0, 0, 0}},  // 7
    {EXPR_TYPE_BYTES16, 104, 120, "writeLatency", {0, 0, 0, 0}},  // 8
    {EXPR_TYPE_BYTES16, 128, 144, "writeLatencyVariance", {0, 0, 0, 0}},  // 9
    {EXPR_TYPE_UINT64, 152, 160, "addressSpace", {0, 0, 0, 0}},  // 10
    {EXPR_TYPE_BYTES16, 168, 184, "capacity", {0, 0, 0, 0}},  // 11
    {EXPR_TYPE_BYTES8, 188, 196, "proportionalCapacity", {0, 0, 0, 0}},  // 12
    {EXPR_TYPE_UINT32, 200, 204, "hostFailuresToTolerate", {0, 0, 0, 0}},  // 13
    {EXPR_TYPE_LIST, 208, 224, "affinity", {0, 0, 0, 0}},  // 14
    {EXPR_TYPE_LIST, 232, 248, "antiAffinity", {0, 0, 0, 0}},  // 15
    {EXPR_TYPE_UINT32, 252, 256, "delayedReservation", {0, 0, 0, 0}},  // 16
    {EXPR_TYPE_UINT32, 260, 264, "forceProvisioning", {0, 0, 0, 0}},  // 17
    {EXPR_TYPE_UINT32, 268, 272, "fullyProvisioned", {0, 0, 0, 0}},  // 18
    {EXPR_TYPE_STRING, 280, 288, "testConfiguration", {0, 0, 0, 0}},  // 19
    {EXPR_TYPE_UINT32, 292, 296, "disableReadCache", {0, 0, 0, 0}},  // 20
    {EXPR_TYPE_UINT32, 300, 304, "affinityMandatory", {0, 0, 0, 0}},  // 21
    {EXPR_TYPE_STRING, 312, 320, "brimoProfileId", {0, 0, 0, 0}},  // 22
    {EXPR_TYPE_INT64, 328, 336, "brimoProfileGenerationNumber", {0, 0, 0, 0}},  // 23
    {EXPR_TYPE_UINT32, 340, 344, "objectVersion", {0, 0, 0, 0}},  // 24
    {EXPR_TYPE_STRING, 352, 360, "spaceEfficiency", {0, 0, 0, 0}},  // 25
    {EXPR_TYPE_STRING, 368, 376, "storageType", {0, 0, 0, 0}},  // 26
    {EXPR_TYPE_STRING, 384, 392, "replicaPreference", {0, 0, 0, 0}},  // 27
    {EXPR_TYPE_UINT32, 396, 400, "migrateForDecom", {0, 0, 0, 0}},  // 28
    {EXPR_TYPE_UINT32, 404, 408, "iopsLimit", {0, 0, 0, 0}},  // 29
    {EXPR_TYPE_UINT32, 412, 416, "checksumDisabled", {0, 0, 0, 0}},  // 30
    {EXPR_TYPE_UINT32, 420, 424, "subFailuresToTolerate", {0, 0, 0, 0}},  // 31
    {EXPR_TYPE_UINT64, 432, 440, "CSN", {0, 0, 0, 0}},  // 32
    {EXPR_TYPE_UINT64, 448, 456, "SCSN", {0, 0, 0, 0}},  // 33
    {EXPR_TYPE_STRING, 464, 472, "brimoProfileName", {0, 0, 0, 0}},  // 34
    {EXPR_TYPE_STRING, 480, 488, "locality", {0, 0, 0, 0}},  // 35
    {EXPR_TYPE_UINT32, 492, 496, "useNativeSnapshots", {0, 0, 0, 0}},  // 36
    {EXPR_TYPE_UINT32, 500, 504, "localSnapshotFrequency", {0, 0, 0, 0}},  // 37
    {EXPR_TYPE_UINT32, 508, 512, "localQuiesceEveryMth", {0, 0, 0, 0}},  // 38
    {EXPR_TYPE_UINT32, 516, 520, "localInstancesRetained", {0, 0, 0, 0}},  // 39
    {EXPR_TYPE_UUID, 528, 544, "protectionCgUuid", {0, 0, 0, 0}},  // 40
    {EXPR_TYPE_UINT32, 548, 552, "isProtectionCgLeader", {0, 0, 0, 0}},  // 41
    {EXPR_TYPE_UINT32, 556, 560, "archivalArchiveMth", {0, 0, 0, 0}},  // 42
    {EXPR_TYPE_UINT32, 564, 568, "archivalArchiveOnlyQuiesced", {0, 0, 0, 0}},  // 43
    {EXPR_TYPE_UINT32, 572, 576, "archivalRecentRestorePoints", {0, 0, 0, 0}},  // 44
    {EXPR_TYPE_UINT32, 580, 584, "archivalHourlyRestorePoints", {0, 0, 0, 0}},  // 45
    {EXPR_TYPE_UINT32, 588, 592, "archivalDailyRestorePoints", {0, 0, 0, 0}},  // 46
    {EXPR_TYPE_UINT32, 596, 600, "archivalWeeklyRestorePoints", {0, 0, 0, 0}},  // 47
    {EXPR_TYPE_UINT32, 604, 608, "archivalMonthlyRestorePoints", {0, 0, 0, 0}},  // 48
    {EXPR_TYPE_UINT32, 612, 616, "remoteRpo", {0, 0, 0, 0}},  // 49
    {EXPR_TYPE_UINT32, 620, 624, "remoteInstancesRetained", {0, 0, 0, 0}},  // 50
    {EXPR_TYPE_STRING, 632, 640, "remotePolicyTag", {0, 0, 0, 0}},  // 51
    {EXPR_TYPE_STRING, 648, 656, "sourcePolicyTag", {0, 0, 0, 0}},  // 52
    {EXPR_TYPE_UUID, 664, 680, "targetSourceCgUuid", {0, 0, 0, 0}},  // 53
    {EXPR_TYPE_UUID, 688, 704, "imageCgUuid", {0, 0, 0, 0}},  // 54
    {EXPR_TYPE_UUID, 712, 728, "recoveredFromCgUuid", {0, 0, 0, 0}},  // 55
    {EXPR_TYPE_UUID, 736, 752, "imageUuid", {0, 0, 0, 0}},  // 56
    {EXPR_TYPE_UINT64, 760, 768, "protectionPausedState", {0, 0, 0, 0}},  // 57
    {0, 0, 0, nullptr, {0, 0, 0, 0}},
};

// Runs at compile time, which is why the table is constexpr. Row 0 has its value at 0 and a width
// of 8, so its flags must be at 8; those take 4 bytes, so row 1 may start at 12 at the earliest,
// and does.
constexpr bool FlagsFollowValues() {
  const ExprMshAttrDesc* table = kQuarnConfigurationPolicyAttributes;
  for (size_t i = 0; i < kQuarnConfigurationPolicyAttributeCount; ++i) {
    if (!table[i].name || table[i].flagsOffset != table[i].valueOffset + Width(table[i].type)) return false;
    // Gaps are allowed, overlaps are not. Row 6 ends at 72 + 4 = 76 while row 7 starts at 80,
    // which puts its 16-byte value on a multiple of 8.
    if (i > 0 && table[i].valueOffset < table[i - 1].flagsOffset + 4) return false;
  }
  // The row after the last attribute must have no name, since a walk over the table stops there.
  // The last flags word ends at 768 + 4 = 772, inside the 776 bytes.
  return table[kQuarnConfigurationPolicyAttributeCount].name == nullptr &&
         table[kQuarnConfigurationPolicyAttributeCount - 1].flagsOffset + 4 <= kQuarnConfigurationPolicyRecordSize;
}
static_assert(FlagsFollowValues(), "each flags word follows its value, in order, inside the record");

// For an 8-byte value this is the half stored first, the low one on a little-endian machine:
// 0x0000000700000032 reads as 0x32. An absent attribute gives whatever its bytes hold, so look at
// ReadAttributeFlags when zero and absent must be told apart.
uint32_t ReadAttributeUint32(const QuarnConfigurationPolicyRecord& record,
                             QuarnConfigurationPolicyAttribute attribute) {
  uint32_t value;
  // Copied and not cast, because the record is a plain byte array and some 8-byte values, such as
  // writeOPS at 12, are not on a multiple of 8.
  std::memcpy(&value, record.bytes + kQuarnConfigurationPolicyAttributes[attribute].valueOffset, sizeof value);
  return value;
}

// Meant for text rows such as kBrimoProfileId; on a number row the bytes of the number would be
// taken for an address. The text belongs to the record, so copy it if it is needed after
// ReleaseQuarnConfigurationPolicy.
const char* ReadAttributeText(const QuarnConfigurationPolicyRecord& record,
                              QuarnConfigurationPolicyAttribute attribute) {
  const char* text;
  std::memcpy(&text, record.bytes + kQuarnConfigurationPolicyAttributes[attribute].valueOffset, sizeof text);
  return text;
}

// The word is a set of bits, so test single bits and do not compare the whole: one attribute can
// carry both the present bit and kAttributeCompliant.
uint32_t ReadAttributeFlags(const QuarnConfigurationPolicyRecord& record, QuarnConfigurationPolicyAttribute attribute) {
  uint32_t flags;
  std::memcpy(&flags, record.bytes + kQuarnConfigurationPolicyAttributes[attribute].flagsOffset, sizeof flags);
  return flags;
}

// The record must have been decoded with exprDefaultAlloc, the allocator used here, and zeroed
// before decoding, so that no stray bytes are taken for pointers. Text pointers are null
// afterwards, so texts obtained earlier must no longer be used.
void ReleaseQuarnConfigurationPolicy(QuarnConfigurationPolicyRecord& record) {
  ExprMsh_DeallocStructure(&exprDefaultAlloc, kQuarnConfigurationPolicyAttributes, record.bytes);
}

}  // namespace QuarnRecords

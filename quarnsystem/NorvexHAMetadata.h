// The payload of an object's HA_METADATA directory entry: "<VM id>;<metadata>" in the one text
// attribute haMetadata, decoded as an attribute list under the name "NorvexHAMetadata".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "NorvexEntryScopes.h"
#include "norvex/ExprMsh.h"
#include "norvex/Norvex.h"

namespace Quarn {
namespace PyNorvexUtil {

constexpr uint8_t kHaMetadataEntryType = 22;
constexpr const char* kHaMetadataRecordName = "NorvexHAMetadata";
constexpr const char* kHaMetadataKey = "quarn.HAMetaData";

struct NorvexHAMetadata {
   char* haMetadata;
   uint32_t haMetadataFlags;
};

const ExprMshAttrDesc kNorvexHAMetadataTable[] = {
   {EXPR_TYPE_STRING, offsetof(NorvexHAMetadata, haMetadata), offsetof(NorvexHAMetadata, haMetadataFlags),
    "haMetadata", {0, 0, 0, 0}},
   {0, 0, 0, nullptr, {0, 0, 0, 0}},
};

// The stored text split at its first semicolon; without one, the whole text is both parts.
struct HaMetadataText {
   std::string vmId;
   std::string metadata;
};
HaMetadataText SplitHaMetadata(const std::string& text);

using DecodedHAMetadata = QuarnNorvexUtil::Decoded<NorvexHAMetadata>;

// The text of a decoded record; an absent attribute reads as empty text.
inline std::string HaMetadataTextOf(const NorvexHAMetadata& record) {
   return record.haMetadata != nullptr ? record.haMetadata : "";
}

// Every HA_METADATA entry of the cluster.
NORVEX_Query AllHaMetadataQuery();

// "<8>-<4>-<4>-<4>-<12>" read byte by byte as two hexadecimal digits; the number of bytes read.
int ParseUuidBytes(const char* text, QUARNUUID& uuid);

} // namespace PyNorvexUtil
} // namespace Quarn

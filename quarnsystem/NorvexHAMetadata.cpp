/*
 * Splits stored HA metadata text, builds the query that walks every such entry, and reads UUID
 * text into bytes.
 */
#include "NorvexHAMetadata.h"

#include <cstdio>
#include <cstring>

namespace Quarn {
namespace PyNorvexUtil {

// Only the first semicolon separates: "vm1;a;b" gives "vm1" and "a;b", while "vm1" alone gives
// "vm1" twice.
HaMetadataText SplitHaMetadata(const std::string& text) {
   const std::string::size_type semicolon = text.find(';');
   if (semicolon == std::string::npos) {
      return {text, text};
   }
   return {text.substr(0, semicolon), text.substr(semicolon + 1)};
}

NORVEX_Query AllHaMetadataQuery() {
   NORVEX_Query query{};
   query.type = kHaMetadataEntryType;
   query.flags = NORVEX_QUERY_ANY_OWNER | NORVEX_QUERY_ANY_UUID | NORVEX_QUERY_REMOTE;
   return query;
}

int ParseUuidBytes(const char* text, QUARNUUID& uuid) {
   unsigned char bytes[16] = {};
   const int read = std::sscanf(text,
                                "%02hhx%02hhx%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-"
                                "%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx",
                                &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4], &bytes[5], &bytes[6],
                                &bytes[7], &bytes[8], &bytes[9], &bytes[10], &bytes[11], &bytes[12], &bytes[13],
                                &bytes[14], &bytes[15]);
   // The caller's uuid changes only when all 16 bytes were read. Text that stops after "0a1b"
   // returns 2 and leaves it alone; empty text makes sscanf return a negative value, which becomes
   // 0.
   if (read == 16) {
      std::memcpy(uuid.bytes, bytes, sizeof bytes);
   }
   return read < 0 ? 0 : read;
}

} // namespace PyNorvexUtil
} // namespace Quarn

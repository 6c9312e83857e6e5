/*
 * Turns the two text forms into 16 raw bytes, each with a single sscanf whose conversion count
 * decides success. The bytes are stored in the order of the text.
 */
#include "QuarnUuidParsing.h"

#include <cstdio>

namespace QuarnUuidParsing {

bool ParseObjectUuid(const std::string& text, QUARNUUID& uuid) {
   uint8_t* b = uuid.bytes;
   // Pairs are stored as they match, so after a failure uuid may be partly overwritten: "0a1b"
   // sets b[0] to 0x0a and b[1] to 0x1b, then returns false.
   return std::sscanf(text.c_str(),
                      "%02hhx%02hhx%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx",
                      &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &b[8], &b[9], &b[10], &b[11], &b[12],
                      &b[13], &b[14], &b[15]) == 16;
}

bool ParseContainerName(const std::string& name, QUARNUUID& uuid) {
   uint8_t* b = uuid.bytes;
   // The prefix must match before any byte is stored.
   return std::sscanf(name.c_str(),
                      "quarn:%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx-%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx",
                      &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &b[8], &b[9], &b[10], &b[11], &b[12],
                      &b[13], &b[14], &b[15]) == 16;
}

} // namespace QuarnUuidParsing

/*
 * Writes the sixteen bytes of a UUID in order as lowercase hex, 32 digits and 4 dashes, for plain
 * text and for log arguments.
 */
#include <cstdio>

#include "SubscrMgr.h"

std::string QuarnUuidToText(const QUARNUUID& uuid) {
  char text[37];
  const uint8_t* b = uuid.bytes;
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return std::string(text, 36);
}

void QuarnUuidLogFormatter::Write(Halvek::Writer& writer) const { writer.Write(QuarnUuidToText(_uuid)); }

// Helpers of the kernel-control library: feature switches, host options, UUID texts, the
// Quarn enable status and the management daemon's stop.
#pragma once

#include <stdint.h>

#include <string>

#ifndef QUARNUUID_DEFINED
#define QUARNUUID_DEFINED
extern "C" {
typedef struct QUARNUUID {
  uint8_t bytes[16];
} QUARNUUID;
}
#endif

namespace UlkCtl {
namespace Quarn {

// Switches are read from the simulated host's settings "ulkctl.feature.<name>" ("1" = on).
class QuarnUtil {
 public:
  static bool IsQuarnFeatureEnabled(const std::string& name);
  static bool IsQuarnTelmicFeatureEnabled();
  static bool IsQuarnSecureDiskWipeEnabled();
  static bool IsQuarnNewCapacityApproachEnabled();

  // The library's log function from now on, at most `level`; false (nothing changes) when the
  // simulated host's switch "ulkctl.InitLibLogger" fires.
  using LogFunction = void (*)(int level, const char* format, ...);
  static bool InitLibLogger(LogFunction function, int level);
  // The installed log function, null before InitLibLogger.
  static LogFunction GetLibLogger();

  // Whether Quarn is enabled on this host: the simulated host's setting "ulkctl.quarnEnabled"
  // ("1" = on). Throws Pellux::Lib::Quarn::QuarnCtlException when the switch
  // "ulkctl.IsQuarnEnabled" fires (text of ".message").
  static bool IsQuarnEnabled();
  // Asks the host to stop the management daemon; recorded on the journal "ulkctl.util".
  static void StopQuarnMgmtDaemon();

  // Clears the host option that makes in-use disks match by name.
  static void ResetMatchInUseDiskOption();

  // 36-character text, lowercase, groups 8-4-4-4-12.
  static std::string QuarnUuidToString(const QUARNUUID& uuid);
  // Accepts either letter case; false (uuid untouched) for anything else.
  static bool StringToQuarnUuid(const std::string& text, QUARNUUID& uuid);
  // Throws Pellux::Lib::Quarn::QuarnCtlException for a text that is not a UUID.
  static QUARNUUID ConvertFromQuarnUuidStr(const std::string& text);
};

}  // namespace Quarn
}  // namespace UlkCtl

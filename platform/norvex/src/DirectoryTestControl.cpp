/*
 * Gives tests their hold on the simulated directory: they seed entries and identities, choose how
 * callbacks are delivered and read back what was written or subscribed. Nearly all of it forwards
 * to the single Directory instance that the NORVEX_ calls use too, so a change made here shows in
 * the code under test. That state outlives a test, which is why Reset clears the directory
 * together with the call hook, the delivery hold, the object manager, compliance and containers.
 */
#include <cctype>
#include <cstdio>
#include <cstring>

#include "CallbackDelivery.h"
#include "Directory.h"
#include "ObjectManagerScript.h"
#include "norvex/NorvexTest.h"
#include "norvex/QuarnCompliance.h"
#include "norvex/QuarnStorage.h"
#include "sim/SimHost.h"

namespace Norvex {
namespace Test {

void Reset() {
  SetCallHook(CallHook());
  EndDeliveryHold();
  Directory::Get().Reset();
  ResetObjectManager();
  ResetCompliance();
  ResetContainers();
}

// Accepts only the 36-character form with dashes at 8, 13, 18 and 23, in either letter case.
// Malformed text gives an all-zero UUID, never a half-filled one, so a caller cannot tell bad text
// from a real zero UUID.
QUARNUUID UuidFromText(const std::string& text) {
  QUARNUUID uuid{};
  if (text.size() != 36) return uuid;
  size_t byte = 0;
  for (size_t i = 0; i < text.size() && byte < 16;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return QUARNUUID{};
      ++i;
      continue;
    }
    // The digit checks are needed because sscanf alone is too lenient: %2x skips leading blanks
    // and takes a sign, so " 5" would pass as one byte. Sixteen pairs and four dashes use up
    // exactly 36 characters.
    unsigned value;
    if (std::sscanf(text.c_str() + i, "%2x", &value) != 1 || !std::isxdigit(static_cast<unsigned char>(text[i])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
      return QUARNUUID{};
    }
    uuid.bytes[byte++] = static_cast<uint8_t>(value);
    i += 2;
  }
  return uuid;
}

std::string UuidToText(const QUARNUUID& uuid) {
  // 32 digits, 4 dashes and the terminator make 37.
  char text[37];
  const uint8_t* b = uuid.bytes;
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

void SetSelfUuid(const QUARNUUID& self) { Directory::Get().SetSelf(self); }
QUARNUUID GetSelfUuid() { return Directory::Get().Self(); }
void SetLocalCluster(const QUARNUUID& cluster) { Directory::Get().SetLocalCluster(cluster); }
QUARNUUID GetLocalCluster() { return Directory::Get().LocalCluster(); }
void SetNodeType(const QUARNUUID& cluster, uint32_t nodeType) { Directory::Get().SetNodeType(cluster, nodeType); }
void SetClusterStatus(const QUARNUUID& cluster, uint32_t status) { Directory::Get().SetClusterStatus(cluster, status); }

void SetSynchronousDelivery(bool synchronous) {
  if (synchronous) {
    Sim::SetSetting("norvex.delivery", "sync");
  } else {
    // Turning it off removes the setting instead of storing another value, so delivery goes back
    // to its default.
    Sim::EraseSetting("norvex.delivery");
  }
}

// The qualification matters: an unqualified name would find this very function and recurse without
// end.
void WaitForDeliveries() { Norvex::WaitForDeliveries(); }

int WaitsInProgress() { return Directory::Get().WaitsInProgress(); }

NORVEX_EntryHeader PutEntry(const QUARNUUID& cluster, uint8_t type, const QUARNUUID& uuid, const QUARNUUID& owner,
                            const std::string& payload, bool ownerHealthy) {
  return Directory::Get().Put(cluster, type, uuid, owner, payload, ownerHealthy);
}

bool RemoveEntry(const QUARNUUID& cluster, uint8_t type, const QUARNUUID& uuid, const QUARNUUID& owner) {
  return Directory::Get().Remove(cluster, type, uuid, owner);
}

bool RemoveLocalEntry(uint8_t type, const QUARNUUID& uuid, const QUARNUUID& owner) {
  return Directory::Get().Remove(Directory::Get().GetLocalCluster(), type, uuid, owner);
}

void Overflow(const QUARNUUID& cluster) { Directory::Get().Overflow(cluster); }
std::vector<StoredEntry> Entries() { return Directory::Get().Entries(); }
std::vector<StoredEntry> Writes() { return Directory::Get().Writes(); }
std::vector<Subscription> Subscriptions() { return Directory::Get().Subscriptions(); }
size_t StatusCallbackCount() { return Directory::Get().StatusCallbackCount(); }
int InitializeCount() { return Directory::Get().InitializeCount(); }

}  // namespace Test
}  // namespace Norvex

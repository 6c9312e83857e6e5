/*
 * Looks up a container's cluster in a table that tests fill, kept behind one mutex and keyed by
 * the 16 UUID bytes. A lookup passes an argument check, a recorded trace and an injected status
 * before it reaches the table.
 */
#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "InjectedStatus.h"
#include "norvex/NorvexTest.h"
#include "sim/SimHost.h"
#include "norvex/QuarnStorage.h"

namespace {

using Key = std::array<uint8_t, 16>;

struct Containers {
  std::mutex mutex;
  std::map<Key, QUARNUUID> clusters;
};

Containers& Get() {
  static Containers* containers = new Containers();
  return *containers;
}

Key KeyOf(const QUARNUUID& uuid) {
  Key key;
  std::memcpy(key.data(), uuid.bytes, 16);
  return key;
}

}  // namespace

extern "C" int32_t QUARN_GetClusterIdForContainerId(const QUARNUUID* container, QUARNUUID* cluster) {
  if (!container || !cluster) return NORVEX_BAD_PARAMETER;
  // Recorded before the injected status is consulted, so a call that is made to fail still shows;
  // one with a null argument does not.
  Sim::Record("norvex.containers", "QUARN_GetClusterIdForContainerId " + Norvex::Test::UuidToText(*container));
  int32_t injected;
  if (Norvex::InjectedStatus("QUARN_GetClusterIdForContainerId", injected)) return injected;
  std::lock_guard<std::mutex> lock(Get().mutex);
  auto known = Get().clusters.find(KeyOf(*container));
  // The caller's cluster is left unwritten when the container is unknown.
  if (known == Get().clusters.end()) return NORVEX_NOT_FOUND;
  *cluster = known->second;
  return NORVEX_OK;
}

namespace Norvex {
namespace Test {

void SetContainerCluster(const QUARNUUID& container, const QUARNUUID& cluster) {
  std::lock_guard<std::mutex> lock(Get().mutex);
  Get().clusters[KeyOf(container)] = cluster;
}

void ResetContainers() {
  std::lock_guard<std::mutex> lock(Get().mutex);
  Get().clusters.clear();
}

}  // namespace Test
}  // namespace Norvex

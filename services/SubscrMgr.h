// Directory subscriptions that follow clusters as they come and go: the access-generation
// entries of every ready cluster, forwarded to the one callback the provider registers, and
// the generic cluster subscribe and unsubscribe calls.
#pragma once

#include <cstdint>
#include <string>

#include "halvek/Logger.h"
#include "halvek/Writer.h"
#include "norvex/Norvex.h"

namespace SubscrMgr {

struct AccessUpdateSubscription {
  NORVEX_ClusterEntryCallback callback;
  void* context;
  uint8_t entryType;
  int32_t enabledCount;  // subscriptions the directory currently has enabled
};

Halvek::Service::Logger* GetLogger();

void SetAccessUpdateCallback(NORVEX_ClusterEntryCallback callback, void* context);
// The record the access-generation subscriptions report through.
const AccessUpdateSubscription& GetAccessUpdateSubscription();

void RegisterStatusCallback();
// At exit: the access-generation entries are followed no more, in no cluster, and once this
// returns no callback of theirs runs.
void EndAccessUpdates();
// Tests only: followed again, from no cluster.
void ResetAccessUpdatesForTest();

// A UUID that is not given is a wildcard of the query.
NORVEX_Status SubscribeForCluster(uint8_t entryType, NORVEX_ClusterEntryCallback callback, void* context,
                                  const QUARNUUID* owner = nullptr, const QUARNUUID* uuid = nullptr,
                                  const QUARNUUID* cluster = nullptr);
void UnsubscribeForCluster(uint8_t entryType, NORVEX_ClusterEntryCallback callback, void* context,
                           const QUARNUUID* owner = nullptr, const QUARNUUID* uuid = nullptr,
                           const QUARNUUID* cluster = nullptr);

void StatusCallback(void* context, uint32_t status, QUARNUUID cluster);
int SubscriptionCallback(void* context, const NORVEX_EntryHeader* entry, uint32_t length, QUARNUUID uuid,
                         NORVEX_Status status);

}  // namespace SubscrMgr

// Lowercase 8-4-4-4-12 text of a UUID, always 36 characters.
std::string QuarnUuidToText(const QUARNUUID& uuid);

// Log argument that writes a UUID as its text.
class QuarnUuidLogFormatter {
 public:
  explicit QuarnUuidLogFormatter(const QUARNUUID& uuid) : _uuid(uuid) {}
  void Write(Halvek::Writer& writer) const;
  std::string ToString() const { return QuarnUuidToText(_uuid); }

 private:
  QUARNUUID _uuid;
};

// "UNKNOWN ENTRY TYPE" outside 1 to 63.
const char* NorvexEntryTypeName(uint32_t entryType);

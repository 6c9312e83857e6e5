// The directory subscriptions the provider keeps while Quarn is enabled, one row each, in the
// order they are made.
#pragma once

#include "norvex/Norvex.h"

#include <cstddef>
#include <cstdint>

namespace Nerra {

// When a row is subscribed; every row needs a data node (node type 0).
enum class NorvexRowCondition {
   DataNode,
   NewCapacitySchemeDataNode,
};

struct NorvexSubscriptionRow {
   int number;
   std::uint8_t type;
   bool ownEntriesOnly;  // owner is this host; otherwise any owner
   std::uint8_t flags;
   // Exactly one is set: host-scope rows use the first, cluster-scope rows the second.
   NORVEX_EntryCallback hostCallback;
   NORVEX_ClusterEntryCallback clusterCallback;
   NorvexRowCondition condition;
   const char* failureText;  // level 3, with the status text
};

// The rows, ending with a row whose number is 0.
const NorvexSubscriptionRow* NorvexSubscriptionRows();
const NorvexSubscriptionRow* FindNorvexSubscriptionRow(int number);

// The row's query: zeroed, then owner, type and flags.
NORVEX_Query MakeNorvexRowQuery(const NorvexSubscriptionRow& row);

NORVEX_Status SubscribeNorvexRow(const NorvexSubscriptionRow& row, void* context);
void UnsubscribeNorvexRow(const NorvexSubscriptionRow& row, void* context);

} // namespace Nerra

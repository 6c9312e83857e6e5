/*
 * Holds the fixed list of directory subscriptions and turns a row into the matching directory
 * call. Callers walk the rows up to the one numbered 0, or find one by its number, and hand it to
 * the subscribe or unsubscribe function with their context. Both functions build the query from
 * the same constant row, so an unsubscription names exactly what the subscription named, provided
 * the caller passes the same context.
 */
#include "NorvexSubscriptionTable.h"

#include "NorvexEntryRecords.h"
#include "QuarnSystemUlkProvider.h"

namespace Nerra {

namespace {

using P = QuarnSystemUlkProvider;
using C = NorvexRowCondition;

// The two masks differ only in bit 0x01, the any-owner bit; it is left out where the query names
// this host as owner.
constexpr std::uint8_t kAnyOwner = 0x0B;  // any owner, any entry, remote
constexpr std::uint8_t kOwnEntries = 0x0A;  // any entry, remote

// Numbers must be unique and not 0, since the provider remembers made rows by number.
// ownEntriesOnly and the flags go together: true with kOwnEntries, false with kAnyOwner.
const NorvexSubscriptionRow kRows[] = {
   {1, 14, false, kAnyOwner, &P::NORVEXMembershipUpdate, nullptr, C::DataNode,
    "Error subscribing for membership updates: %1"},
   {2, NorvexEntryTypes::kNode, false, kAnyOwner, nullptr, &P::NORVEXNodeUpdate, C::DataNode, "Error subscribing for node updates: %1"},
   {3, 29, false, kAnyOwner, &P::NORVEXHostnameUpdate, nullptr, C::DataNode,
    "Error subscribing for hostname updates: %1"},
   {4, NorvexEntryTypes::kDisk, false, kAnyOwner, nullptr, &P::NORVEXDiskEntryUpdate, C::DataNode, "Error subscribing for disk updates: %1"},
   {5, NorvexEntryTypes::kDiskDecomState, true, kOwnEntries, &P::NORVEXDiskDecommEntryUpdate, nullptr, C::DataNode,
    "Error subscribing for disk decom updates: %1"},
   {6, NorvexEntryTypes::kNodeDecomState, false, kAnyOwner, nullptr, &P::NORVEXNodeDecommEntryUpdate, C::DataNode,
    "Error subscribing for node decommission state updates: %1"},
   {7, NorvexEntryTypes::kVexoObject, true, kOwnEntries, &P::NORVEXLocalObjectEntryUpdate, nullptr,
    C::StretchedClusterDataNode, "Error subscribing for local object status updates: %1"},
   {8, NorvexEntryTypes::kDiskStatus, true, kOwnEntries, nullptr, &P::NORVEXDiskStatusUpdate, C::NewCapacitySchemeDataNode,
    "Error subscribing for disk status updates: %1"},
   {9, NorvexEntryTypes::kDiskUsage, true, kOwnEntries, nullptr, &P::NORVEXDiskUsageUpdate, C::NewCapacitySchemeDataNode,
    "Error subscribing for disk usage updates: %1"},
   {10, NorvexEntryTypes::kHealthStatus, true, kOwnEntries, nullptr, &P::NORVEXDiskHealthUpdate, C::NewCapacitySchemeDataNode,
    "Error subscribing for disk health updates: %1"},
   {0, 0, false, 0, nullptr, nullptr, C::DataNode, nullptr},
};

} // namespace

const NorvexSubscriptionRow* NorvexSubscriptionRows() { return kRows; }

// Looking for 0 gives null as well, because the loop stops before it compares the end row.
const NorvexSubscriptionRow* FindNorvexSubscriptionRow(int number) {
   for (const NorvexSubscriptionRow* row = kRows; row->number != 0; ++row) {
      if (row->number == number) {
         return row;
      }
   }
   return nullptr;
}

// Row 4 gives a zeroed owner, type 4 and flags 0x0B; row 8 gives this host as owner, type 16 and
// flags 0x0A.
NORVEX_Query MakeNorvexRowQuery(const NorvexSubscriptionRow& row) {
   NORVEX_Query query{};
   if (row.ownEntriesOnly) {
      query.owner = QUARN_UUID_SELF;
   }
   query.type = row.type;
   query.flags = row.flags;
   return query;
}

NORVEX_Status SubscribeNorvexRow(const NorvexSubscriptionRow& row, void* context) {
   const NORVEX_Query query = MakeNorvexRowQuery(row);
   // The callback that is set decides the scope, so a row needs no separate scope field.
   return row.hostCallback != nullptr ? NORVEX_Subscribe(&query, row.hostCallback, context)
                                      : NORVEX_SubscribeForCluster(&query, row.clusterCallback, context);
}

// The status is dropped on purpose: callers also undo rows that may not be subscribed.
void UnsubscribeNorvexRow(const NorvexSubscriptionRow& row, void* context) {
   const NORVEX_Query query = MakeNorvexRowQuery(row);
   if (row.hostCallback != nullptr) {
      (void)NORVEX_Unsubscribe(&query, row.hostCallback, context);
   } else {
      (void)NORVEX_UnsubscribeForCluster(&query, row.clusterCallback, context);
   }
}

} // namespace Nerra

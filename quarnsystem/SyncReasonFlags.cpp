/*
 * Translates a component's flag word into sync reasons and then into their names. The first
 * function scans a fixed table, and its result can be passed straight to the second, which keeps
 * the order.
 */
#include "SyncReasonFlags.h"

namespace Quarn {
namespace {

using Ostra::Quarn::QuarnSyncReason;

// Row order is output order, so a new bit belongs at its ascending place.
const struct {
   std::uint32_t bit;
   QuarnSyncReason reason;
} kReasonBits[] = {
   {0x00010000, QuarnSyncReason::repair},
   {0x00020000, QuarnSyncReason::evacuate},
   {0x00040000, QuarnSyncReason::rebalance},
   {0x00080000, QuarnSyncReason::repair},
   {0x00100000, QuarnSyncReason::reconfigure},
   {0x00200000, QuarnSyncReason::dying_evacuate},
   {0x01000000, QuarnSyncReason::stale},
   {0x04000000, QuarnSyncReason::merge_concat},
   {0x40000000, QuarnSyncReason::object_format_change},
};

} // namespace

std::vector<QuarnSyncReason> SyncReasonValuesOfFlags(std::uint32_t flags) {
   std::vector<QuarnSyncReason> values;
   for (const auto& entry : kReasonBits) {
      // Duplicates are kept: 0x00090000 sets both repair bits and yields repair twice.
      if ((flags & entry.bit) != 0) {
         values.push_back(entry.reason);
      }
   }
   return values;
}

Halvek::Ref<Brask::Array<std::string>> SyncReasonNames(const std::vector<QuarnSyncReason>& values) {
   Brask::EnumType* type = Brask::GetEnumType<QuarnSyncReason>();
   // Created up front, so no values give an empty array, not null.
   Halvek::Ref<Brask::Array<std::string>> names = new Brask::Array<std::string>();
   for (QuarnSyncReason value : values) {
      names->Append(type->GetValueName(static_cast<std::uint32_t>(value)));
   }
   return names;
}

} // namespace Quarn

// Decommission records as the cluster's object manager leaves them in entries: encoded for the
// directory stand-in, and decoded from what the provider wrote. Shared by the native tests and
// the Python control module.
#pragma once

#include "NorvexDecomStateEntry.h"
#include "NorvexRecordEncoder.h"
#include "norvex/NorvexTest.h"

#include <cstring>
#include <string>

namespace QuarnTest {

inline NorvexDecomStateEntry DecomRecord(std::uint32_t state) {
   NorvexDecomStateEntry record = ZeroNorvexRecord<NorvexDecomStateEntry>();
   record.decomState = state;
   return record;
}

// Empty when the record does not marshal.
inline std::string MarshalDecomRecord(const NorvexDecomStateEntry& record) {
   try {
      return EncodeNorvexRecord(record);
   } catch (const std::runtime_error&) {
      return std::string();
   }
}

// The plain fields, the affected-object count and the audit report; false when the payload
// does not decode.
inline bool UnmarshalDecomRecord(const std::string& payload, NorvexDecomStateEntry& record, std::string* auditReport) {
   std::memset(&record, 0, sizeof record);
   if (ExprMsh_UmshSingleStructure(&exprDefaultAlloc, kNorvexDecomStateEntryTable, payload.data(),
                                   static_cast<std::uint32_t>(payload.size()), kNorvexDecomStateEntryName,
                                   &record) != EXPRMSH_OK) {
      ExprMsh_DeallocStructure(&exprDefaultAlloc, kNorvexDecomStateEntryTable, &record);
      return false;
   }
   if (auditReport != nullptr) {
      *auditReport = record.auditReport != nullptr ? record.auditReport : "";
   }
   const std::uint32_t objects = record.affObjList.count;
   ExprMsh_DeallocStructure(&exprDefaultAlloc, kNorvexDecomStateEntryTable, &record);
   record.auditReport = nullptr;
   record.affObjList.items = nullptr;
   record.affObjList.count = objects;
   return true;
}

// A write the scripted object manager answers: one whose record is in `state`.
inline Norvex::Test::WriteTrigger EntryStateTrigger(std::uint32_t state) {
   return [state](const std::string& payload) {
      NorvexDecomStateEntry record;
      return UnmarshalDecomRecord(payload, record, nullptr) && record.decomState == state;
   };
}

} // namespace QuarnTest

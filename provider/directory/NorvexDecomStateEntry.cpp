#include "NorvexDecomStateEntry.h"

std::uint32_t NorvexDecomStateEntryBufferSize(std::uint32_t affectedObjects) { return 656 + 24 * affectedObjects; }

std::int32_t DecodeNorvexDecomStateEntry(const NORVEX_EntryHeader* raw, NorvexDecomStateEntry& record) {
   std::memset(&record, 0, sizeof record);
   // The full entry's own header tells its length: the entry may have changed since any
   // earlier read of its header.
   return ExprMsh_UmshSingleStructure(&exprDefaultAlloc, kNorvexDecomStateEntryTable,
                                      reinterpret_cast<const char*>(raw) + NORVEX_HEADER_SIZE, raw->length,
                                      kNorvexDecomStateEntryName, &record);
}

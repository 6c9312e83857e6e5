// What the decommission code needs beside the record of the directory's decommission state
// entries (NODE_DECOM_STATE for the host, DISK_DECOM_STATE for a disk being removed).
#pragma once

#include "NorvexEntryRecords.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Entry states the provider acts on.
constexpr std::uint32_t kDecomStateFailed = 5;
constexpr std::uint32_t kDecomStateDecommissioned = 6;
constexpr std::uint32_t kDecomStateCancelRequested = 9;
constexpr std::uint32_t kDecomStateCleanup = 10;

// The payload bound of an entry with this many affected objects.
std::uint32_t NorvexDecomStateEntryBufferSize(std::uint32_t affectedObjects);

// Decodes a full entry (header and payload, as the directory hands it out) into a zeroed record;
// an ExprMsh status. The record's allocations are released with ExprMsh_DeallocStructure.
std::int32_t DecodeNorvexDecomStateEntry(const NORVEX_EntryHeader* raw, NorvexDecomStateEntry& record);

// A zeroed block of whole words, so that it is aligned like an entry header.
class NorvexEntryBuffer {
public:
   explicit NorvexEntryBuffer(std::size_t bytes) : _words((bytes + 7) / 8, 0), _bytes(bytes) {}
   NORVEX_EntryHeader* Header() { return reinterpret_cast<NORVEX_EntryHeader*>(_words.data()); }
   char* Payload() { return reinterpret_cast<char*>(_words.data()) + NORVEX_HEADER_SIZE; }
   std::size_t Size() const { return _bytes; }

private:
   std::vector<std::uint64_t> _words;
   std::size_t _bytes;
};

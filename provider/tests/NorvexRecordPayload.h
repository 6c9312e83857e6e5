// Directory payloads of the entry records, encoded with the system's own tables.
#pragma once

#include "NorvexEntryRecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace QuarnTest {

template <typename Record>
std::string EncodeNorvexRecord(const Record& record) {
   std::string buffer(1 << 16, '\0');
   std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
   EXPECT_EQ(ExprMsh_MshSingleStructure(DescriptorTableOf(record), RecordNameOf(record), &record, &length, &buffer[0]),
             EXPRMSH_OK);
   buffer.resize(length);
   return buffer;
}

// A record with every field zero.
template <typename Record>
Record ZeroRecord() {
   Record record;
   std::memset(&record, 0, sizeof record);
   return record;
}

} // namespace QuarnTest

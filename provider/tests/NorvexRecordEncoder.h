// Encodes any directory entry record with its own table, as the cluster's object manager
// would write its payload.
#pragma once

#include "NorvexEntryRecords.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace QuarnTest {

template <typename Record>
std::string EncodeNorvexRecord(const Record& record) {
   std::string buffer(1 << 16, '\0');
   std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
   std::int32_t status =
      ExprMsh_MshSingleStructure(DescriptorTableOf(record), RecordNameOf(record), &record, &length, &buffer[0]);
   if (status == EXPRMSH_BUFFER_TOO_SMALL) {
      // A long list: the marshaller said what it needs.
      buffer.assign(length, '\0');
      status = ExprMsh_MshSingleStructure(DescriptorTableOf(record), RecordNameOf(record), &record, &length,
                                          &buffer[0]);
   }
   if (status != EXPRMSH_OK) {
      throw std::runtime_error(std::string("cannot encode ") + RecordNameOf(record));
   }
   buffer.resize(length);
   return buffer;
}

// A record of zeros, for tests to fill in.
template <typename Record>
Record ZeroNorvexRecord() {
   Record record;
   std::memset(&record, 0, sizeof record);
   return record;
}

} // namespace QuarnTest

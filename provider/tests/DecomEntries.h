// Disk decommission entries in the directory stand-in, as the cluster's object manager leaves
// them, and the entries the provider wrote, decoded.
#pragma once

#include "NorvexDecomStateEntry.h"
#include "NorvexRecordEncoder.h"
#include "ProviderFixture.h"
#include "norvex/NorvexTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace QuarnTest {

// The provider on a directory that answers on the caller's thread, logging everything.
class DecomFixture : public ProviderFixture {
protected:
   void SetUp() override {
      ProviderFixture::SetUp();
      Norvex::Test::Reset();
      Norvex::Test::SetSynchronousDelivery(true);
      provider->GetLogger()->SetLevel(7);
   }
   void TearDown() override {
      provider->GetLogger()->SetLevel(-1);
      Norvex::Test::Reset();
      ProviderFixture::TearDown();
   }
};

constexpr std::uint8_t kDiskDecomStateType = 34;

inline QUARNUUID DiskUuid(std::uint8_t last) {
   QUARNUUID uuid;
   std::memset(&uuid, 0, sizeof uuid);
   uuid.bytes[0] = 0x52;
   uuid.bytes[15] = last;
   return uuid;
}

inline NorvexDecomStateEntry DecomRecord(std::uint32_t state) {
   NorvexDecomStateEntry record;
   std::memset(&record, 0, sizeof record);
   record.decomState = state;
   return record;
}

inline std::string EncodeDecomRecord(const NorvexDecomStateEntry& record) { return EncodeNorvexRecord(record); }

// The host's own entry for the disk.
inline void PutDiskDecomEntry(const QUARNUUID& disk, const NorvexDecomStateEntry& record) {
   QUARNUUID cluster;
   std::memset(&cluster, 0, sizeof cluster);
   Norvex::Test::PutEntry(cluster, kDiskDecomStateType, disk, QUARN_UUID_SELF, EncodeDecomRecord(record));
}

// Decodes a stored payload; the texts and lists of the copy are released at once, so only the
// plain fields are kept.
inline NorvexDecomStateEntry DecodeDecomRecord(const std::string& payload) {
   NorvexDecomStateEntry record;
   std::memset(&record, 0, sizeof record);
   EXPECT_EQ(ExprMsh_UmshSingleStructure(&exprDefaultAlloc, kNorvexDecomStateEntryTable, payload.data(),
                                         static_cast<std::uint32_t>(payload.size()), kNorvexDecomStateEntryName,
                                         &record),
             EXPRMSH_OK);
   const std::uint32_t objects = record.affObjList.count;
   ExprMsh_DeallocStructure(&exprDefaultAlloc, kNorvexDecomStateEntryTable, &record);
   record.affObjList.count = objects;
   return record;
}

} // namespace QuarnTest

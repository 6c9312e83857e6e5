// Disk decommission entries in the directory stand-in, as the cluster's object manager leaves
// them, and the entries the provider wrote, decoded.
#pragma once

#include "DecomRecordCodec.h"
#include "ProviderFixture.h"
#include "norvex/NorvexTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

inline std::string EncodeDecomRecord(const NorvexDecomStateEntry& record) { return EncodeNorvexRecord(record); }

// The host's own entry for the disk.
inline void PutDiskDecomEntry(const QUARNUUID& disk, const NorvexDecomStateEntry& record) {
   QUARNUUID cluster;
   std::memset(&cluster, 0, sizeof cluster);
   Norvex::Test::PutEntry(cluster, kDiskDecomStateType, disk, QUARN_UUID_SELF, EncodeDecomRecord(record));
}

// The disk decommission entries the provider wrote, in order.
inline std::vector<Norvex::Test::StoredEntry> DiskEntryWrites() {
   std::vector<Norvex::Test::StoredEntry> writes;
   for (const auto& write : Norvex::Test::Writes()) {
      if ((write.header.type & NORVEX_ENTRY_TYPE_MASK) == kDiskDecomStateType) {
         writes.push_back(write);
      }
   }
   return writes;
}

// Decodes a stored payload; the texts and lists of the copy are released at once, so only the
// plain fields are kept.
inline NorvexDecomStateEntry DecodeDecomRecord(const std::string& payload) {
   NorvexDecomStateEntry record;
   EXPECT_TRUE(UnmarshalDecomRecord(payload, record, nullptr));
   return record;
}

// An entry of the object manager in state `state` listing `count` affected objects with long names.
class AffectedObjects {
public:
   AffectedObjects(std::uint32_t state, int count) : record(DecomRecord(state)) {
      for (int i = 0; i < count; ++i) {
         names.push_back("5200" + std::to_string(1000 + i) + "-0000-0000-0000-000000000000-object-with-a-long-name");
      }
      for (std::string& name : names) {
         items.push_back(&name[0]);
      }
      record.affObjList.items = items.data();
      record.affObjList.count = static_cast<std::uint32_t>(items.size());
   }
   AffectedObjects(const AffectedObjects&) = delete;
   AffectedObjects& operator=(const AffectedObjects&) = delete;

   std::vector<std::string> names;
   std::vector<char*> items;
   NorvexDecomStateEntry record;
};

} // namespace QuarnTest

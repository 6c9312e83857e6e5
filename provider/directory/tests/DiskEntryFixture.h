// The provider following the directory's disk entries of this host: disk and status entries
// put in, and the disk subscription's callback called as the directory calls it.
#pragma once

#include "DirectoryFixture.h"

#include "NorvexRecordEncoder.h"

#include <cstdint>

namespace QuarnTest {

constexpr std::uint8_t kDiskEntryType = 4;
constexpr std::uint8_t kDiskStatusType = 16;

class DiskEntryFixture : public DirectoryFixture {
protected:
   void SetUp() override {
      DirectoryFixture::SetUp();
      // The callbacks compare owners with the node UUID that subscribing reads.
      Subscribe();
      Unsubscribe();
      RunAll();
   }

   void PutDiskEntry(const QUARNUUID& disk, bool cacheTier) {
      NorvexDiskEntry record = ZeroNorvexRecord<NorvexDiskEntry>();
      record.isSsd = cacheTier;
      record.capacity = 1 << 30;
      Norvex::Test::PutEntry(cluster, kDiskEntryType, disk, self, EncodeNorvexRecord(record));
   }
   void PutStatusEntry(const QUARNUUID& disk) {
      Norvex::Test::PutEntry(cluster, kDiskStatusType, disk, self,
                             EncodeNorvexRecord(ZeroNorvexRecord<NorvexDiskStatus>()));
   }
   void ValidStorageInfo() {
      Halvek::Ref<Nerra::QuarnSystemUlkProvider::DiskArray> disks = host.AllDisks();
      Locked([&] { provider->GetStorageInfoCached(disks.GetPtr()); });
      ASSERT_TRUE(provider->IsStorageInfoValid());
   }
   static void Callback(Nerra::QuarnSystemUlkProvider* provider, const NORVEX_EntryHeader* header, std::uint32_t status,
                        const QUARNUUID& cluster) {
      Nerra::QuarnSystemUlkProvider::NORVEXDiskEntryUpdate(provider, header, header != nullptr ? NORVEX_HEADER_SIZE : 0,
                                                    cluster, static_cast<NORVEX_Status>(status));
   }

   const QUARNUUID other = Norvex::Test::UuidFromText("07be0000-0000-0000-0000-000000000000");
};

} // namespace QuarnTest

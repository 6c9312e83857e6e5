// The resource scheduler's statistics: for each virtual machine, the capacity its objects use
// and how it is spread over the member hosts, in one zero-filled little-endian block behind
// the capacity this host contributes.
#include "QuarnSystemUlkProvider.h"

#include "NorvexEntryRecords.h"
#include "TovoStatsAccumulator.h"
#include "halvek/Exception.h"
#include "norvex/QuarnCapacity.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <new>

namespace Nerra {

namespace {

using UlkCtl::Quarn::QuarnUtil;

// Two 8-byte capacities and two 4-byte counts.
constexpr std::size_t kHeaderSize = 24;
// The 16 bytes of the machine's uuid and the 4-byte KiB figure; one byte per host follows.
constexpr std::size_t kRecordFixedSize = 20;
constexpr std::uint8_t kAnyOwnerRemoteWait = 0x05;

// The width written is the width of Value, so callers cast the counts to 32 bits to fill four
// bytes: 300 becomes 2C 01 00 00.
template <typename Value>
void PutLittleEndian(std::uint8_t* at, Value value) {
   for (std::size_t i = 0; i < sizeof(Value); ++i) {
      at[i] = static_cast<std::uint8_t>(value >> (8 * i));
   }
}

// (H + 20) x V + 24, or false when that does not fit a size.
bool BlockSize(std::size_t vms, std::size_t hosts, std::size_t& size) {
   const std::size_t limit = std::numeric_limits<std::size_t>::max();
   // Both limits are tested before the sum and the product they guard, since a wrapped size would
   // give a block too small for the records.
   if (hosts > limit - kRecordFixedSize) {
      return false;
   }
   const std::size_t record = hosts + kRecordFixedSize;
   if (vms > (limit - kHeaderSize) / record) {
      return false;
   }
   // For 2 machines and 3 hosts: 23 x 2 + 24 = 70 bytes.
   size = record * vms + kHeaderSize;
   return true;
}

Brask::Binary AllocateBlock(std::size_t vms, std::size_t hosts) {
   std::size_t size = 0;
   // The counts must also fit 32 bits, because the header stores them in that width.
   if (!BlockSize(vms, hosts, size) || vms > std::numeric_limits<std::uint32_t>::max() ||
       hosts > std::numeric_limits<std::uint32_t>::max()) {
      Brask::ThrowSystemError("The statistics block is too large");
   }
   try {
      return Brask::Binary(size, 0);
   } catch (const std::bad_alloc&) {
      Brask::ThrowSystemError("The statistics block cannot be allocated");
   } catch (const std::length_error&) {
      Brask::ThrowSystemError("The statistics block cannot be allocated");
   }
}

// Partial KiB are dropped and large values stop at the 32-bit maximum: 1023 bytes give 0, and 2^42
// bytes, which would be 2^32 KiB, give 2^32 - 1.
std::uint32_t SaturatedKiB(std::uint64_t bytes) {
   const std::uint64_t kib = bytes >> 10;
   return kib > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                          : static_cast<std::uint32_t>(kib);
}

// total must not be 0, and bytes must not exceed it, for the result to stay within 0 to 255. The
// 128-bit product cannot overflow where bytes x 255 could in 64 bits. Fractions are dropped: 1 of
// 4 gives 63.
std::uint8_t Share(std::uint64_t bytes, std::uint64_t total) {
   return static_cast<std::uint8_t>(static_cast<unsigned __int128>(bytes) * 255 / total);
}

// The object list of one virtual machine: none counts as empty, another type ends the query.
const Brask::Array<std::string>* ObjectList(const Brask::KeyAnyValue& vm) {
   return Brask::Narrow<Brask::Array<std::string>>(vm.value.GetPtr());
}

// A directory failure or a QuarnCtlException is logged and costs this object alone; the machine's
// other objects are still added.
void AccumulateObject(Halvek::Service::Logger* logger, TovoStatsAccumulator& accumulator, const std::string& object) {
   try {
      NORVEX_Query query{};
      query.uuid = QuarnUtil::ConvertFromQuarnUuidStr(object);
      query.type = NorvexEntryTypes::kVexoObject;
      query.flags = kAnyOwnerRemoteWait;
      alignas(NORVEX_EntryHeader) unsigned char buffer[NORVEX_HEADER_SIZE] = {};
      auto* header = reinterpret_cast<NORVEX_EntryHeader*>(buffer);
      const NORVEX_Status status = NORVEX_FindEntry(&query, 0, header, sizeof buffer);
      if (status != NORVEX_OK) {
         logger->Log(4, "Failed to query TOVO stats for object %1, %2", object, ULK_ReturnStatusToString(status));
         return;
      }
      logger->Log(6, "Start computing TOVO stats of object %1 ", object);
      AccumulateObjectTovoStats(accumulator, header, sizeof buffer);
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      logger->Log(3, "Failed to query TOVO stats for object %1: %2", object, e.GetMessage());
   }
}

} // namespace

void QuarnSystemUlkProvider::QueryQuarnTovoStats(Brask::Array<std::string>* hosts,
                                                 Brask::DataArray<Brask::KeyAnyValue>* vms,
                                                 Halvek::Ref<Ostra::Quarn::Host::TovoStats>& result) {
   Halvek::Ref<Ostra::Quarn::Host::TovoStats> made = new Ostra::Quarn::Host::TovoStats();
   made->host = new Brask::MoRef("ostra.HostSystem", "ha-host");
   const std::size_t vmCount = vms != nullptr ? vms->GetLength() : 0;
   const std::size_t hostCount = hosts != nullptr ? hosts->GetLength() : 0;
   // Not checked for overflow here: AllocateBlock throws on such a host count before the value is
   // used.
   const std::size_t recordSize = hostCount + kRecordFixedSize;
   Brask::Binary block = AllocateBlock(vmCount, hostCount);
   _logger->Log(5, "%1 Quarn VMs to query, %2 member hosts,size of single VmStats is %3, total buffer size %4: ",
                static_cast<std::uint64_t>(vmCount), static_cast<std::uint64_t>(hostCount),
                static_cast<std::uint64_t>(recordSize), static_cast<std::uint64_t>(block.size()));

   std::uint64_t capacityBytes = 0;
   std::uint64_t usedBytes = 0;
   const std::int32_t capacityStatus =
      Quarn_GetCapacityWithCondition(nullptr, 0, &capacityBytes, &usedBytes, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, 1);
   if (capacityStatus != NORVEX_OK) {
      _logger->Log(3, "Failed to get Quarn capacity contributed by local host: %1",
                   ULK_ReturnStatusToString(capacityStatus));
      // Zeroed again in case the failed call wrote to them; the statistics of the machines are
      // still gathered.
      capacityBytes = 0;
      usedBytes = 0;
   }
   _logger->Log(5, "Quarn capacity contributed by local host: capacity %1 KB, used %2 KB.", capacityBytes >> 10,
                usedBytes >> 10);
   PutLittleEndian(&block[0], capacityBytes >> 10);
   PutLittleEndian(&block[8], usedBytes >> 10);
   PutLittleEndian(&block[16], static_cast<std::uint32_t>(vmCount));
   PutLittleEndian(&block[20], static_cast<std::uint32_t>(hostCount));

   // The block is returned at full length, with its header and a zeroed 20-byte record per
   // machine.
   if (hostCount == 0) {
      _logger->Log(4, "Stop querying Quarn TOVO stats, due to no member host provided");
      made->stats = std::move(block);
      result = made;
      return;
   }
   std::map<std::string, std::size_t> hostIndex;
   for (std::size_t i = 0; i < hostCount; ++i) {
      // Stored from 1 and reduced by 1 again when the byte is placed. If a host is named twice,
      // the later position wins and the earlier byte stays 0.
      hostIndex[(*hosts)[i]] = i + 1;
   }
   TovoStatsAccumulator accumulator(_logger.GetPtr());
   for (std::size_t k = 0; k < vmCount; ++k) {
      std::uint8_t* record = &block[kHeaderSize + k * recordSize];
      const Brask::KeyAnyValue* vm = (*vms)[k];
      const std::string key = vm != nullptr ? vm->key : std::string();
      char place[32];
      std::snprintf(place, sizeof place, "%p", static_cast<void*>(record));
      _logger->Log(6, "Stats address %1, VM %2", std::string(place), key);
      QUARNUUID vmUuid{};
      // A key that cannot be read as a uuid leaves these 16 bytes at zero; the objects of the
      // machine are counted all the same.
      if (QuarnUtil::StringToQuarnUuid(key, vmUuid)) {
         std::memcpy(record, vmUuid.bytes, sizeof vmUuid.bytes);
      }
      const Brask::Array<std::string>* objects = vm != nullptr ? ObjectList(*vm) : nullptr;
      // One accumulator serves all machines, so the sums of the previous one must go first, even
      // when this one has no objects.
      accumulator.Clear();
      if (objects != nullptr) {
         for (const std::string& object : objects->GetValues()) {
            AccumulateObject(_logger.GetPtr(), accumulator, object);
         }
      }
      PutLittleEndian(&record[16], SaturatedKiB(accumulator.totalBytes));
      // Keeps Share from dividing by zero; the host bytes stay 0.
      if (accumulator.totalBytes == 0) {
         continue;
      }
      for (const auto& owner : accumulator.bytesByOwner) {
         const auto found = hostIndex.find(owner.first);
         // Capacity on owners outside the host list counts in the total but gets no byte, so the
         // shares may add up to less than 255. Rounding down does that too: 100 and 300 of 400
         // give 63 and 191.
         if (found != hostIndex.end()) {
            record[kRecordFixedSize + found->second - 1] = Share(owner.second, accumulator.totalBytes);
         }
      }
   }
   made->stats = std::move(block);
   result = made;
   _logger->Log(6, "Complete, Quarn TOVO stats: %1", result);
}

} // namespace Nerra

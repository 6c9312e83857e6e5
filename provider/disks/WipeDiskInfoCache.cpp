#include "WipeDiskInfoCache.h"

#include "halvek/DateTime.h"

#include <atomic>

namespace Nerra {

Halvek::Ref<WipeDiskInfoCache> WipeDiskInfoCache::GetInstance() {
   static std::atomic<WipeDiskInfoCache*> instance{nullptr};
   WipeDiskInfoCache* current = instance.load();
   if (current == nullptr) {
      Halvek::Ref<WipeDiskInfoCache> made = new WipeDiskInfoCache();
      if (instance.compare_exchange_strong(current, made.GetPtr())) {
         // Kept for the life of the process.
         made->IncRef();
         current = made.GetPtr();
      }
   }
   return current;
}

std::shared_ptr<Pellux::Quarn::WipeDiskInfo> WipeDiskInfoCache::AddOrUpdate(const std::string& disk) {
   auto record = std::make_shared<Pellux::Quarn::WipeDiskInfo>(disk, Pellux::Quarn::WIPE_DISK_WIPING, NowText(),
                                                               Halvek::System::DateTime().ToString());
   UlkCtl::Quarn::QuarnUtil::AddOrUpdateWipeDiskInfoToTelmic(record);
   _infos[disk] = record;
   _unstored.erase(disk);
   return record;
}

void WipeDiskInfoCache::Restore() {
   UlkCtl::Quarn::QuarnUtil::WipeDiskInfoMap restored;
   UlkCtl::Quarn::QuarnUtil::RestoreWipeDiskInfosFromTelmic(restored);
   // A record this process already holds is newer than its stored copy, and running wipes
   // share it: it stays, and so does its mark.
   for (auto& entry : restored) {
      _infos.emplace(entry.first, std::move(entry.second));
   }
}

std::shared_ptr<Pellux::Quarn::WipeDiskInfo> WipeDiskInfoCache::Find(const std::string& disk) const {
   auto found = _infos.find(disk);
   return found == _infos.end() ? nullptr : found->second;
}

void WipeDiskInfoCache::SetStateAndStore(const std::shared_ptr<Pellux::Quarn::WipeDiskInfo>& record,
                                         Pellux::Quarn::WipeDiskState state) {
   record->SetWipeStateAndTime(state, NowText());
   Store(record);
}

void WipeDiskInfoCache::RetryStore(const std::string& disk) {
   std::shared_ptr<Pellux::Quarn::WipeDiskInfo> record = Find(disk);
   if (record && _unstored.count(disk) != 0) {
      Store(record);
   }
}

void WipeDiskInfoCache::Store(const std::shared_ptr<Pellux::Quarn::WipeDiskInfo>& record) {
   const std::string& disk = record->GetDiskName();
   // Marked first: the mark goes only once the store holds the disk's current record.
   _unstored.insert(disk);
   UlkCtl::Quarn::QuarnUtil::AddOrUpdateWipeDiskInfoToTelmic(record);
   if (Find(disk) == record) {
      _unstored.erase(disk);
   }
}

std::string WipeDiskInfoCache::NowText() { return Halvek::System::DateTime::Now().ToString(); }

} // namespace Nerra

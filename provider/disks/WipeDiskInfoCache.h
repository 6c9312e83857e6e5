// The process's secure-wipe records by disk name. It has no lock of its own: every user holds
// the provider's lock around each access, records included.
#pragma once

#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkctl/WipeDiskInfo.h"

#include <memory>
#include <set>
#include <string>

namespace Nerra {

class WipeDiskInfoCache : public virtual Halvek::ObjectImpl {
public:
   static Halvek::Ref<WipeDiskInfoCache> GetInstance();

   // A new record of a wipe starting now, stored and then kept in place of an older one. When
   // the store fails the older record stays: a record never stored tells a restart nothing, so
   // it must tell this process nothing either.
   std::shared_ptr<Pellux::Quarn::WipeDiskInfo> AddOrUpdate(const std::string& disk);
   // Adds the stored records of the disks that have none in memory.
   void Restore();
   // Null when the disk has no record.
   std::shared_ptr<Pellux::Quarn::WipeDiskInfo> Find(const std::string& disk) const;
   // Changes a record's state and stores it, so that a restart reads the outcome. A failed
   // store throws and leaves the disk's record changed and marked as not stored.
   void SetStateAndStore(const std::shared_ptr<Pellux::Quarn::WipeDiskInfo>& record,
                         Pellux::Quarn::WipeDiskState state);
   // Stores the disk's record again when its last store failed; throws while the store fails.
   void RetryStore(const std::string& disk);
   // Local date and time as DateTime writes it.
   static std::string NowText();
   // For tests that run one after another in one process: no record in memory; the stored
   // ones stay for Restore.
   void ClearForTest() {
      _infos.clear();
      _unstored.clear();
   }

private:
   void Store(const std::shared_ptr<Pellux::Quarn::WipeDiskInfo>& record);

   UlkCtl::Quarn::QuarnUtil::WipeDiskInfoMap _infos;
   // Disks whose record in the map differs from the stored one.
   std::set<std::string> _unstored;
};

} // namespace Nerra

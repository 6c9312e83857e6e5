// The secure-wipe records in the host configuration store: one object per disk name.
#include <memory>

#include "sim/SimHost.h"
#include "telmic/TelmicStore.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkctl/WipeDiskInfo.h"

namespace UlkCtl {
namespace Quarn {

namespace {

// Type, group and owner are the same for all wipe records; the disk name completes the id. Writing
// and restoring share these constants, so changing one hides the records already stored under the
// old text.
const std::string kType = "quarn_wipe_disk";
const std::string kGroup = "storage";
const std::string kOwner = "quarn";
const std::string kState = "state";
const std::string kStartTime = "wipe_start_time";
const std::string kCompleteTime = "wipe_complete_time";

// Throws if a failure is planted for this operation, with the planted message or a default one.
// Both callers record their event first, so a failed call still shows in the journal.
void FailIfArmed(const std::string& operation) {
  const std::string name = "ulkctl." + operation;
  if (Sim::ConsumeFailure(name)) {
    throw Pellux::Lib::Quarn::QuarnCtlException(Sim::GetSetting(name + ".message", "injected failure"));
  }
}

std::shared_ptr<KivoTelmic::TelmicStore> OpenStore() {
  return KivoTelmic::Telmic::GetStore(KivoTelmic::sGlobalNamespace);
}

// The result of GetValue is not checked: a key for which it writes nothing comes back as empty
// text.
std::string ReadText(const KivoTelmic::ReadOnlyObject& object, const std::string& key) {
  std::string value;
  object.GetValue(key, value);
  return value;
}

}  // namespace

// The info must not be null, as it is used at once. The disk name is the part of the id that
// varies, so two records for one disk share an id.
void QuarnUtil::AddOrUpdateWipeDiskInfoToTelmic(const std::shared_ptr<Pellux::Quarn::WipeDiskInfo>& info) {
  Sim::Record("ulkctl.wipe", "AddOrUpdateWipeDiskInfoToTelmic " + info->GetDiskName() + " state=" +
                                 std::to_string(info->GetState()));
  FailIfArmed("AddOrUpdateWipeDiskInfoToTelmic");
  auto object = std::make_shared<KivoTelmic::TelmicObject>(
      KivoTelmic::TelmicObjectId(kType, kGroup, kOwner, info->GetDiskName()));
  // The state is stored as its number, for example 2 for WIPE_DISK_FAILURE, so the enum values
  // must stay fixed for stored records to keep their meaning.
  object->SetValue(kState, static_cast<int64_t>(info->GetState()));
  object->SetValue(kStartTime, info->GetWipeStartTime());
  object->SetValue(kCompleteTime, info->GetWipeCompleteTime());
  OpenStore()->SetObject(object, 0);
}

// Merges into the caller's map: a disk found in the store gets a new object, and entries for other
// disks stay.
void QuarnUtil::RestoreWipeDiskInfosFromTelmic(WipeDiskInfoMap& infos) {
  Sim::Record("ulkctl.wipe", "RestoreWipeDiskInfosFromTelmic");
  FailIfArmed("RestoreWipeDiskInfosFromTelmic");
  // The id is built without a disk name, so the listing is not tied to one disk.
  auto filter = std::make_shared<KivoTelmic::FilterSpecObject>(KivoTelmic::TelmicObjectId(kType, kGroup, kOwner));
  for (const auto& object : OpenStore()->ListObjects(filter)) {
    // Starts at 0, which is WIPE_DISK_WIPING, so a record whose state is not filled in counts as
    // still being wiped.
    int64_t state = 0;
    object->GetValue(kState, state);
    const std::string& name = object->GetId().GetInstance();
    infos[name] = std::make_shared<Pellux::Quarn::WipeDiskInfo>(name, static_cast<Pellux::Quarn::WipeDiskState>(state),
                                                                ReadText(*object, kStartTime),
                                                                ReadText(*object, kCompleteTime));
  }
}

}  // namespace Quarn
}  // namespace UlkCtl

// Secure wipe: the precheck, the start of the sanitizes and the 30 s poll that reports them.
#include "QuarnSystemUlkProvider.h"

#include "CurrentExceptionText.h"
#include "KeyAnyValue.h"
#include "OnScopeExit.h"
#include "PyFaultConversion.h"
#include "PyQuarnCommonUtil.h"
#include "WipeDiskInfoCache.h"
#include "ulkctl/DiskLunApi.h"
#include "ulkctl/PelluxException.h"

#include <set>
#include <typeinfo>

namespace Nerra {

namespace {

using UlkCtl::Storage::DiskLunApi;

constexpr std::int64_t kWipeMonitorPeriodUs = 30000000;

const CtlDiskInfo* FindQueried(const std::vector<CtlDiskInfo>& disks, const std::string& name) {
   for (const CtlDiskInfo& disk : disks) {
      if (disk.name == name) {
         return &disk;
      }
   }
   return nullptr;
}

// "h0, h1": the disks of a wipe, for its log lines.
std::string DiskNamesText(const WipeDiskTask& wipe) {
   std::string text;
   for (const auto& record : wipe.records) {
      text += (text.empty() ? "" : ", ") + record->GetDiskName();
   }
   return text;
}

// The exception being handled as a runtime fault with the text Python is given for it.
Halvek::Ref<Brask::MethodFault> CurrentExceptionFault() {
   try {
      throw;
   } catch (const Halvek::Exception& e) {
      return MakeRuntimeFault(e);
   } catch (const std::exception& e) {
      return MakeRuntimeFault(FormatExceptionFault(typeid(e).name(), e.what()));
   } catch (...) {
      return MakeRuntimeFault(std::string("unknown native exception"));
   }
}

const std::vector<std::string>& NamesOf(Brask::Array<std::string>* names) {
   static const std::vector<std::string>* none = new std::vector<std::string>();
   return names == nullptr ? *none : names->GetValues();
}

} // namespace

void QuarnSystemUlkProvider::MakeWipeDiskMessage(Halvek::Ref<Brask::LocalizableMessage>& message,
                                                 const std::string& disk, const std::string& key) {
   message = new Brask::LocalizableMessage();
   message->key = key;
   message->GetArg()->Append(MakeKeyAnyValue("disk", new Brask::Primitive<std::string>(disk)).GetPtr());
}

void QuarnSystemUlkProvider::ThrowWipeDiskFault(const std::string& disk, const std::string& key) {
   _logger->Log(3, "%1 diskName %2 key %3", "ThrowWipeDiskFault", disk, key);
   Halvek::Ref<Brask::LocalizableMessage> message;
   MakeWipeDiskMessage(message, disk, key);
   Halvek::Ref<Ostra::Fault::QuarnFault> fault = new Ostra::Fault::QuarnFault();
   fault->GetFaultMessage()->Append(message.GetPtr());
   throw Ostra::Fault::QuarnFault::Exception(fault.GetPtr());
}

void QuarnSystemUlkProvider::WipeDiskPrecheck(Brask::Array<std::string>* names) {
   if (NamesOf(names).empty()) {
      return;
   }
   std::vector<CtlDiskInfo> disks;
   _plugin->QueryDisks(NamesOf(names), disks, false);
   std::set<std::string> checked;
   for (const std::string& name : NamesOf(names)) {
      // A disk named again would get its second sanitize while its first runs.
      if (!checked.insert(name).second) {
         ThrowWipeDiskFault(name, "corvane.quarn.securewipe.precheck.wiping");
      }
      const CtlDiskInfo* disk = FindQueried(disks, name);
      if (disk == nullptr) {
         ThrowWipeDiskFault(name, "corvane.quarn.securewipe.precheck.notFound");
      }
      if (disk->state == 0) {
         ThrowWipeDiskFault(name, "corvane.quarn.securewipe.precheck.inUseByQuarn");
      }
      if (disk->state == 2) {
         ThrowWipeDiskFault(name, "corvane.quarn.securewipe.precheck.ineligibleForQuarn");
      }
      Pellux::Storage::Lun::LunSanitizeSupport support = 0;
      if (DiskLunApi::GetSanitizeSupport(name, support) != 5) {
         ThrowWipeDiskFault(name, "corvane.quarn.securewipe.precheck.internalError");
      }
      if (support == 2) {
         ThrowWipeDiskFault(name, "corvane.quarn.securewipe.precheck.notSupportSanitize");
      }
      Pellux::Storage::Lun::LunSanitizeProgress progress;
      if (DiskLunApi::GetSanitizeProgress(name, progress) == 2) {
         ThrowWipeDiskFault(name, "corvane.quarn.securewipe.precheck.wiping");
      }
   }
}

void QuarnSystemUlkProvider::IssueWipeDisk(Brask::Array<std::string>* names, Task task) {
   try {
      Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
      WipeDiskPrecheck(names);
      for (const std::string& name : NamesOf(names)) {
         // Sanitizes already started on earlier disks keep running.
         if (DiskLunApi::IssueSanitizeRequest(name) != 5) {
            ThrowWipeDiskFault(name, "corvane.quarn.securewipe.sanitizeFail");
         }
      }
      Halvek::Ref<WipeDiskTask> wipeTask = new WipeDiskTask(task, NamesOf(names).size());
      Halvek::Ref<WipeDiskInfoCache> cache = WipeDiskInfoCache::GetInstance();
      for (const std::string& name : NamesOf(names)) {
         wipeTask->records.push_back(cache->AddOrUpdate(name));
      }
      _wipeTasks[task ? task->GetTaskMoId() : std::string()] = wipeTask;
      if (!_wipeMonitorTimer) {
         ArmWipeMonitorTimerLocked();
      }
   } catch (const Brask::MethodFault::Exception& e) {
      if (task) {
         task->SetError(e.GetFault());
         task->UpdateProgress(100);
      }
      throw;
   } catch (...) {
      // Whatever failed, no poll will ever end this task: it ends here, with what failed.
      _logger->Log(3, "Exception happened while running WipeDisk: %1", DescribeCurrentException());
      if (task) {
         task->SetError(CurrentExceptionFault().GetPtr());
         task->UpdateProgress(100);
      }
      throw;
   }
}

void QuarnSystemUlkProvider::ArmWipeMonitorTimerLocked() {
   Halvek::Ref<QuarnSystemUlkProvider> self(this);
   Quarn::PyQuarnCommonUtil::ScheduleTimerWrapper([self] { self->MonitorWipeDiskTask(); }, kWipeMonitorPeriodUs,
                                                  _wipeMonitorTimer);
}

void QuarnSystemUlkProvider::MonitorWipeDiskTask() {
   Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
   std::vector<std::string> finished;
   // However the checks end, the ended wipes go and the poll is re-armed or released: a fired
   // timer left in place would never poll again, and no later wipe would arm one.
   OnScopeExit rearm([this, &finished] {
      for (const std::string& id : finished) {
         _wipeTasks.erase(id);
      }
      _wipeMonitorTimer = nullptr;
      if (_wipeTasks.empty()) {
         return;
      }
      try {
         ArmWipeMonitorTimerLocked();
      } catch (...) {
         _logger->Log(3, "Failed to arm the wipe monitor: %1", DescribeCurrentException());
      }
   });
   for (const auto& entry : _wipeTasks) {
      // Each wipe on its own: one that cannot be checked now is checked again at the next poll,
      // and holds up none of the others, whatever it throws.
      try {
         if (CheckWipeDiskTask(entry.second.GetPtr(), _logger.GetPtr())) {
            finished.push_back(entry.first);
         }
      } catch (...) {
         _logger->Log(3, "Failed to check wipe task %1 of disks %2: %3", entry.first, DiskNamesText(*entry.second),
                      DescribeCurrentException());
      }
   }
}

bool QuarnSystemUlkProvider::CheckWipeDiskTask(WipeDiskTask* wipe, Halvek::Service::Logger* logger) {
   Halvek::Ref<WipeDiskInfoCache> cache = WipeDiskInfoCache::GetInstance();
   std::vector<std::string> names;
   std::uint32_t finished = 0;
   for (std::size_t i = 0; i < wipe->records.size(); ++i) {
      const std::shared_ptr<Pellux::Quarn::WipeDiskInfo>& record = wipe->records[i];
      names.push_back(record->GetDiskName());
      if (record->GetState() == Pellux::Quarn::WIPE_DISK_WIPING) {
         Pellux::Storage::Lun::LunSanitizeProgress progress;
         const std::int32_t status = DiskLunApi::GetSanitizeProgress(record->GetDiskName(), progress);
         if (status == 2) {
            wipe->progress.UpdateWholeProgress(i, progress.percentComplete);
         } else if (status == 5) {
            cache->SetStateAndStore(record, Pellux::Quarn::WIPE_DISK_SUCCESS);
         } else if (status >= 3 && status <= 7) {
            if (status == 3 || status == 7) {
               logger->Log(3, "GetSanitizeProgress %1 returns unexpected status %2", record->GetDiskName(),
                           DiskLunApi::LunSanitizeReturnStatusToString(status));
            }
            cache->SetStateAndStore(record, Pellux::Quarn::WIPE_DISK_FAILURE);
         }
      } else {
         // An end whose store failed is stored before the task reports it, so that a restart
         // reads the outcome the task gave.
         cache->RetryStore(record->GetDiskName());
      }
      // A record that another path ended counts too, so that every task is completed.
      if (record->GetState() != Pellux::Quarn::WIPE_DISK_WIPING) {
         wipe->progress.UpdateWholeProgress(i, 100);
         wipe->failed = wipe->failed || record->GetState() == Pellux::Quarn::WIPE_DISK_FAILURE;
         ++finished;
      }
   }
   wipe->finishedCount = finished;
   if (!wipe->task) {
      return finished >= wipe->records.size();
   }
   if (finished < wipe->records.size()) {
      wipe->task->UpdateProgress(wipe->progress.GetPercentage());
      return false;
   }
   wipe->task->UpdateProgress(100);
   if (!wipe->failed) {
      Halvek::Ref<Brask::Array<std::string>> result = new Brask::Array<std::string>(names);
      wipe->task->SetSuccess(result.GetPtr());
      return true;
   }
   Halvek::Ref<Ostra::Fault::QuarnFault> fault = new Ostra::Fault::QuarnFault();
   for (const auto& record : wipe->records) {
      Halvek::Ref<Brask::LocalizableMessage> message;
      MakeWipeDiskMessage(message, record->GetDiskName(),
                          record->GetState() == Pellux::Quarn::WIPE_DISK_FAILURE
                             ? "corvane.quarn.securewipe.sanitizeFail"
                             : "corvane.quarn.securewipe.sanitizeSuccess");
      fault->GetFaultMessage()->Append(message.GetPtr());
   }
   wipe->task->SetError(fault.GetPtr());
   return true;
}

} // namespace Nerra

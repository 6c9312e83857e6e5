/*
 * Creates the process's storage-system provider, connects it to the kernel-control plug-in, starts
 * it and carries task progress back to the host's tasks. The factory constructs the provider,
 * which hands static callbacks to the plug-in, and then stores it in a mutex-guarded slot;
 * starting it is a separate step that can run as a work item. Progress callbacks receive a task
 * only as serialized text, so they rebuild a task from it on the calling thread and report on the
 * pool.
 */
#include "QuarnSystemUlkProvider.h"

#include "WipeDiskInfoCache.h"

#include "PyQuarnCommonUtil.h"
#include "QuarnLibManager.h"
#include "SubscrMgr.h"
#include "garvo/Panic.h"
#include "halvek/Clock.h"
#include "halvek/SystemFactory.h"
#include "ostra/Versions.h"
#include "brask/Soap.h"
#include "pynarwen/OpTracer.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnUtil.h"

#include <mutex>

namespace Nerra {

QuarnSystemProvider::~QuarnSystemProvider() = default;

namespace {

std::mutex gInstanceLock;

// The process's provider. Kept past static destruction: the provider may still be running
// work items and callbacks while the process ends.
Halvek::Ref<QuarnSystemUlkProvider>& InstanceSlot() {
   static auto* slot = new Halvek::Ref<QuarnSystemUlkProvider>();
   return *slot;
}

} // namespace

// The reference is copied while the mutex is held, so a concurrent SetInstance cannot drop the
// provider between the read and the count. It is null until the factory has stored a provider, and
// callers must check for that.
Halvek::Ref<QuarnSystemUlkProvider> QuarnSystemUlkProvider::GetInstance() {
   std::lock_guard<std::mutex> guard(gInstanceLock);
   return InstanceSlot();
}

void QuarnSystemUlkProvider::SetInstance(QuarnSystemUlkProvider* provider) {
   std::lock_guard<std::mutex> guard(gInstanceLock);
   InstanceSlot() = provider;
}

void CreateQuarnSystemUlkProvider(Halvek::Service::Logger* parentLogger, int accessUpdatePeriod, bool daemonMode,
                                  Halvek::Ref<QuarnSystemUlkProvider>& provider) {
   Halvek::Ref<Halvek::Service::Logger> logger =
      Halvek::Service::Logger::CreateLogger(parentLogger, "QuarnSystemProvider");
   if (parentLogger->GetLevel() >= 5) {
      parentLogger->Log(5, "CreateQuarnSystemUlkProvider instantiating ulkos provider");
   }
   QuarnCapacity::SetLogger(parentLogger);
   Halvek::Ref<QuarnSystemUlkProvider> made = new QuarnSystemUlkProvider(logger.GetPtr(), accessUpdatePeriod, daemonMode);
   // The constructor has already installed the callbacks, so one that arrives before this line
   // finds no instance.
   QuarnSystemUlkProvider::SetInstance(made.GetPtr());
   provider = made;
}

QuarnSystemUlkProvider::QuarnSystemUlkProvider(Halvek::Service::Logger* logger, int accessUpdatePeriod,
                                               bool daemonMode)
   : QuarnSystemProvider(logger), _accessUpdatePeriod(accessUpdatePeriod), _daemonMode(daemonMode) {
   NotificationLock();
   // The mutexes are made before the plug-in manager below, because from then on library threads
   // may call in.
   _accessGenLock = Halvek::System::GetSystemFactory()->CreateMutex();
   _changedObjectsLock = Halvek::System::GetSystemFactory()->CreateMutex();
   _objectSetLock = Halvek::System::GetSystemFactory()->CreateMutex();
   _claimQueueLock = Halvek::System::GetSystemFactory()->CreateMutex();
   _updateLock = Halvek::System::GetSystemFactory()->CreateMutex();
   _diskDecomTimerLock = Halvek::System::GetSystemFactory()->CreateMutex();
   _diskDecomAbortLock = Halvek::System::GetSystemFactory()->CreateMutex();
   _exitMutex = Halvek::System::GetSystemFactory()->CreateMutex();
   _exitCondition = Halvek::System::GetSystemFactory()->CreateCondition();
   _plugin = UlkCtl::Quarn::QuarnPluginImpl::GetQuarnInfo();
   // These are plain static functions with no context argument; they are set before the plug-in is
   // handed to the manager.
   _plugin->diskOpProgFun = &QuarnSystemUlkProvider::DiskOpProgressCallback;
   _plugin->taskProgFun = &QuarnSystemUlkProvider::UpdateTaskProgressWithRef;
   _plugin->syncConfigurationCallback = &QuarnSystemUlkProvider::SyncConfigurationCallback;
   if (!Quarnsvc::CreateQuarnPluginMgr(&_plugin)) {
      _logger->Log(3, "Failed to initialize QUARN plugin");
      NOT_REACHED();
   }
}

QuarnSystemUlkProvider::~QuarnSystemUlkProvider() {
   // An exception leaving a destructor would terminate the process, so both handlers only log. The
   // virtual call resolves to this class's version here, never to an override in a derived class.
   try {
      NORVEXUnsubscribeEntries();
   } catch (const Halvek::Throwable& e) {
      // The process is ending; the directory drops the subscriptions with it.
      _logger->Log(3, "Failed to unsubscribe: %1", e.GetMessage());
   } catch (...) {
      _logger->Log(3, "Failed to unsubscribe: %1", "unknown exception");
   }
   _logger->Log(4, "QuarnSystemUlkProvider destructed");
}

// Refreshes and claims under the provider's lock, then starts notifications with the lock
// released. A kernel-control exception is logged and rethrown as a system error, so a failed start
// does not reach StartMoskNotification; other exceptions pass through unchanged.
void QuarnSystemUlkProvider::Init() {
   PyNarwen::OpTracer trace(_logger.GetPtr(), "InitQuarnSystemUlkProvider", -1, false, false);
   SubscrMgr::SetAccessUpdateCallback(&QuarnSystemUlkProvider::NORVEXAccessUpdate, this);
   {
      Halvek::System::AutoLock<QuarnSystemUlkProvider> lock(*this);
      try {
         RefreshQuarnUlknics();
         if (IsQuarnEnabled()) {
            Quarnsvc::ClaimUnmountedDGReq request;
            request.doWait = 2;
            // This only queues the request; the claim itself runs later from a timer, so it does
            // not happen inside this locked section.
            ClaimUnmountedDiskGroup(request);
         }
         UlkCtl::Quarn::QuarnUtil::ResetMatchInUseDiskOption();
         RefreshInternalLocked();
         if (UlkCtl::Quarn::QuarnUtil::IsQuarnSecureDiskWipeEnabled()) {
            WipeDiskInfoCache::GetInstance()->Restore();
         }
      } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
         _logger->Log(3, "Failed to initialize QuarnSystemUlkProvider: %1", e.GetMessage());
         Brask::ThrowSystemError(e.GetMessage().c_str());
      }
   }
   StartMoskNotification();
}

void ScheduleProviderInit(const Halvek::Ref<QuarnSystemUlkProvider>& provider) {
   // The work item owns this reference, so the provider stays alive until Init ends even if the
   // caller drops its own.
   Halvek::Ref<QuarnSystemUlkProvider> held = provider;
   Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper([held] {
      // Nothing may leave the work item: a failed start is reported here and the provider
      // keeps answering calls.
      try {
         held->Init();
      } catch (const Halvek::Exception& e) {
         Halvek::Service::Logger::sDefaultLogger->Log(3, "InitQuarnSystemUlkProvider failed: %1", e.GetMessage());
      } catch (const std::exception& e) {
         Halvek::Service::Logger::sDefaultLogger->Log(3, "InitQuarnSystemUlkProvider failed: %1", e.what());
      } catch (...) {
         Halvek::Service::Logger::sDefaultLogger->Log(3, "InitQuarnSystemUlkProvider failed: unknown exception");
      }
   });
}

std::string QuarnSystemUlkProvider::TaskReferenceText(const Task& task) {
   if (!task) {
      return std::string();
   }
   // Index 2 exists only with at least three names; with a count of 2 a null version is passed
   // instead.
   const char* version = Ostra::triskNsPublicVersions.count > 2 ? Ostra::triskNsPublicVersions.names[2] : nullptr;
   return Brask::SerializeObjectToSoap(task->GetMoRef(), version);
}

// Reverses TaskReferenceText. When the text yields no object, `ref` is left as it was, so a caller
// that tests it afterwards must pass it in empty.
void QuarnSystemUlkProvider::DeserializeTaskMoRef(const std::string& text, Halvek::Ref<Brask::MoRef>& ref) {
   Halvek::Ref<Brask::Any> object = Brask::DeserializeSoapToObject(text, Brask::gDefaultDeserializationOptions);
   if (!object) {
      return;
   }
   Brask::MoRef* moRef = dynamic_cast<Brask::MoRef*>(object.GetPtr());
   if (moRef == nullptr) {
      NOT_REACHED();
   }
   ref = moRef;
}

int QuarnSystemUlkProvider::ComputeProgressPercent(int total, int index, int part) {
   // The library never passes a total of 0; take it as one step rather than divide by it.
   if (total <= 0) {
      total = 1;
   }
   // A part of 0 counts as 1, which shows only for a single step: total 1, index 0, part 0 gives 1
   // percent, while 1 / 4 is still 0.
   const int p = part == 0 ? 1 : part;
   // With total 4, index 2 and part 50 this is 2 * 25 + 50 / 4 = 62. Both divisions truncate:
   // total 3, index 2, part 100 gives 66 + 33 = 99. The product is widened so that a large index
   // cannot overflow an int.
   const long long percent = static_cast<long long>(index) * (100 / total) + p / total;
   return percent > 99 ? 99 : static_cast<int>(percent);
}

namespace {

using Task = QuarnSystemUlkProvider::Task;

// Runs `work` on the pool for the task the serialized reference names; an unreadable one runs nothing.
void ScheduleForTaskReference(const std::string& taskRef, const Halvek::Functor<void, Task>& work) {
   try {
      Halvek::Ref<Brask::MoRef> ref;
      QuarnSystemUlkProvider::DeserializeTaskMoRef(taskRef, ref);
      if (!ref) {
         return;
      }
      // This is a new task object built from the reference's id, not the one that was serialized.
      Task task = new Quarn::PyQuarnMOProviderUtil::QuarnAsyncTask(ref->GetId());
      // The task and the work are captured by value, since the caller's text and functor may be
      // gone when the pool runs this.
      Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper([task, work] { work(task); });
   } catch (const Brask::MethodFault::Exception&) {
      // A reference that cannot be read reports nothing.
   }
}

} // namespace

void QuarnSystemUlkProvider::DiskOpProgressCallback(const std::string& taskRef, int total, int index, int part) {
   ScheduleForTaskReference(taskRef,
                            [total, index, part](Task task) { UpdateDiskOpProgress(task, total, index, part); });
}

// The percentage is passed on as given; ComputeProgressPercent is not applied to it.
void QuarnSystemUlkProvider::UpdateTaskProgressWithRef(const std::string& taskRef, std::uint64_t startTime, int percent) {
   ScheduleForTaskReference(taskRef,
                            [startTime, percent](Task task) { UpdateTaskProgressWithEta(task, startTime, percent); });
}

void QuarnSystemUlkProvider::UpdateDiskOpProgress(Task task, int total, int index, int part) {
   task->UpdateProgress(ComputeProgressPercent(total, index, part));
}

void QuarnSystemUlkProvider::UpdateTaskProgressWithEta(Task task, std::uint64_t startTime, int percent) {
   // Progress is reported first and needs no provider; the instance below serves only to log the
   // estimate.
   task->UpdateProgress(percent);
   Halvek::Ref<QuarnSystemUlkProvider> provider = GetInstance();
   if (!provider || !provider->_logger->IsEnabled(5)) {
      return;
   }
   // Microseconds become seconds, the unit in which `startTime` is subtracted.
   const std::int64_t now = Halvek::System::GetWallTimeUs() / 1000000;
   // Elapsed time is scaled by the share left over the share done. After 600 s at 40 percent: 600
   // * 60 = 36000, divided by 41 gives 878 s, logged as 14 minutes 38 seconds. The added 1 lets 0
   // percent divide.
   const std::int64_t product = (now - static_cast<std::int64_t>(startTime)) * (100 - percent);
   // A percentage of -1 would divide by zero: nothing is known of the rest then.
   const std::uint64_t remaining =
      percent + 1 == 0 ? 0 : static_cast<std::uint64_t>(product) / static_cast<std::uint64_t>(percent + 1);
   provider->_logger->Log(5, "Quarn task progress: %1%, Time Remaining: %2 days %3 hours %4 minutes %5 seconds",
                          percent, remaining / 86400, (remaining % 86400) / 3600, (remaining % 3600) / 60,
                          remaining % 60);
}

void QuarnSystemUlkProvider::ScheduleTaskProgressUpdate(Task task, int total, int index, int part) {
   // Holding a reference keeps the provider alive until the pool has made the virtual call on it.
   Halvek::Ref<QuarnSystemUlkProvider> self(this);
   Quarn::PyQuarnCommonUtil::ScheduleWorkItemWrapper(
      [self, task, total, index, part] { self->UpdateTaskProgress(task, total, index, part); });
}

void QuarnSystemUlkProvider::UpdateTaskProgress(Task task, int total, int index, int part) {
   task->UpdateProgress(ComputeProgressPercent(total, index, part));
}

} // namespace Nerra

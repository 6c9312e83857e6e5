// The handle of one host-daemon task, known by its managed-object id: the storage operations
// report progress, description and outcome through it, the task monitor polls it.
#pragma once

#include "brask/Brask.h"
#include "halvek/LockableObject.h"
#include "halvek/Ref.h"
#include "ostra/host-storage.h"
#include "ostra/tasks.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

class QuarnAsyncTask : public Halvek::System::LockableObjectImpl {
public:
   // Task states as the host daemon defines them.
   enum State { kQueued = 0, kRunning = 1, kSuccess = 2, kError = 3 };

   // Does not contact the daemon; reference and stub are made on first use.
   explicit QuarnAsyncTask(const std::string& taskMoId);
   ~QuarnAsyncTask() override;

   const std::string& GetTaskMoId() const noexcept { return taskMoId; }
   Brask::MoRef* GetMoRef();
   // Throws when the connection or the stub cannot be made.
   Ostra::TaskStub* GetStub();

   // The reports are queued to the daemon and return at once; what the daemon answers is not
   // seen. Only making the stub throws (connection failure, type mismatch).
   void UpdateProgress(int percent);
   void UpdateDescription(Brask::LocalizableMessage* description);
   void SetState(int state, Brask::Any* result, Brask::MethodFault* fault);
   void SetResult(Brask::Any* result, Brask::MethodFault* fault);
   void SetSuccess(Brask::Any* result);
   void SetError(Brask::MethodFault* fault);
   // At exit, for work that may outlive the host-daemon connection: the task ends in error with
   // `fault` unless it already reported its end, and every later report is dropped, so that the
   // task is reported exactly once.
   void EndReportsWithError(Brask::MethodFault* fault);

   // With `suppress`, a platform exception is logged and swallowed, leaving `info` as it was.
   void GetInfo(Halvek::Ref<Ostra::TaskInfo>& info, bool suppress);
   // True when the task succeeded or failed, or when its info cannot be read.
   bool IsCompleted();
   void StartHook() {}

   static std::int32_t GetRunningTaskCount() noexcept;

private:
   // Whether a report may still be sent. The caller holds `_reportMutex`.
   bool MayReportLocked();
   // An end sent marks `_endReported`; one whose send throws does not.
   void SendStateLocked(int state, Brask::Any* result, Brask::MethodFault* fault);

   const std::string taskMoId;
   std::mutex _reportMutex;
   bool _endReported = false;
   bool _reportsEnded = false;
   Halvek::Ref<Brask::MoRef> _moRef;
   Halvek::Ref<Ostra::TaskStub> _stub;
};

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

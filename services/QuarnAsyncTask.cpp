/*
 * Reports the progress, description and outcome of one daemon task and reads its info back.
 * Reference and stub are created on demand and published without a lock, so threads share one of
 * each. Reports go through _reportMutex and a gate that EndReportsWithError closes for good at
 * exit, after sending a final error if no end was sent before. Reading the info takes no lock and
 * is not affected by the gate.
 */
#include "QuarnAsyncTask.h"

#include "MoskConnection.h"
#include "RefSlot.h"
#include "TaskStubCalls.h"

#include "halvek/Logger.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

// Counts the live handle objects, through constructor and destructor, whatever state their tasks
// are in.
std::atomic<std::int32_t> runningTaskCount{0};

Halvek::Service::Logger* Log() { return Halvek::Service::Logger::sDefaultLogger; }

using RefSlot::PublishOnce;

// The reports start their call and drop its scheduled item at once: whether the daemon took
// them is never learned, and a refused one must not end the caller's work.
struct Unanswered {
   Brask::InvokeCompletion done;  // empty
   Halvek::Ref<Halvek::System::ScheduledItem> item;
};

// The result an error report carries.
Halvek::Ref<Brask::Any> EmptyResult() { return new Brask::Primitive<std::string>(std::string()); }

} // namespace

QuarnAsyncTask::QuarnAsyncTask(const std::string& id) : taskMoId(id) { runningTaskCount.fetch_add(1); }

QuarnAsyncTask::~QuarnAsyncTask() { runningTaskCount.fetch_sub(1); }

std::int32_t QuarnAsyncTask::GetRunningTaskCount() noexcept { return runningTaskCount.load(); }

Brask::MoRef* QuarnAsyncTask::GetMoRef() {
   if (Brask::MoRef* ref = RefSlot::Load(_moRef)) {
      return ref;
   }
   Halvek::Ref<Brask::MoRef> fresh = new Brask::MoRef(Brask::GetMoType<Ostra::Task>()->GetName(), taskMoId);
   // Two threads may both get here; PublishOnce keeps the first reference and hands it to both, so
   // the returned pointer is valid as long as this handle lives.
   return PublishOnce(_moRef, fresh);
}

Ostra::TaskStub* QuarnAsyncTask::GetStub() {
   if (Ostra::TaskStub* stub = RefSlot::Load(_stub)) {
      return stub;
   }
   QuarnMgmt::MoskConnection* connection = QuarnMgmt::MoskConnection::GetInstance();
   // Nothing is stored when making the stub throws, so the next call tries again.
   return PublishOnce(_stub, connection->MakeStub<Ostra::TaskStub>(Brask::GetMoType<Ostra::Task>(), taskMoId));
}

bool QuarnAsyncTask::MayReportLocked() {
   // Only _reportsEnded closes the gate; _endReported just tells EndReportsWithError that no final
   // error is needed.
   if (_reportsEnded) {
      Log()->Log(Halvek::Service::kLogVerbose, "Task %1 was ended as the service stops; report dropped", taskMoId);
      return false;
   }
   return true;
}

void QuarnAsyncTask::UpdateProgress(int percent) {
   // Held through the send, so a report is either started before EndReportsWithError closes the
   // gate or dropped after it.
   std::lock_guard<std::mutex> lock(_reportMutex);
   if (!MayReportLocked()) {
      return;
   }
   Log()->Log(Halvek::Service::kLogVerbose, "Set task %1 progress to %2", taskMoId, percent);
   Unanswered call;
   GetStub()->StartUpdateProgress(percent, call.done, call.item);
}

void QuarnAsyncTask::UpdateDescription(Brask::LocalizableMessage* description) {
   std::lock_guard<std::mutex> lock(_reportMutex);
   if (!MayReportLocked()) {
      return;
   }
   Log()->Log(Halvek::Service::kLogVerbose, "Set task %1 desc to %2", taskMoId, Brask::ToString(description));
   Unanswered call;
   GetStub()->StartSetTaskDescription(description, call.done, call.item);
}

void QuarnAsyncTask::SetState(int state, Brask::Any* result, Brask::MethodFault* fault) {
   std::lock_guard<std::mutex> lock(_reportMutex);
   if (MayReportLocked()) {
      SendStateLocked(state, result, fault);
   }
}

void QuarnAsyncTask::SendStateLocked(int state, Brask::Any* result, Brask::MethodFault* fault) {
   Log()->Log(Halvek::Service::kLogVerbose, "Set task %1 state to %2", taskMoId, state);
   Unanswered call;
   GetStub()->StartSetTaskState(state, result, fault, call.done, call.item);
   // Only once it was sent: an end whose send threw is still the exit's to report.
   if (state == kSuccess || state == kError) {
      _endReported = true;
   }
}

void QuarnAsyncTask::SetResult(Brask::Any* result, Brask::MethodFault* fault) {
   // A fault alone decides the outcome; the result is sent along in both cases.
   SetState(fault != nullptr ? kError : kSuccess, result, fault);
}

void QuarnAsyncTask::SetSuccess(Brask::Any* result) { SetState(kSuccess, result, nullptr); }

void QuarnAsyncTask::SetError(Brask::MethodFault* fault) { SetState(kError, EmptyResult().GetPtr(), fault); }

void QuarnAsyncTask::EndReportsWithError(Brask::MethodFault* fault) {
   std::lock_guard<std::mutex> lock(_reportMutex);
   // Read before _reportsEnded is set: taken afterwards it would be true in every case and the
   // error would not be sent. A second call finds _reportsEnded set and sends nothing.
   const bool endReported = _endReported || _reportsEnded;
   _reportsEnded = true;
   if (!endReported) {
      // SetState would not do here: it locks the mutex this thread already holds, and the gate is
      // closed by now.
      SendStateLocked(kError, EmptyResult().GetPtr(), fault);
   }
}

void QuarnAsyncTask::GetInfo(Halvek::Ref<Ostra::TaskInfo>& info, bool suppress) {
   try {
      Halvek::Ref<Brask::Any> value = CallTaskStub(GetStub(), "info", {});
      info = Brask::Narrow<Ostra::TaskInfo>(value.GetPtr());
   } catch (const Halvek::Exception& e) {
      // Suppression covers Halvek exceptions; other types pass this handler and reach the caller.
      if (!suppress) {
         throw;
      }
      Log()->Log(Halvek::Service::kLogWarning, "[%1] Suppress exception for GetInfo: %2", "GetInfo", e);
   }
}

bool QuarnAsyncTask::IsCompleted() {
   Halvek::Ref<Ostra::TaskInfo> info;
   GetInfo(info, true);
   // An unreadable task counts as completed, so that a caller polling for the end does not wait
   // for ever on it.
   if (!info) {
      Log()->Log(Halvek::Service::kLogWarning,
                 "QuarnAsyncTask::IsCompleted failed to retrieve TaskInfo for %1, assuming completed", taskMoId);
      return true;
   }
   return info->state == kSuccess || info->state == kError;
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

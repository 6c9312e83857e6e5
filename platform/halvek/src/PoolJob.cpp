#include "PoolJob.h"

#include "halvek/Exception.h"
#include "halvek/Logger.h"

#include <exception>
#include <typeinfo>

namespace Halvek {
namespace System {

namespace {

// Puts the poster's context in place for one job and the thread's own back afterwards.
class ContextSwap {
public:
   explicit ContextSwap(const Service::LogContextValues& context) : _saved(Service::CaptureLogContext()) {
      Service::ReplaceLogContext(context);
   }
   ~ContextSwap() { Service::ReplaceLogContext(_saved); }

private:
   Service::LogContextValues _saved;
};

} // namespace

bool RunPoolJob(PoolJob& job, EscapedException& escaped) {
   ContextSwap swap(job.context);
   try {
      job.work();
      return true;
   } catch (const Exception& e) {
      escaped.typeName = DemangleTypeName(e.GetTypeName());
      escaped.message = e.GetMessage();
   } catch (const std::exception& e) {
      escaped.typeName = DemangleTypeName(typeid(e).name());
      escaped.message = e.what();
   } catch (...) {
      // What has no C++ exception object is the unwinding of a thread being ended (pthread_exit):
      // it may not be stopped.
      if (!std::current_exception()) {
         throw;
      }
      escaped.typeName = "unknown";
   }
   escaped.opId = Service::GetOpId();
   Service::Logger::sDefaultLogger->Log(Service::kLogError, "Unhandled exception in work item: %1: %2",
                                        escaped.typeName, escaped.message);
   return false;
}

void LogWorkDroppedAfterShutdown() {
   // Logging takes no pool lock, so a pool may log under its own.
   Service::Logger::sDefaultLogger->LogText(Service::kLogWarning, "Thread pool is shut down; work item dropped");
}

bool TimerItem::Cancel() {
   int expected = kArmed;
   if (!_state.compare_exchange_strong(expected, kCancelled)) {
      return false;
   }
   _work = nullptr;  // what the function holds goes now, not at the due time
   return true;
}

void TimerItem::RunIfArmed() {
   int expected = kArmed;
   if (!_state.compare_exchange_strong(expected, kRunning)) {
      return;
   }
   Functor<void, ScheduledItem*> work = std::move(_work);
   _work = nullptr;
   work(this);
}

} // namespace System
} // namespace Halvek

/*
 * Posts work to the application's thread pool, directly, by timer or through a limited queue, and
 * carries the poster's operation id along. The work is wrapped in a closure on the posting thread,
 * and the closure puts the id in place around the call on the pool thread. The pool is looked up
 * at each posting, so posting throws while the application has none.
 */
#include "PyQuarnCommonUtil.h"

#include "halvek/Application.h"
#include "halvek/Exception.h"
#include "pynarwen/OpIdOnStack.h"

#include <string>
#include <utility>

namespace Quarn {
namespace PyQuarnCommonUtil {

namespace {

// The posted closure: the poster's operation id and function, copied at posting time.
class OpIdClosure {
public:
   OpIdClosure(std::string opId, Halvek::Functor<void> work) : _opId(std::move(opId)), _work(std::move(work)) {}

   void operator()() const {
      // A named local, so that the scope lasts until the work returns or throws; an unnamed
      // temporary would be gone before the call.
      PyNarwen::OpIdOnStack scope("", _opId);
      _work();  // an empty function raises std::bad_function_call here
   }

private:
   std::string _opId;
   Halvek::Functor<void> _work;
};

Halvek::System::ThreadPool* GetPool() {
   Halvek::Service::Application* app = Halvek::Service::GetApp();
   if (app == nullptr || app->GetThreadPool() == nullptr) {
      throw Halvek::Exception("No application thread pool to post work to");
   }
   return app->GetThreadPool();
}

Halvek::Functor<void> UnderPostersOpId(const Halvek::Functor<void>& work) {
   return OpIdClosure(PyNarwen::OpIdOnStack::GetOpId(), work);
}

Halvek::Functor<void, Halvek::System::ScheduledItem*> FiringUnderPostersOpId(const Halvek::Functor<void>& work) {
   // The id is read now, on the arming thread; read inside the lambda it would be that of the
   // thread on which the timer fires.
   OpIdClosure closure(PyNarwen::OpIdOnStack::GetOpId(), work);
   return [closure](Halvek::System::ScheduledItem*) { closure(); };
}

} // namespace

void ScheduleWorkItemWrapper(const Halvek::Functor<void>& work) {
   GetPool()->ScheduleWorkItem(UnderPostersOpId(work));
}

void ScheduleTimerWrapper(const Halvek::Functor<void>& work, std::int64_t delayUs,
                          Halvek::Ref<Halvek::System::ScheduledItem>& item) {
   item = GetPool()->ScheduleTimer(delayUs, FiringUnderPostersOpId(work));
}

void AppWorkQueue::ScheduleWorkItem(const Halvek::Functor<void>& work) {
   Queue()->ScheduleWorkItem(UnderPostersOpId(work));
}

void AppWorkQueue::ScheduleTimer(const Halvek::Functor<void>& work, std::int64_t delayUs,
                                 Halvek::Ref<Halvek::System::ScheduledItem>& item) {
   item = Queue()->ScheduleTimer(delayUs, FiringUnderPostersOpId(work));
}

Halvek::Ref<Halvek::System::WorkQueue> AppWorkQueue::Queue() {
   Halvek::System::ThreadPool* pool = GetPool();
   std::lock_guard<std::mutex> lock(_mutex);
   // _pool holds a reference, so a new pool cannot reuse the old one's address and comparing
   // pointers is enough.
   if (_pool.GetPtr() != pool) {
      // Made before _pool is updated: if creation throws, the next call still sees a different
      // pool and tries again.
      _queue = pool->CreateWorkQueue(_name, 0, _concurrency, "");
      _pool = pool;
   }
   return _queue;
}

} // namespace PyQuarnCommonUtil
} // namespace Quarn

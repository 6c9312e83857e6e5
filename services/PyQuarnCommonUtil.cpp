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

} // namespace

void ScheduleWorkItemWrapper(const Halvek::Functor<void>& work) {
   OpIdClosure closure(PyNarwen::OpIdOnStack::GetOpId(), work);
   GetPool()->ScheduleWorkItem(Halvek::Functor<void>(std::move(closure)));
}

void ScheduleTimerWrapper(const Halvek::Functor<void>& work, std::int64_t delayUs,
                          Halvek::Ref<Halvek::System::ScheduledItem>& item) {
   OpIdClosure closure(PyNarwen::OpIdOnStack::GetOpId(), work);
   item = GetPool()->ScheduleTimer(delayUs, [closure](Halvek::System::ScheduledItem*) { closure(); });
}

} // namespace PyQuarnCommonUtil
} // namespace Quarn

// RefreshQuarnSystem: the provider re-reads its cached state on the pool. Requests that come
// while a refresh is pending are served by it, so at most one refresh work item exists.
#include "ApiWrappers.h"

#include "IdleMonitor.h"
#include "PyAsyncCalls.h"
#include "PyQuarnCommonUtil.h"
#include "WrapperFrame.h"
#include "halvek/Exception.h"
#include "pynarwen/OpIdOnStack.h"
#include "ulkctl/QuarnCtlException.h"

#include <exception>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

void RefreshOnce(Nerra::QuarnSystemProvider& provider) {
   try {
      provider.RefreshQuarnSystem();
   } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
      quarnSystemLogger->Log(3, "QuarnSystemUlkProvider refresh failed with QuarnCtlException: %1",
                             e.GetDetailedMessage());
   } catch (const Halvek::Throwable& e) {
      quarnSystemLogger->Log(3, "QuarnSystemUlkProvider refresh failed with exception: %1", e.GetMessage());
   } catch (const std::exception& e) {
      // Any failure must still settle the count, or no refresh would ever be posted again.
      quarnSystemLogger->Log(3, "QuarnSystemUlkProvider refresh failed with exception: %1", e.what());
   } catch (...) {
      quarnSystemLogger->Log(3, "QuarnSystemUlkProvider refresh failed with exception: %1", "unknown exception");
   }
}

} // namespace

void RunRefreshWorkItem(const Halvek::Ref<Nerra::QuarnSystemProvider>& provider) {
   for (;;) {
      PyNarwen::OpIdOnStack scope("refresh", "");
      Halvek::System::AutoLock<Nerra::QuarnSystemProvider> lock(*provider);
      RefreshOnce(*provider);
      if (pendingRefreshCount.fetch_sub(1) <= 1) {
         return;
      }
      // Whatever came meanwhile is served by one more pass.
      pendingRefreshCount.store(1);
   }
}

namespace {

void PostRefreshWorkItem() {
   Halvek::Ref<Nerra::QuarnSystemProvider> provider = quarnSystemProvider;
   try {
      PyQuarnCommonUtil::ScheduleWorkItemWrapper([provider] { RunRefreshWorkItem(provider); });
   } catch (...) {
      // Nothing was posted: the next request must be able to post.
      pendingRefreshCount.fetch_sub(1);
      throw;
   }
}

} // namespace

// A function without arguments: Python passes no argument tuple.
PyObject* PyRefreshQuarnSystem(PyObject*, PyObject*) {
   FrameOptions options;
   options.slot = 11;
   WrapperFrame frame("PyRefreshQuarnSystem", options);
   const bool posted = frame.Call([] {},
                                  [] {
                                     if (pendingRefreshCount.fetch_add(1) == 0) {
                                        PostRefreshWorkItem();
                                     }
                                     ScheduleIdleMonitor();
                                  });
   if (!posted) {
      return nullptr;
   }
   Py_RETURN_NONE;
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

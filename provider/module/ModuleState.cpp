/*
 * Defines the module's shared state with its values before the first import: start-up fills it,
 * the Python entry points read it, and interpreter exit uses appInitializedHere and
 * kestanInitialized to close only what this module opened.
 */
#include "ModuleState.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

Halvek::Ref<Nerra::QuarnSystemProvider> quarnSystemProvider;
Halvek::Ref<QuarnSystemExImpl> quarnSystemExObject;
Halvek::Ref<Halvek::Service::Logger> quarnSystemLogger;
bool isMgmtDaemon = false;
bool appInitializedHere = false;
bool kestanInitialized = false;
// ReadModuleConfig leaves this value when the configuration has no section for the module, and
// falls back to the same 60 when the section lacks the key.
std::int32_t quarnAccessUpdateTime = 60;
Halvek::Ref<Halvek::System::Mutex> idleMonitorLock;
std::atomic<bool> goingDown{false};
std::atomic<bool> quarnEnabled{false};
std::atomic<std::int32_t> inProgressOps{0};
std::atomic<std::int32_t> calledApisWithoutQuarn{0};
std::atomic<std::int32_t> apiCallCounters[kApiCallCounterCount] = {};
Halvek::Ref<Halvek::System::ScheduledItem> idleMonitorItem;
std::uint64_t idleMonitorArming = 0;
std::atomic<std::int32_t> pendingRefreshCount{0};
// Null until the first registration, which makes PySetObjStatusCallback install the native hook;
// after that, None stands for no callback.
PyObject* objStatusCallback = nullptr;

void ResetModuleStateForTest() {
   quarnSystemProvider = nullptr;
   quarnSystemExObject = nullptr;
   quarnSystemLogger = nullptr;
   isMgmtDaemon = false;
   appInitializedHere = false;
   kestanInitialized = false;
   quarnAccessUpdateTime = 60;
   goingDown.store(false);
   quarnEnabled.store(false);
   inProgressOps.store(0);
   calledApisWithoutQuarn.store(0);
   for (std::atomic<std::int32_t>& counter : apiCallCounters) {
      counter.store(0);
   }
   idleMonitorItem = nullptr;
   idleMonitorArming = 0;
   pendingRefreshCount.store(0);
   objStatusCallback = nullptr;
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

// The module-level state of PyQuarnMOProvider: one instance per process, made at load.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "QuarnSystemExImpl.h"
#include "QuarnSystemProvider.h"
#include "halvek/Logger.h"
#include "halvek/Mutex.h"
#include "halvek/Ref.h"
#include "halvek/ThreadPool.h"

#include <atomic>
#include <cstdint>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

constexpr int kApiCallCounterCount = 34;

extern Halvek::Ref<Nerra::QuarnSystemProvider> quarnSystemProvider;
extern Halvek::Ref<QuarnSystemExImpl> quarnSystemExObject;
extern Halvek::Ref<Halvek::Service::Logger> quarnSystemLogger;
extern bool isMgmtDaemon;
extern bool appInitializedHere;
extern bool kestanInitialized;
extern std::int32_t quarnAccessUpdateTime;
extern Halvek::Ref<Halvek::System::Mutex> idleMonitorLock;
extern std::atomic<bool> goingDown;
extern std::atomic<bool> quarnEnabled;
extern std::atomic<std::int32_t> inProgressOps;
extern std::atomic<std::int32_t> calledApisWithoutQuarn;
extern std::atomic<std::int32_t> apiCallCounters[kApiCallCounterCount];
extern Halvek::Ref<Halvek::System::ScheduledItem> idleMonitorItem;
// Counts the idle monitor's armings; the armed item is the latest one. Guarded by idleMonitorLock.
extern std::uint64_t idleMonitorArming;
extern std::atomic<std::int32_t> pendingRefreshCount;
// The object-status callback (a callable or None); read and written under the interpreter lock.
extern PyObject* objStatusCallback;

// For tests that start and end the module more than once in one process: every value above
// back to its first, the provider and the loggers released. Call it after Py_FinalizeEx: the
// object-status callback belonged to the finalised interpreter and is forgotten, not released.
void ResetModuleStateForTest();

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

// Module work held running when a script ends: the next call of a plug-in operation blocks its
// pool thread for as long as the application's pool runs (the pool drops its armed timers when
// it shuts down, and the hold ends with the timer armed for it), and a directory callback is held
// on the directory's thread until its subscription is ended. A call or callback still held once
// every exit cleanup has run is module work that would run after them: that is reported on
// standard error. Tasks named for it are reported on standard output after the cleanups too, as
// the host daemon then holds them, and so is the time since the script asked for it.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "SimControlParts.h"
#include "brask/Generated.h"
#include "halvek/Application.h"
#include "halvek/ForkedChild.h"
#include "mosk/HostDaemon.h"
#include "norvex/NorvexTest.h"
#include "sim/WaitBound.h"
#include "ulkctl/QuarnPluginSim.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace PluginSim = UlkCtl::Quarn::SimHost;

struct Hold {
   std::mutex mutex;
   std::condition_variable changed;
   std::string operation;  // empty: nothing armed
   bool held = false;
   bool released = false;
};

Hold& TheHold() {
   static Hold* hold = new Hold();  // never destroyed: the held thread may outlive static destruction
   return *hold;
}

void Release() {
   Hold& hold = TheHold();
   std::lock_guard<std::mutex> lock(hold.mutex);
   hold.released = true;
   hold.changed.notify_all();
}

// Ends the hold when the timer's function goes: when the timer runs or when the pool drops it.
struct ReleaseOnDrop {
   ~ReleaseOnDrop() { Release(); }
};

constexpr std::int64_t kDayUs = 24LL * 3600 * 1000000;

void HoldCall(const std::string& operation) {
   Hold& hold = TheHold();
   {
      std::lock_guard<std::mutex> lock(hold.mutex);
      if (hold.operation.empty() || operation != hold.operation || hold.held) {
         return;
      }
      hold.held = true;
      hold.changed.notify_all();
   }
   Halvek::Service::Application* app = Halvek::Service::GetApp();
   if (app == nullptr) {
      Release();
   } else {
      auto release = std::make_shared<ReleaseOnDrop>();
      app->GetThreadPool()->ScheduleTimer(kDayUs, [release](Halvek::System::ScheduledItem*) {});
   }
   std::unique_lock<std::mutex> lock(hold.mutex);
   hold.changed.wait(lock, [&] { return hold.released; });
}

std::vector<std::string>& TasksReportedAtExit() {
   static auto* tasks = new std::vector<std::string>();  // written under the interpreter lock
   return *tasks;
}

// "task <id>: state <n>, fault <wire name>[: <reason>]"
void ReportTask(const std::string& id) {
   Mosk::HostDaemon& daemon = Mosk::HostDaemon::Get();
   if (!daemon.HasTask(id)) {
      std::printf("task %s: not found\n", id.c_str());
      return;
   }
   const Mosk::TaskRecord task = daemon.GetTask(id);
   std::string fault = "None";
   if (task.fault) {
      fault = task.fault->_GetType()->GetName();
      if (auto* error = dynamic_cast<Brask::Fault::SystemError*>(task.fault.GetPtr())) {
         fault += ": " + error->reason;
      }
   }
   std::printf("task %s: state %d, fault %s\n", id.c_str(), task.state, fault.c_str());
}

// When the script asked for the time at exit; unset when it did not.
std::unique_ptr<std::chrono::steady_clock::time_point>& TimedFrom() {
   static auto* from = new std::unique_ptr<std::chrono::steady_clock::time_point>();  // under the interpreter lock
   return *from;
}

// Runs after every exit cleanup, whichever module registered its cleanup first.
void ReportAtExit() {
   for (const std::string& id : TasksReportedAtExit()) {
      ReportTask(id);
   }
   if (TimedFrom()) {
      const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - *TimedFrom();
      std::printf("exit after %.1f s\n", taken.count());
   }
   std::fflush(stdout);
   Hold& hold = TheHold();
   std::lock_guard<std::mutex> lock(hold.mutex);
   if (hold.held && !hold.released) {
      std::fprintf(stderr, "quarnhostsim: module work still running after the exit cleanups (held in %s)\n",
                   hold.operation.c_str());
      std::fflush(stderr);
   }
   if (Norvex::Test::HeldDeliveryRunning()) {
      std::fprintf(stderr, "quarnhostsim: directory callback still running after the exit cleanups\n");
      std::fflush(stderr);
   }
}

// The interpreter runs its exit cleanups last registered first, so a module that registered
// before this one would clean up after the report: the report waits for the C exit handlers,
// which run once the interpreter has finished, and goes before those registered earlier.
// A forked child that cannot use the modules reports nothing: the host daemon and the directory it
// would ask are the parent's, behind locks that the parent's threads may have held at the fork.
void ArmReportAtExit() {
   if (!Halvek::System::InheritedOtherThreads()) {
      std::atexit(ReportAtExit);
   }
}

PyObject* ReportTaskAtExit(PyObject*, PyObject* args) {
   const char* id = nullptr;
   if (!PyArg_ParseTuple(args, "s:report_task_at_exit", &id)) {
      return nullptr;
   }
   TasksReportedAtExit().push_back(id);
   Py_RETURN_NONE;
}

PyObject* ReportTimeAtExit(PyObject*, PyObject*) {
   TimedFrom().reset(new std::chrono::steady_clock::time_point(std::chrono::steady_clock::now()));
   Py_RETURN_NONE;
}

PyObject* HoldPluginCall(PyObject*, PyObject* args) {
   const char* operation = nullptr;
   if (!PyArg_ParseTuple(args, "s:hold_plugin_call", &operation)) {
      return nullptr;
   }
   {
      Hold& hold = TheHold();
      std::lock_guard<std::mutex> lock(hold.mutex);
      hold.operation = operation;
      hold.held = false;
      hold.released = false;
   }
   PluginSim::SetCallHook(HoldCall);
   Py_RETURN_NONE;
}

// Whether `reached` answers true within the bound the script gives, waited for without the
// interpreter lock.
template <typename Reached>
PyObject* WaitWithinBound(PyObject* args, const char* format, Reached&& reached) {
   double seconds = 0;
   if (!PyArg_ParseTuple(args, format, &seconds) || !Sim::CheckWaitBound(seconds)) {
      return nullptr;
   }
   bool held = false;
   Py_BEGIN_ALLOW_THREADS
   held = reached(seconds);
   Py_END_ALLOW_THREADS
   return PyBool_FromLong(held ? 1 : 0);
}

PyObject* WaitForHeldCall(PyObject*, PyObject* args) {
   return WaitWithinBound(args, "d:wait_for_held_call", [](double seconds) {
      Hold& hold = TheHold();
      std::unique_lock<std::mutex> lock(hold.mutex);
      // A bound on the wait for another thread, not a pause.
      return hold.changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return hold.held; });
   });
}

PyObject* HoldDirectoryDelivery(PyObject*, PyObject* args) {
   unsigned int type = 0;
   if (!PyArg_ParseTuple(args, "I:hold_directory_delivery", &type)) {
      return nullptr;
   }
   if (type < 1 || type > 63) {
      PyErr_Format(PyExc_ValueError, "entry type %u is outside 1 to 63", type);
      return nullptr;
   }
   Norvex::Test::HoldNextDelivery(static_cast<std::uint8_t>(type));
   Py_RETURN_NONE;
}

PyObject* WaitForHeldDelivery(PyObject*, PyObject* args) {
   return WaitWithinBound(args, "d:wait_for_held_delivery", [](double seconds) {
      return Norvex::Test::WaitForHeldDelivery(static_cast<int>(seconds * 1000));
   });
}

PyMethodDef kMethods[] = {
   {"hold_plugin_call", HoldPluginCall, METH_VARARGS,
    "hold_plugin_call(operation, /)\n--\n\nThe next call of the plug-in operation blocks its thread while the "
    "application's pool runs; one still held after the exit cleanups is reported on standard error."},
   {"wait_for_held_call", WaitForHeldCall, METH_VARARGS,
    "wait_for_held_call(seconds, /)\n--\n\nWhether the held call was reached within the bound."},
   {"hold_directory_delivery", HoldDirectoryDelivery, METH_VARARGS,
    "hold_directory_delivery(entry_type, /)\n--\n\nThe next subscription callback for entries of the type waits on the "
    "directory's thread until its subscription is ended; one still held after the exit cleanups is reported on "
    "standard error."},
   {"wait_for_held_delivery", WaitForHeldDelivery, METH_VARARGS,
    "wait_for_held_delivery(seconds, /)\n--\n\nWhether the held directory callback was reached within the bound."},
   {"report_task_at_exit", ReportTaskAtExit, METH_VARARGS,
    "report_task_at_exit(id, /)\n--\n\nAfter the exit cleanups, print the task's state and fault."},
   {"report_time_at_exit", ReportTimeAtExit, METH_NOARGS,
    "report_time_at_exit()\n--\n\nAfter the exit cleanups, print the seconds passed since this call."},
   {nullptr, nullptr, 0, nullptr},
};

} // namespace

const PyMethodDef* QuarnHostSim::ExitControlMethods() { return kMethods; }

bool QuarnHostSim::RegisterExitReport() { return Py_AtExit(ArmReportAtExit) == 0; }

// Python control of the simulated host the provider module runs on: the disks and disk groups
// of the kernel-control plug-in (also reported by the host daemon), injected plug-in failures,
// the storage-object library's open initialisations, and the application pool's virtual clock.
// The host daemon itself is steered with quarnmosk.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "SimControlParts.h"
#include "SimDiskHost.h"
#include "halvek/Application.h"
#include "kestan/KestanSim.h"
#include "mosk/HostDaemon.h"
#include "pynarwen/PyConvert.h"
#include "sim/SimHost.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnPluginSim.h"

#include <string>
#include <vector>

// Shared by the areas that read flags out of dictionaries. When the truth test raises, `flag`
// keeps its old value.
bool QuarnHostSim::ParseFlag(PyObject* object, bool& flag) {
   const int truth = PyObject_IsTrue(object);
   if (truth < 0) {
      return false;
   }
   flag = truth != 0;
   return true;
}

namespace {

namespace PluginSim = UlkCtl::Quarn::SimHost;
using QuarnHostSim::ListOfItems;

// The daemon reports every disk the plug-in knows, under the same canonical name.
void PublishDaemonDisks() {
   // The daemon gets a newly built answer, not a view of the plug-in: disks that change later show
   // up there only after another call.
   Halvek::Ref<Ostra::Host::StorageDeviceInfo> devices = new Ostra::Host::StorageDeviceInfo();
   for (const CtlDiskInfo& disk : PluginSim::GetDisks()) {
      // Disks without a name and disks marked absent are left out of the daemon's answer, although
      // PluginDisks still lists them.
      if (!disk.name.empty() && !disk.absent) {
         devices->GetScsiLun()->Append(QuarnTest::SimDiskHost::MakeHostDisk(disk.name, disk.ssd).GetPtr());
      }
   }
   Mosk::HostDaemon::Get().SetAnswer("storageSystem", "storageDeviceInfo", devices.GetPtr());
}

// Returns null with a RuntimeError pending when no application runs, so callers can return null at
// once. It sets Python errors and so must be called while the interpreter lock is held.
Halvek::System::ThreadPool* RequirePool() {
   Halvek::Service::Application* app = Halvek::Service::GetApp();
   if (app == nullptr) {
      PyErr_SetString(PyExc_RuntimeError, "no application runs in this process");
      return nullptr;
   }
   return app->GetThreadPool();
}

PyObject* LoadHost(PyObject*, PyObject* args) {
   const char* text = nullptr;
   if (!PyArg_ParseTuple(args, "s:load_host", &text)) {
      return nullptr;
   }
   try {
      // The reset comes before the parsing and is not undone when the description is bad. In that
      // case the daemon is not updated either and keeps its earlier answer.
      PluginSim::Reset();
      // Only errors of the library's own exception family become a ValueError, with the library's
      // message.
      PluginSim::ParseHostDescription(text);
   } catch (const Pellux::Lib::PelluxException& e) {
      PyErr_SetString(PyExc_ValueError, e.GetMessage().c_str());
      return nullptr;
   }
   PublishDaemonDisks();
   Py_RETURN_NONE;
}

// Needed whenever the daemon's answers were replaced while the plug-in's disks stayed the same.
PyObject* PublishDisks(PyObject*, PyObject*) {
   PublishDaemonDisks();
   Py_RETURN_NONE;
}

// Builds new host disk objects from the plug-in's list instead of asking the daemon, so absent
// disks can be had by name as well.
PyObject* HostDisks(PyObject*, PyObject* args) {
   PyObject* namesObject = Py_None;
   if (!PyArg_ParseTuple(args, "|O:host_disks", &namesObject)) {
      return nullptr;
   }
   std::vector<std::string> names;
   if (namesObject != Py_None) {
      PyObject* sequence = PySequence_Fast(namesObject, "host_disks() takes a list of disk names");
      if (sequence == nullptr) {
         return nullptr;
      }
      for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(sequence); ++i) {
         const char* name = PyUnicode_AsUTF8(PySequence_Fast_GET_ITEM(sequence, i));
         if (name == nullptr) {
            // The early return has to release the sequence itself, as the release after the loop
            // is not reached.
            Py_DECREF(sequence);
            return nullptr;
         }
         // Copied into a std::string, because the Python text may be gone once the sequence is
         // released.
         names.push_back(name);
      }
      Py_DECREF(sequence);
   } else {
      for (const CtlDiskInfo& disk : PluginSim::GetDisks()) {
         names.push_back(disk.name);
      }
   }
   Halvek::Ref<Brask::DataArray<Ostra::Host::ScsiDisk>> disks = new Brask::DataArray<Ostra::Host::ScsiDisk>();
   // The outer loop runs over the names, so the result follows the order asked for, and a name the
   // plug-in does not know adds nothing. With disks "a" and "b", asking for ["b", "x", "a"] gives
   // "b" and then "a".
   for (const std::string& name : names) {
      for (const CtlDiskInfo& disk : PluginSim::GetDisks()) {
         if (disk.name == name) {
            disks->Append(QuarnTest::SimDiskHost::MakeHostDisk(disk.name, disk.ssd).GetPtr());
         }
      }
   }
   return PyObject_FromBraskAny(disks.GetPtr());
}

PyObject* PluginDisks(PyObject*, PyObject*) {
   return ListOfItems(PluginSim::GetDisks(), [](const CtlDiskInfo& disk) {
      // The "O" format adds its own reference to True or False, so the shared objects can be
      // passed directly.
      return Py_BuildValue("{s:s,s:s,s:i,s:i,s:O,s:O}", "name", disk.name.c_str(), "uuid", disk.quarnUuid.c_str(),
                           "state", disk.state, "reason", disk.reason, "ssd", disk.ssd ? Py_True : Py_False,
                           "capacityFlash", disk.capacityFlash ? Py_True : Py_False);
   });
}

PyObject* DiskGroups(PyObject*, PyObject*) {
   return ListOfItems(PluginSim::GetDiskMappings(), [](const CtlDiskMapping& group) {
      // The inner list is built first; if it fails, its error is pending and the outer ListOfItems
      // drops the groups made so far.
      PyObject* capacity = ListOfItems(group.capacityDisks, [](const CtlCapacityDisk& disk) {
         return PyUnicode_FromString(disk.name.c_str());
      });
      if (capacity == nullptr) {
         // The cast gives this return the same type as the one below, which a lambda without a
         // declared return type needs.
         return static_cast<PyObject*>(nullptr);
      }
      // "N" hands the reference to `capacity` over to the dictionary, so it must not be released
      // here; with "O" the list would leak.
      return Py_BuildValue("{s:s,s:s,s:N,s:O}", "cache", group.cacheDiskName.c_str(), "cacheUuid",
                           group.cacheDiskUuid.c_str(), "capacity", capacity, "allFlash",
                           group.allFlash ? Py_True : Py_False);
   });
}

PyObject* FailPluginCall(PyObject*, PyObject* args, PyObject* kwargs) {
   // The names, the format "s|isssp" and the addresses below go together by position, so a new
   // argument has to be added at the same place in all three. Omitted arguments keep the defaults
   // set here.
   static const char* keywords[] = {"operation", "times", "message", "kind", "disk", "after_change", nullptr};
   const char* operation = nullptr;
   int times = 1;
   const char* message = "injected failure";
   const char* kind = "QuarnCtlException";
   const char* disk = "";
   // An int and not a bool, because the "p" format writes an int through the pointer.
   int afterChange = 0;
   if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s|isssp:fail_plugin_call", const_cast<char**>(keywords),
                                    &operation, &times, &message, &kind, &disk, &afterChange)) {
      return nullptr;
   }
   PluginSim::FailCall(operation, times, message, kind, disk, afterChange != 0);
   Py_RETURN_NONE;
}

PyObject* PluginCalls(PyObject*, PyObject* args) {
   const char* operation = "";
   if (!PyArg_ParseTuple(args, "|s:plugin_calls", &operation)) {
      return nullptr;
   }
   // The calls are copied into a new list, so later plug-in calls do not show up in a result
   // already returned.
   return ListOfItems(PluginSim::GetCalls(operation),
                      [](const std::string& call) { return PyUnicode_FromString(call.c_str()); });
}

PyObject* KestanInitCount(PyObject*, PyObject*) { return PyLong_FromLong(Kestan::SimHost::GetInitCount()); }

PyObject* UseManualClock(PyObject*, PyObject* args) {
   int manual = 1;
   if (!PyArg_ParseTuple(args, "|p:use_manual_clock", &manual)) {
      return nullptr;
   }
   // Once the application is up the mode is refused with an error instead of being stored, so a
   // script that calls this too late notices.
   if (Halvek::Service::IsAppInitialized()) {
      PyErr_SetString(PyExc_RuntimeError, "the clock mode is chosen before the application starts");
      return nullptr;
   }
   // The mode is passed as a text setting: True stores "manual" and False stores "threads".
   Sim::SetSetting("halvek.threadPool.mode", manual ? "manual" : "threads");
   Py_RETURN_NONE;
}

PyObject* RunPending(PyObject*, PyObject*) {
   Halvek::System::ThreadPool* pool = RequirePool();
   if (pool == nullptr) {
      return nullptr;
   }
   // Declared outside the block because the two macros open and close a scope of their own; inside
   // it the count would be lost.
   std::size_t ran = 0;
   // The interpreter lock is given up while the work runs, so other threads can run Python code
   // and work items can take the lock themselves. No Python object may be touched before the lock
   // is back.
   Py_BEGIN_ALLOW_THREADS
   ran = pool->RunPending();
   Py_END_ALLOW_THREADS
   return PyLong_FromSize_t(ran);
}

// Returns how many items ran while the clock moved. The distance is in microseconds and goes to
// the pool as given, without a range check here.
PyObject* AdvanceClock(PyObject*, PyObject* args) {
   long long micros = 0;
   if (!PyArg_ParseTuple(args, "L:advance_clock", &micros)) {
      return nullptr;
   }
   Halvek::System::ThreadPool* pool = RequirePool();
   if (pool == nullptr) {
      return nullptr;
   }
   std::size_t ran = 0;
   // Released for the same reason as in RunPending: timers that come due run inside this call.
   Py_BEGIN_ALLOW_THREADS
   ran = pool->AdvanceClock(micros);
   Py_END_ALLOW_THREADS
   return PyLong_FromSize_t(ran);
}

PyObject* PendingCount(PyObject*, PyObject*) {
   Halvek::System::ThreadPool* pool = RequirePool();
   // A null pool already has its error set, so null is simply passed on; otherwise the pool is
   // only asked and nothing runs.
   return pool == nullptr ? nullptr : PyLong_FromSize_t(pool->GetPendingCount());
}

// Exceptions that left work items since the last call, as (type name, message) pairs.
PyObject* EscapedExceptions(PyObject*, PyObject*) {
   Halvek::System::ThreadPool* pool = RequirePool();
   if (pool == nullptr) {
      return nullptr;
   }
   // The exceptions are taken out of the pool before the list is built. If building it fails, they
   // are not put back.
   return ListOfItems(pool->TakeEscapedExceptions(), [](const Halvek::System::EscapedException& e) {
      return Py_BuildValue("(ss)", e.typeName.c_str(), e.message.c_str());
   });
}

PyMethodDef kMethods[] = {
   {"load_host", LoadHost, METH_VARARGS,
    "load_host(description, /)\n--\n\nReplace the plug-in's disks and groups; the daemon reports the disks."},
   {"publish_disks", PublishDisks, METH_NOARGS,
    "publish_disks()\n--\n\nThe daemon reports the plug-in's disks again (after quarnmosk.reset())."},
   {"host_disks", HostDisks, METH_VARARGS,
    "host_disks(names=None, /)\n--\n\nThe daemon's host disks of these names, as AddDisks takes them."},
   {"plugin_disks", PluginDisks, METH_NOARGS, "plugin_disks()\n--\n\nThe plug-in's disks as dicts."},
   {"disk_groups", DiskGroups, METH_NOARGS, "disk_groups()\n--\n\nThe plug-in's disk groups as dicts."},
   {"fail_plugin_call", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(FailPluginCall)),
    METH_VARARGS | METH_KEYWORDS,
    "fail_plugin_call(operation, times=1, message='injected failure', kind='QuarnCtlException', disk='', "
    "after_change=False)\n--\n\nFail the next calls of a plug-in operation."},
   {"plugin_calls", PluginCalls, METH_VARARGS, "plugin_calls(operation='', /)\n--\n\nThe recorded plug-in calls."},
   {"kestan_init_count", KestanInitCount, METH_NOARGS,
    "kestan_init_count()\n--\n\nInitialisations of the storage-object library not yet closed."},
   {"use_manual_clock", UseManualClock, METH_VARARGS,
    "use_manual_clock(manual=True, /)\n--\n\nThe pool of the application still to start runs on the virtual clock."},
   {"run_pending", RunPending, METH_NOARGS, "run_pending()\n--\n\nRun what is runnable now; the count that ran."},
   {"advance_clock", AdvanceClock, METH_VARARGS,
    "advance_clock(micros, /)\n--\n\nMove the virtual clock on, running due timers."},
   {"pending_count", PendingCount, METH_NOARGS, "pending_count()\n--\n\nQueued work items and armed timers."},
   {"escaped_exceptions", EscapedExceptions, METH_NOARGS,
    "escaped_exceptions()\n--\n\nExceptions that left work items since the last call."},
   {nullptr, nullptr, 0, nullptr},
};

} // namespace

const PyMethodDef* QuarnHostSim::HostControlMethods() { return kMethods; }

namespace {

using MethodTableSource = const PyMethodDef* (*)();

// One line per area of control.
constexpr MethodTableSource kMethodTables[] = {
   QuarnHostSim::HostControlMethods,
   QuarnHostSim::DirectoryControlMethods,
   QuarnHostSim::EntryControlMethods,
   QuarnHostSim::HostConfigControlMethods,
   QuarnHostSim::ObjectServiceMethods,
   QuarnHostSim::DecomControlMethods,
   QuarnHostSim::ObjectScanControlMethods,
   QuarnHostSim::DiskWipeControlMethods,
   QuarnHostSim::ObjectLayerControlMethods,
   QuarnHostSim::MaintenanceControlMethods,
   QuarnHostSim::ExitControlMethods,
};

// Joins the tables of all areas into one array at run time, since each area keeps its own in its
// own source. An area takes part only when its function is listed in kMethodTables.
std::vector<PyMethodDef>& ModuleMethods() {
   static std::vector<PyMethodDef> methods;
   // Filled on the first call only; a later call returns the same array, so no function is entered
   // twice and pointers into it stay valid.
   if (methods.empty()) {
      for (MethodTableSource source : kMethodTables) {
         // Stops at the null name that ends each table and does not copy it. The one function of
         // HostConfigControlMethods and the two of MaintenanceControlMethods add three entries,
         // not five.
         for (const PyMethodDef* m = source(); m->ml_name != nullptr; ++m) {
            methods.push_back(*m);
         }
      }
      // The joined array needs one terminator of its own, because Python walks it until it meets a
      // null name.
      methods.push_back({nullptr, nullptr, 0, nullptr});
   }
   return methods;
}

// The size -1 says that the module keeps its state in globals and cannot be loaded separately by
// sub-interpreters. The method slot is null at first, as the joined table exists only once the
// module is initialised.
PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "quarnhostsim", "Control of the simulated storage host.", -1,
                       nullptr, nullptr, nullptr, nullptr, nullptr};

} // namespace

PyMODINIT_FUNC PyInit_quarnhostsim(void) {
   // Has to come before PyModule_Create, which reads the table. The pointer stays good because the
   // vector is static and no longer grows after ModuleMethods has filled it.
   kModule.m_methods = ModuleMethods().data();
   // Done before the module is created, so a failed registration makes the import fail and leaves
   // no module object to release.
   if (!QuarnHostSim::RegisterExitReport()) {
      PyErr_SetString(PyExc_RuntimeError, "quarnhostsim cannot register its exit report");
      return nullptr;
   }
   return PyModule_Create(&kModule);
}

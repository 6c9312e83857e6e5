// Python control of the host-daemon stand-in, so that pytest steers it as C++ tests do.
#include "mosk/HostDaemon.h"

#include "pynarwen/PyConvert.h"
#include "pynarwen/PyNarwen.h"
#include "sim/WaitBound.h"

namespace {

using Mosk::HostDaemon;

PyObject* Reset(PyObject*, PyObject*) {
   HostDaemon::Get().Reset();
   Py_RETURN_NONE;
}

// Optional arguments that are left out keep their initial values, so add_task("t1") adds a running
// task (state 1) with an empty description key.
PyObject* AddTask(PyObject*, PyObject* args) {
   const char* id = nullptr;
   int state = Mosk::kTaskRunning;
   const char* descriptionKey = "";
   if (!PyArg_ParseTuple(args, "s|is:add_task", &id, &state, &descriptionKey)) {
      return nullptr;
   }
   HostDaemon::Get().AddTask(id, state, descriptionKey);
   Py_RETURN_NONE;
}

// Runs a daemon control call; an unknown task id raises KeyError.
template <typename F>
PyObject* OnTask(const char* id, F&& action) {
   // The lookup comes first because GetTask and WaitForTaskEnd throw a C++ exception for an
   // unknown id, which must not travel through the interpreter's C frames. The action is run
   // before this returns, so callers may capture their locals by reference.
   if (!HostDaemon::Get().HasTask(id)) {
      PyErr_Format(PyExc_KeyError, "no task \"%s\"", id);
      return nullptr;
   }
   return action();
}

PyObject* GetTask(PyObject*, PyObject* args) {
   const char* id = nullptr;
   if (!PyArg_ParseTuple(args, "s:get_task", &id)) {
      return nullptr;
   }
   return OnTask(id, [id]() -> PyObject* {
      // This is a copy, and its Refs keep the description, result and fault alive while they are
      // converted below.
      Mosk::TaskRecord r = HostDaemon::Get().GetTask(id);
      // An unset progress becomes None, with a reference taken because the "N" format below
      // consumes one; a progress of 40 becomes the int 40.
      PyObject* progress = r.progress.IsSet() ? PyLong_FromLong(r.progress.GetValue()) : (Py_INCREF(Py_None), Py_None);
      PyObject* description = PyObject_FromBraskAny(r.description.GetPtr());
      PyObject* result = PyObject_FromBraskAny(r.result.GetPtr());
      PyObject* fault = PyObject_FromBraskAny(r.fault.GetPtr());
      // Any one conversion may fail while others succeeded, so those that exist are released here;
      // Py_XDECREF accepts the null ones. The Python error set by a failed conversion must stay in
      // place for the caller.
      if (progress == nullptr || description == nullptr || result == nullptr || fault == nullptr) {
         Py_XDECREF(progress);
         Py_XDECREF(description);
         Py_XDECREF(result);
         Py_XDECREF(fault);
         return nullptr;
      }
      // "N" hands over the four new references, so they must not be released afterwards. "O" takes
      // its own reference, which suits the borrowed Py_True and Py_False.
      return Py_BuildValue("{s:s,s:i,s:O,s:O,s:N,s:N,s:N,s:N}", "descriptionKey", r.descriptionKey.c_str(), "state",
                           r.state, "cancelled",
                           r.cancelled ? Py_True : Py_False, "canBeCancelled", r.canBeCancelled ? Py_True : Py_False,
                           "progress", progress, "description", description, "result", result, "fault", fault);
   });
}

PyObject* SetTaskState(PyObject*, PyObject* args) {
   const char* id = nullptr;
   int state = 0;
   if (!PyArg_ParseTuple(args, "si:set_task_state", &id, &state)) {
      return nullptr;
   }
   return OnTask(id, [&]() -> PyObject* {
      HostDaemon::Get().SetTaskState(id, state);
      Py_RETURN_NONE;
   });
}

// A wait for the module's threads, bounded so that no call can hang its caller.
PyObject* WaitForTaskEnd(PyObject*, PyObject* args) {
   const char* id = nullptr;
   double seconds = 0;
   if (!PyArg_ParseTuple(args, "sd:wait_for_task_end", &id, &seconds)) {
      return nullptr;
   }
   // The bound is checked before the task is looked up, so a refused bound is reported even when
   // the id is unknown too.
   if (!Sim::CheckWaitBound(seconds)) {
      return nullptr;
   }
   return OnTask(id, [&]() -> PyObject* {
      bool ended = false;
      // The wait blocks in real time, so the interpreter lock is released to let other Python
      // threads run and perhaps end the task. No Python API may be used until it is taken back; id
      // stays valid because the caller holds the argument tuple. Seconds become whole
      // milliseconds, so 0.25 waits up to 250.
      Py_BEGIN_ALLOW_THREADS
      ended = HostDaemon::Get().WaitForTaskEnd(id, static_cast<int>(seconds * 1000));
      Py_END_ALLOW_THREADS
      return PyBool_FromLong(ended ? 1 : 0);
   });
}

PyObject* SetTaskCancelled(PyObject*, PyObject* args) {
   const char* id = nullptr;
   // The "p" format stores the truth value of any object into an int, so this cannot be a bool.
   // Left out, it stays 1 and the task is marked cancelled; passing False clears the mark.
   int cancelled = 1;
   if (!PyArg_ParseTuple(args, "s|p:set_task_cancelled", &id, &cancelled)) {
      return nullptr;
   }
   return OnTask(id, [&]() -> PyObject* {
      HostDaemon::Get().SetTaskCancelled(id, cancelled != 0);
      Py_RETURN_NONE;
   });
}

PyObject* ScriptTaskStates(PyObject*, PyObject* args) {
   const char* id = nullptr;
   PyObject* list = nullptr;
   if (!PyArg_ParseTuple(args, "sO!:script_task_states", &id, &PyList_Type, &list)) {
      return nullptr;
   }
   // The whole list is converted before the daemon is touched, so a bad element leaves the task's
   // script as it was.
   std::vector<int> states;
   for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
      long state = PyLong_AsLong(PyList_GET_ITEM(list, i));
      // -1 is also a valid result of PyLong_AsLong, so only a pending Python error tells a failed
      // conversion from a real -1.
      if (state == -1 && PyErr_Occurred()) {
         return nullptr;
      }
      states.push_back(static_cast<int>(state));
   }
   return OnTask(id, [&]() -> PyObject* {
      HostDaemon::Get().ScriptTaskStates(id, states);
      Py_RETURN_NONE;
   });
}

PyObject* RemoveTask(PyObject*, PyObject* args) {
   const char* id = nullptr;
   if (!PyArg_ParseTuple(args, "s:remove_task", &id)) {
      return nullptr;
   }
   // This does not go through OnTask, so an unknown id raises no KeyError here.
   HostDaemon::Get().RemoveTask(id);
   Py_RETURN_NONE;
}

// set_datastores(datastores, /): a list of (id, type) or (id, type, name) tuples; the name
// defaults to the id.
PyObject* SetDatastores(PyObject*, PyObject* args) {
   PyObject* list = nullptr;
   if (!PyArg_ParseTuple(args, "O!:set_datastores", &PyList_Type, &list)) {
      return nullptr;
   }
   // Records are gathered first and handed over in one call, so a malformed entry halfway through
   // leaves the daemon's datastores unchanged. List order is kept, as it is the order in which the
   // daemon lists them.
   std::vector<Mosk::DatastoreRecord> datastores;
   for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
      PyObject* item = PyList_GET_ITEM(list, i);
      const char* id = nullptr;
      const char* type = nullptr;
      const char* name = nullptr;
      // PyArg_ParseTuple reports a non-tuple as an internal SystemError, so the type is checked
      // first to give the script a TypeError.
      if (!PyTuple_Check(item)) {
         PyErr_SetString(PyExc_TypeError, "set_datastores() needs (id, type) or (id, type, name) tuples");
         return nullptr;
      }
      if (!PyArg_ParseTuple(item, "ss|s:set_datastores", &id, &type, &name)) {
         return nullptr;
      }
      // The record's order is id, name, type, while the tuple's is id, type, name. For example,
      // ("ds1", "quarn") gives id "ds1", name "ds1" and type "quarn".
      datastores.push_back(Mosk::DatastoreRecord{id, name != nullptr ? name : id, type});
   }
   HostDaemon::Get().SetDatastores(datastores);
   Py_RETURN_NONE;
}

// fail_method(method, fault, times=1, /): `fault` is a pynarwen fault exception or data object.
PyObject* FailMethod(PyObject*, PyObject* args) {
   const char* method = nullptr;
   PyObject* object = nullptr;
   int times = 1;
   if (!PyArg_ParseTuple(args, "sO|i:fail_method", &method, &object, &times)) {
      return nullptr;
   }
   try {
      // This Ref must outlive the FailMethod call below, since the cast pointer does not hold the
      // object itself.
      Halvek::Ref<Brask::Any> value = PyObject_AsBraskAny(object);
      // The cast gives null both for a null value and for data that is not a fault, so one check
      // covers the two.
      auto* fault = dynamic_cast<Brask::MethodFault*>(value.GetPtr());
      if (fault == nullptr) {
         PyErr_SetString(PyExc_TypeError, "fail_method() needs a fault");
         return nullptr;
      }
      HostDaemon::Get().FailMethod(method, fault, times);
   } catch (const Halvek::Exception&) {
      return nullptr;
   }
   Py_RETURN_NONE;
}

// calls(method=None, /): the recorded calls as dicts of id, type, method, args and context.
PyObject* Calls(PyObject*, PyObject* args) {
   // The empty default is the same as that of GetCalls, so calls() asks for what GetCalls()
   // returns without a filter.
   const char* method = "";
   if (!PyArg_ParseTuple(args, "|s:calls", &method)) {
      return nullptr;
   }
   PyObject* list = PyList_New(0);
   // GetCalls returns its own vector, so calls recorded while this loop runs do not disturb it.
   for (const Mosk::RecordedCall& call : HostDaemon::Get().GetCalls(method)) {
      PyObject* callArgs = PyList_New(0);
      for (const auto& arg : call.args) {
         PyObject* converted = PyObject_FromBraskAny(arg.GetPtr());
         if (converted == nullptr) {
            Py_DECREF(callArgs);
            Py_DECREF(list);
            return nullptr;
         }
         // PyList_Append takes its own reference, unlike PyList_SetItem, so the one from the
         // conversion is dropped right after; the same holds for the dict entries and the finished
         // items below.
         PyList_Append(callArgs, converted);
         Py_DECREF(converted);
      }
      PyObject* context = PyDict_New();
      for (const auto& entry : call.context) {
         PyObject* v = PyUnicode_FromString(entry.second.c_str());
         PyDict_SetItemString(context, entry.first.c_str(), v);
         Py_DECREF(v);
      }
      // "N" gives the argument list and the context dict to the new item, so neither is released
      // here.
      PyObject* item = Py_BuildValue("{s:s,s:s,s:s,s:N,s:N}", "id", call.id.c_str(), "type", call.typeName.c_str(),
                                     "method", call.method.c_str(), "args", callArgs, "context", context);
      if (item == nullptr) {
         Py_DECREF(list);
         return nullptr;
      }
      PyList_Append(list, item);
      Py_DECREF(item);
   }
   return list;
}

// The text before "--" in each docstring is the signature that Python's inspect and help() read,
// and the "/" in it marks the arguments as positional only. The null entry ends the table, so new
// functions go before it.
PyMethodDef kMethods[] = {
   {"reset", Reset, METH_NOARGS, "reset()\n--\n\nForget calls, tasks, failures and answers."},
   {"add_task", AddTask, METH_VARARGS, "add_task(id, state=1, description_key='', /)\n--\n\nKeep a task; \"ha-taskmgr\" names it among its recent tasks."},
   {"get_task", GetTask, METH_VARARGS, "get_task(id, /)\n--\n\nWhat the daemon holds for the task."},
   {"set_task_state", SetTaskState, METH_VARARGS, "set_task_state(id, state, /)\n--\n\n"},
   {"wait_for_task_end", WaitForTaskEnd, METH_VARARGS,
    "wait_for_task_end(id, seconds, /)\n--\n\nWhether the task reached success or error within the bound."},
   {"set_task_cancelled", SetTaskCancelled, METH_VARARGS, "set_task_cancelled(id, cancelled=True, /)\n--\n\n"},
   {"script_task_states", ScriptTaskStates, METH_VARARGS,
    "script_task_states(id, states, /)\n--\n\nOne state per info read; the last one stays."},
   {"remove_task", RemoveTask, METH_VARARGS, "remove_task(id, /)\n--\n\nLater calls on it: not found."},
   {"set_datastores", SetDatastores, METH_VARARGS,
    "set_datastores(datastores, /)\n--\n\nThe host's datastores as (id, type[, name]) tuples."},
   {"fail_method", FailMethod, METH_VARARGS, "fail_method(method, fault, times=1, /)\n--\n\n"},
   {"calls", Calls, METH_VARARGS, "calls(method=None, /)\n--\n\nThe recorded calls."},
   {nullptr, nullptr, 0, nullptr},
};

// The size of -1 says that the module keeps global state, here the one daemon of the process, and
// so does not support sub-interpreters.
PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "quarnmosk", "Control of the host-daemon stand-in.", -1, kMethods,
                       nullptr, nullptr, nullptr, nullptr};

} // namespace

PyMODINIT_FUNC PyInit_quarnmosk() {
   // The pynarwen library is set up before the module exists, so no script can reach the value
   // conversions ahead of it.
   if (!PyNarwenLib_Init()) {
      PyErr_SetString(PyExc_RuntimeError, "Failed to init PyNarwenLib");
      return nullptr;
   }
   // The first use of the daemon starts its serving, so importing the module is enough to have the
   // port answered, even before a script calls any function.
   HostDaemon::Get();
   return PyModule_Create(&kModule);
}

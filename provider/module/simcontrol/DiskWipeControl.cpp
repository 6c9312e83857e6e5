// Python control of the sanitize interface, the stored wipe records and the plug-in's key loading.
#include "SimControlParts.h"

#include "ulkctl/DiskLunApi.h"
#include "ulkctl/QuarnPluginSim.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkctl/WipeDiskInfo.h"

#include <exception>

namespace {

namespace SimLun = UlkCtl::Storage::SimLun;

// The device text is borrowed from the argument tuple, so it is valid just for the length of this
// call. Both numbers go on to the simulator as given, with no range check here.
PyObject* SetSanitizeSupport(PyObject*, PyObject* args) {
   const char* device = nullptr;
   int status = 0;
   int support = 0;
   if (!PyArg_ParseTuple(args, "sii:set_sanitize_support", &device, &status, &support)) {
      return nullptr;
   }
   SimLun::SetSanitizeSupport(device, status, support);
   Py_RETURN_NONE;
}

PyObject* SetSanitizeIssueStatus(PyObject*, PyObject* args) {
   const char* device = nullptr;
   int status = 0;
   if (!PyArg_ParseTuple(args, "si:set_sanitize_issue_status", &device, &status)) {
      return nullptr;
   }
   SimLun::SetIssueStatus(device, status);
   Py_RETURN_NONE;
}

PyObject* ScriptSanitizeProgress(PyObject*, PyObject* args) {
   const char* device = nullptr;
   PyObject* answers = nullptr;
   if (!PyArg_ParseTuple(args, "sO:script_sanitize_progress", &device, &answers)) {
      return nullptr;
   }
   // Gives a new reference to a list or tuple of the answers, which each exit below has to
   // release. The message is used when the argument cannot be iterated.
   PyObject* sequence = PySequence_Fast(answers, "answers must be a sequence of (status, percent, estimate)");
   if (sequence == nullptr) {
      return nullptr;
   }
   std::vector<SimLun::ProgressAnswer> script;
   for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(sequence); ++i) {
      SimLun::ProgressAnswer answer{};
      // The "L" format writes a long long, so the estimate is parsed into a local of that exact
      // type and assigned to the field afterwards.
      long long estimate = 0;
      PyObject* item = PySequence_Fast_GET_ITEM(sequence, i);
      // PyArg_ParseTuple reports a non-tuple as a SystemError about a bad internal call, so the
      // type is checked first to give the script a plain TypeError. The item is a borrowed
      // reference and is not released.
      if (!PyTuple_Check(item)) {
         PyErr_SetString(PyExc_TypeError, "each answer must be a tuple (status, percent, estimate)");
         Py_DECREF(sequence);
         return nullptr;
      }
      if (!PyArg_ParseTuple(item, "iiL", &answer.status, &answer.percent, &estimate)) {
         Py_DECREF(sequence);
         return nullptr;
      }
      answer.estimate = estimate;
      script.push_back(answer);
   }
   Py_DECREF(sequence);
   // The script is handed over once the whole sequence has parsed, so a bad item at any position
   // returns before the simulator is touched.
   SimLun::ScriptProgress(device, script);
   Py_RETURN_NONE;
}

PyObject* SanitizeCalls(PyObject*, PyObject* args) {
   const char* call = "";
   if (!PyArg_ParseTuple(args, "|s:sanitize_calls", &call)) {
      return nullptr;
   }
   // The converter returns a new reference for each text, or null with an error pending when the
   // text is not valid UTF-8.
   return QuarnHostSim::ListOfItems(SimLun::GetCalls(call),
                                    [](const std::string& text) { return PyUnicode_FromString(text.c_str()); });
}

PyObject* ResetSanitize(PyObject*, PyObject*) {
   SimLun::Reset();
   Py_RETURN_NONE;
}

PyObject* WipeRecords(PyObject*, PyObject*) {
   UlkCtl::Quarn::QuarnUtil::WipeDiskInfoMap records;
   // A C++ exception must not unwind through the interpreter's C frames, so a failed restore
   // becomes a Python RuntimeError here.
   try {
      UlkCtl::Quarn::QuarnUtil::RestoreWipeDiskInfosFromTelmic(records);
   } catch (const std::exception& e) {
      PyErr_SetString(PyExc_RuntimeError, e.what());
      return nullptr;
   }
   return QuarnHostSim::ListOfItems(records, [](const UlkCtl::Quarn::QuarnUtil::WipeDiskInfoMap::value_type& entry) {
      const Pellux::Quarn::WipeDiskInfo& record = *entry.second;
      // Py_BuildValue copies the texts, so the c_str() pointers need to last just until it
      // returns. The state is cast because the "i" format reads a plain int from the variable
      // arguments.
      return Py_BuildValue("{s:s,s:i,s:s,s:s}", "disk", record.GetDiskName().c_str(), "state",
                           static_cast<int>(record.GetState()), "start", record.GetWipeStartTime().c_str(),
                           "complete", record.GetWipeCompleteTime().c_str());
   });
}

PyObject* ScriptKeyLoads(PyObject*, PyObject* args) {
   PyObject* answers = nullptr;
   if (!PyArg_ParseTuple(args, "O:script_key_loads", &answers)) {
      return nullptr;
   }
   PyObject* sequence = PySequence_Fast(answers, "answers must be a sequence of booleans");
   if (sequence == nullptr) {
      return nullptr;
   }
   // Filled completely before ScriptKeyLoads is called: an item that ParseFlag refuses ends the
   // call with no part of the script applied.
   std::vector<bool> script;
   for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(sequence); ++i) {
      bool answer = false;
      if (!QuarnHostSim::ParseFlag(PySequence_Fast_GET_ITEM(sequence, i), answer)) {
         Py_DECREF(sequence);
         return nullptr;
      }
      script.push_back(answer);
   }
   Py_DECREF(sequence);
   UlkCtl::Quarn::SimHost::ScriptKeyLoads(script);
   Py_RETURN_NONE;
}

// The interpreter keeps pointers into this table for the functions it creates, so it has static
// storage. The all-null last entry marks its end.
PyMethodDef kMethods[] = {
   {"set_sanitize_support", SetSanitizeSupport, METH_VARARGS,
    "set_sanitize_support(device, status, support, /)\n--\n\nWhat GetSanitizeSupport answers for the device."},
   {"set_sanitize_issue_status", SetSanitizeIssueStatus, METH_VARARGS,
    "set_sanitize_issue_status(device, status, /)\n--\n\nWhat IssueSanitizeRequest answers for the device."},
   {"script_sanitize_progress", ScriptSanitizeProgress, METH_VARARGS,
    "script_sanitize_progress(device, answers, /)\n--\n\nThe next GetSanitizeProgress answers, (status, percent, "
    "estimate) one per call; the last one stays."},
   {"sanitize_calls", SanitizeCalls, METH_VARARGS,
    "sanitize_calls(call='', /)\n--\n\nThe recorded sanitize calls as \"<Call> <device>\"."},
   {"reset_sanitize", ResetSanitize, METH_NOARGS, "reset_sanitize()\n--\n\nForget every device's answers."},
   {"wipe_records", WipeRecords, METH_NOARGS,
    "wipe_records()\n--\n\nThe stored wipe records as dicts (disk, state, start, complete)."},
   {"script_key_loads", ScriptKeyLoads, METH_VARARGS,
    "script_key_loads(answers, /)\n--\n\nWhat the plug-in's key loading answers, one per call; the last one stays."},
   {nullptr, nullptr, 0, nullptr},
};

} // namespace

const PyMethodDef* QuarnHostSim::DiskWipeControlMethods() { return kMethods; }

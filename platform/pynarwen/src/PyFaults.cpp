/*
 * Carries faults between C++ and Python in both directions. PyNarwen_SetFault gets the Python
 * exception class for the fault's type, creates an exception, copies the fault's fields onto it
 * and makes it the pending error. PyNarwen_GetFault takes the pending error out and turns it into
 * a fault object. Classes are built on first use and cached in the bridge, and a native backtrace
 * travels in a capsule that BacktraceTextPy turns into text on demand.
 */
#include "BridgeState.h"

#include "pynarwen/PyNarwen.h"

namespace PyNarwen {

// Returns a borrowed reference, or null on failure. Parents are built first by recursion, so an
// except clause for a parent fault also catches its children. The recursion ends at a cached class
// or at a type whose parent is not a fault, which derives from methodFaultClass.
PyObject* FaultClassFor(Brask::DataObjectType* type) {
   BridgeState* bridge = GetBridge();
   if (bridge == nullptr) {
      return nullptr;
   }
   PyObject* known = PyDict_GetItemString(bridge->faultClasses, type->GetName());
   if (known != nullptr) {
      return known;
   }
   Brask::DataObjectType* parentType = type->GetParent();
   PyObject* parent = bridge->methodFaultClass;
   if (parentType != nullptr && parentType->IsFault()) {
      parent = FaultClassFor(parentType);
      if (parent == nullptr) {
         return nullptr;
      }
   }
   // Calls type(name, bases, dict). The _wireName stored here is what ToDataObject reads later to
   // find the fault's type again.
   PyObject* cls = PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyType_Type), "s(O){sssssO}",
                                         type->GetWsdlName(), parent, "_wireName", type->GetName(), "__module__",
                                         "pynarwen.faults", "__doc__", Py_None);
   if (cls == nullptr) {
      return nullptr;
   }
   int failed = PyDict_SetItemString(bridge->faultClasses, type->GetName(), cls) < 0 ||
                PyObject_SetAttrString(bridge->faultsNamespace, type->GetWsdlName(), cls) < 0;
   Py_DECREF(cls);  // the dictionary keeps it
   return failed ? nullptr : cls;
}

namespace {

// Sets every field of the fault on the exception, in the fault's data-object form; false with a
// Python error pending.
bool SetFaultFields(PyObject* exception, Brask::MethodFault* fault) {
   PyObject* whole = PyObject_FromBraskAny(fault);
   if (whole == nullptr) {
      return false;
   }
   bool ok = true;
   for (const Brask::Field& field : fault->_GetDataType()->GetFields()) {
      PyObject* value = PyObject_GetAttrString(whole, field.GetName());
      ok = value != nullptr && PyObject_SetAttrString(exception, field.GetName(), value) == 0;
      Py_XDECREF(value);
      if (!ok) {
         break;
      }
   }
   Py_DECREF(whole);
   return ok;
}

constexpr const char* kNativeFramesName = "pynarwen.nativeFrames";

void ReleaseNativeFrames(PyObject* capsule) {
   delete static_cast<Halvek::Ref<const Halvek::System::Backtrace>*>(
      PyCapsule_GetPointer(capsule, kNativeFramesName));
}

// The frames of a backtrace, kept for a later BacktraceTextPy.
PyObject* NativeFrames(const Halvek::System::Backtrace* backtrace) {
   auto* kept = new Halvek::Ref<const Halvek::System::Backtrace>(backtrace);
   PyObject* capsule = PyCapsule_New(kept, kNativeFramesName, ReleaseNativeFrames);
   // Without a capsule nothing would ever call ReleaseNativeFrames, so the reference is deleted
   // here.
   if (capsule == nullptr) {
      delete kept;
   }
   return capsule;
}

} // namespace

PyObject* BacktraceTextPy(PyObject*, PyObject* frames) {
   auto* kept = static_cast<Halvek::Ref<const Halvek::System::Backtrace>*>(
      PyCapsule_GetPointer(frames, kNativeFramesName));
   // PyCapsule_GetPointer also compares the capsule's name, so any other object arrives here as
   // null with a Python error set.
   if (kept == nullptr) {
      return nullptr;
   }
   const std::string where = (*kept)->ToString();
   return PyUnicode_DecodeUTF8(where.data(), static_cast<Py_ssize_t>(where.size()), "replace");
}

} // namespace PyNarwen

void PyNarwen_SetFault(Brask::MethodFault* fault, const Halvek::System::Backtrace* backtrace,
                       const std::string& message) {
   using namespace PyNarwen;
   if (fault == nullptr) {
      PyErr_SetString(PyExc_RuntimeError, message.empty() ? "fault without a fault object" : message.c_str());
      return;
   }
   PyObject* cls = FaultClassFor(fault->_GetDataType());
   if (cls == nullptr) {
      return;
   }
   PyObject* exception = PyObject_CallFunction(cls, "s", message.c_str());
   if (exception == nullptr) {
      return;
   }
   bool ok = SetFaultFields(exception, fault);
   if (ok && backtrace != nullptr) {
      // Resolving symbols costs far more than the call that failed; only a reader pays for it.
      PyObject* frames = NativeFrames(backtrace);
      ok = frames != nullptr && PyObject_SetAttrString(exception, "nativeBacktrace", frames) == 0;
      Py_XDECREF(frames);
   }
   // If a field or the frames could not be set, that Python error stays pending in place of the
   // fault.
   if (ok) {
      PyErr_SetObject(cls, exception);
   }
   Py_DECREF(exception);
}

Halvek::Ref<Brask::MethodFault> PyNarwen_GetFault() {
   using namespace PyNarwen;
   if (!PyErr_Occurred()) {
      return nullptr;
   }
   PyObject* type = nullptr;
   PyObject* value = nullptr;
   PyObject* traceback = nullptr;
   // Fetching clears the error indicator, so the conversion below can run Python code. The error
   // is not restored: the caller gets it as the returned fault only.
   PyErr_Fetch(&type, &value, &traceback);
   PyErr_NormalizeException(&type, &value, &traceback);
   Halvek::Ref<Brask::MethodFault> fault;
   BridgeState* bridge = GetBridge();
   if (bridge != nullptr && value != nullptr) {
      try {
         if (IsInstance(value, bridge->methodFaultClass)) {
            fault = Brask::Narrow<Brask::MethodFault>(PyObject_AsBraskAny(value).GetPtr());
         }
      } catch (const Halvek::Exception&) {
         // A fault that cannot be converted is not lost: its text goes into the SystemError below.
         PyErr_Clear();
      }
   }
   // Python errors that are not faults end here too: ValueError("bad") becomes a SystemError whose
   // reason is "ValueError: bad".
   if (!fault) {
      std::string text = ExceptionText(type, value);
      Halvek::Ref<Brask::Fault::SystemError> error = new Brask::Fault::SystemError();
      error->reason = text;
      fault = error;
   }
   Py_XDECREF(type);
   Py_XDECREF(value);
   Py_XDECREF(traceback);
   return fault;
}

// A small module that lets pytest drive the bridge as an extension module does.
#include "pynarwen/OpIdOnStack.h"
#include "pynarwen/PyCppThread.h"
#include "pynarwen/PyConvert.h"
#include "pynarwen/PyErrFormatter.h"
#include "pynarwen/PyMoManager.h"
#include "pynarwen/PyNarwen.h"

#include "moskapi/MoskServices.h"

#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace {

PyObject* Init(PyObject*, PyObject*) { return PyBool_FromLong(PyNarwenLib_Init()); }

// Converts to native and straight back, so pytest can compare what went in with what survived. The
// native value is held until the Python result is built.
PyObject* Roundtrip(PyObject*, PyObject* object) {
   try {
      Halvek::Ref<Brask::Any> value = PyObject_AsBraskAny(object);
      return PyObject_FromBraskAny(value.GetPtr());
   } catch (const Halvek::Exception&) {
      return nullptr;  // the conversion left its Python error
   }
}

// native_type(object, /): the wire name of the native value's type, or None.
PyObject* NativeType(PyObject*, PyObject* object) {
   try {
      Halvek::Ref<Brask::Any> value = PyObject_AsBraskAny(object);
      // A null reference and a value without a type both answer None; the null test must come
      // first because the second one dereferences the value.
      if (!value || value->_GetType() == nullptr) {
         Py_RETURN_NONE;
      }
      return PyUnicode_FromString(value->_GetType()->GetName());
   } catch (const Halvek::Exception&) {
      return nullptr;
   }
}

// roundtrip_typed(object, typeName, isArray, /): converted as a slot of that type holds it.
PyObject* RoundtripTyped(PyObject*, PyObject* args) {
   PyObject* object = nullptr;
   const char* typeName = nullptr;
   int isArray = 0;
   // "s" lends text owned by the argument tuple, so typeName is valid only during this call; "p"
   // takes the truth value of any object.
   if (!PyArg_ParseTuple(args, "Osp:roundtrip_typed", &object, &typeName, &isArray)) {
      return nullptr;
   }
   Brask::Type* type = Brask::FindType(typeName);
   if (type == nullptr) {
      PyErr_SetString(PyExc_ValueError, "no such type");
      return nullptr;
   }
   // Describes a property that exists only for this call. The conversion is led by the type and
   // array flag given here, where roundtrip() has only the object to go by.
   Brask::PropertyInfo record = {type->GetInfo(), isArray ? Brask::FLAG_ARRAY : 0u, "value", nullptr, nullptr};
   try {
      Halvek::Ref<Brask::Any> value = PyObject_AsBraskValue(object, record);
      return PyObject_FromBraskAny(value.GetPtr());
   } catch (const Halvek::Exception&) {
      return nullptr;
   }
}

// empty_array(wireName, /): a native empty array of the data type, converted.
PyObject* EmptyArray(PyObject*, PyObject* args) {
   const char* wire = nullptr;
   if (!PyArg_ParseTuple(args, "s:empty_array", &wire)) {
      return nullptr;
   }
   Brask::Type* type = Brask::FindType(wire);
   // IsDataObject must hold before the static_cast below, which does not check.
   if (type == nullptr || !type->IsDataObject()) {
      PyErr_SetString(PyExc_ValueError, "not a data type");
      return nullptr;
   }
   // An empty array has no item to read a type from, so this shows whether the element type itself
   // survives.
   Halvek::Ref<Brask::ArrayBase> array = static_cast<Brask::DataObjectType*>(type)->CreateArray();
   return PyObject_FromBraskAny(array.GetPtr());
}

// raise_fault(fault, message, /): raises the fault (a DataObject of a fault type) through the bridge.
PyObject* RaiseFault(PyObject*, PyObject* args) {
   PyObject* object = nullptr;
   // The message is optional ("|"), and an omitted one leaves this default.
   const char* message = "";
   if (!PyArg_ParseTuple(args, "O|s:raise_fault", &object, &message)) {
      return nullptr;
   }
   try {
      // The converted value is a temporary that lasts to the end of this statement; by then the
      // fault reference holds the object.
      Halvek::Ref<Brask::MethodFault> fault = Brask::Narrow<Brask::MethodFault>(PyObject_AsBraskAny(object).GetPtr());
      // Taken here so that the exception's nativeBacktrace leads to the place that raised it.
      Halvek::Ref<Halvek::System::Backtrace> where = Halvek::System::Backtrace::Capture();
      PyNarwen_SetFault(fault.GetPtr(), where.GetPtr(), message);
   } catch (const Halvek::Exception& e) {
      // A failed conversion has already set its Python error, which is kept; an exception that set
      // none becomes a TypeError.
      if (!PyErr_Occurred()) {
         PyErr_SetString(PyExc_TypeError, e.what());
      }
   }
   // Null on success too, because raising is the purpose of the call.
   return nullptr;
}

// fault_of(callable, /): calls it and returns the fault its exception turns into, or None.
PyObject* FaultOf(PyObject*, PyObject* callable) {
   PyObject* result = PyObject_CallObject(callable, nullptr);
   if (result != nullptr) {
      Py_DECREF(result);
      Py_RETURN_NONE;
   }
   // Formatted before the fault is taken, while the Python exception is still pending.
   std::string formatted = PyNarwen::PyErrFormatter::Format();
   Halvek::Ref<Brask::MethodFault> fault = PyNarwen_GetFault();
   PyObject* converted = PyObject_FromBraskAny(fault.GetPtr());
   if (converted == nullptr) {
      return nullptr;
   }
   // The result is a pair of the fault and the formatted text. "N" hands over the reference to
   // converted, so it is not released here.
   return Py_BuildValue("(Ns)", converted, formatted.c_str());
}

PyObject* OpId(PyObject*, PyObject*) { return PyUnicode_FromString(PyNarwen::OpIdOnStack::GetOpId().c_str()); }

// with_op_id(prefix, opId, callable, /): calls it inside an operation-id scope.
PyObject* WithOpId(PyObject*, PyObject* args) {
   const char* prefix = nullptr;
   const char* opId = nullptr;
   PyObject* callable = nullptr;
   if (!PyArg_ParseTuple(args, "ssO:with_op_id", &prefix, &opId, &callable)) {
      return nullptr;
   }
   // The scope ends only after the callable has returned, so op_id() called inside sees it: "cb"
   // and "op-7" give "cb-op-7".
   PyNarwen::OpIdOnStack scope(prefix, opId);
   return PyObject_CallObject(callable, nullptr);
}

// The temporary context lasts until the whole expression is done, so the text is still there while
// Python copies it.
PyObject* RequestOpId(PyObject*, PyObject*) {
   return PyUnicode_FromString(PyNarwen_GetRequestContext()->GetValue("operationID").c_str());
}

// serve_on_native_thread(opId, callable, /): a native thread serves a request with that operation
// id and calls `callable` inside it; returns what the callable returned.
PyObject* ServeOnNativeThread(PyObject*, PyObject* args) {
   const char* opId = nullptr;
   PyObject* callable = nullptr;
   if (!PyArg_ParseTuple(args, "sO:serve_on_native_thread", &opId, &callable)) {
      return nullptr;
   }
   Halvek::Ref<Brask::RequestContext> context = new Brask::RequestContext();
   context->SetValue("operationID", opId);
   PyObject* result = nullptr;
   std::string after;
   // The interpreter lock must be free during the join: the worker needs it to call Python, and
   // waiting with it held would block both threads.
   Py_BEGIN_ALLOW_THREADS
   std::thread worker([&]() {
      {
         // The inner block ends the request before the ids are read again below.
         PyNarwen::PyCppThread::ScopedRequest request(context.GetPtr());
         result = PyObject_CallObject(callable, nullptr);
         // A pending error belongs to the worker's own thread state and would not show in the
         // caller, so it is cleared here and the caller raises a RuntimeError instead.
         if (result == nullptr) {
            PyErr_Clear();
         }
      }
      // Shows what the ended request left on the thread: just "|" when both ids are empty again.
      after = PyNarwen::OpIdOnStack::GetOpId() + "|" + PyNarwen_GetRequestContext()->GetValue("operationID");
   });
   worker.join();
   Py_END_ALLOW_THREADS
   if (result == nullptr) {
      PyErr_SetString(PyExc_RuntimeError, "the callable failed");
      return nullptr;
   }
   // Returns the callable's result, whose reference "N" hands over, together with the ids read
   // after the request.
   return Py_BuildValue("(Ns)", result, after.c_str());
}

// A native service manager whose calls pytest reads back.
std::mutex gCallsLock;
// Guarded by gCallsLock and kept in call order until take_calls() empties it.
std::vector<std::string> gCalls;

void Note(const std::string& text) {
   std::lock_guard<std::mutex> guard(gCallsLock);
   gCalls.push_back(text);
}

// Four of the methods note their call with its arguments. The three with empty bodies only
// complete the interface, so a call to them leaves no trace in take_calls().
class NativeNerraManager : public virtual Mosk::NerraManager, public Brask::ManagedObjectImpl {
public:
   explicit NativeNerraManager(const std::string& id) : Brask::ManagedObjectImpl(new Brask::MoRef("mosk.NerraManager", id)) {}
   void RefreshDatastores() override { Note("refreshDatastores"); }
   void RefreshQuarnDatastore(Brask::Any* value) override { Note("refreshQuarnDatastore " + Brask::ToString(value)); }
   void RefreshPhysicalNic(const std::string& id) override {
      // An empty id is refused before anything is noted, which gives pytest a native method that
      // fails with a fault.
      if (id.empty()) {
         Halvek::Ref<Brask::Fault::InvalidArgument> fault = new Brask::Fault::InvalidArgument();
         fault->invalidProperty = std::string("id");
         throw Brask::Fault::InvalidArgument::Exception(fault.GetPtr());
      }
      Note("refreshPhysicalNic " + id);
   }
   void RefreshDefaultGateway() override {}
   void RefreshServiceConsoleNic() override {}
   void RefreshNetworkConfig() override {}
   void UpdateQuarnProperty(const std::string& path, Brask::Any* value) override {
      Note("updateQuarnProperty " + path + " " + Brask::ToString(value));
   }
};

// register_override(moId, wsdlName, /)
PyObject* RegisterOverride(PyObject*, PyObject* args) {
   const char* id = nullptr;
   const char* wsdl = nullptr;
   if (!PyArg_ParseTuple(args, "ss:register_override", &id, &wsdl)) {
      return nullptr;
   }
   try {
      // The method is named by text here, and an unknown name comes back as a fault exception,
      // raised again in Python.
      PyNarwen::PyMoManager::Instance()->RegisterOverride(new NativeNerraManager(id), wsdl);
   } catch (const Brask::MethodFault::Exception& e) {
      PyNarwen_SetFault(e.GetFault(), nullptr, "no such method");
      return nullptr;
   }
   Py_RETURN_NONE;
}

// register_interceptor(moId, wsdlName, handles, /): the interceptor notes the call and answers `handles`.
PyObject* RegisterInterceptor(PyObject*, PyObject* args) {
   const char* id = nullptr;
   const char* wsdl = nullptr;
   int handles = 1;
   if (!PyArg_ParseTuple(args, "ssp:register_interceptor", &id, &wsdl, &handles)) {
      return nullptr;
   }
   // An interceptor is registered for a method object rather than a name, so the name is resolved
   // first, and an unknown one becomes a ValueError.
   Brask::ManagedMethod* method = Brask::GetMoType<Mosk::NerraManager>()->FindMethodByWsdlName(wsdl);
   if (method == nullptr) {
      PyErr_SetString(PyExc_ValueError, "no such method");
      return nullptr;
   }
   // Copied into the lambda, which is called after this function has returned.
   bool answer = handles != 0;
   PyNarwen::PyMoManager::Instance()->RegisterInterceptor(
      id, method,
      [answer](Brask::MoRef* ref, Brask::ManagedMethod* m, std::vector<Halvek::Ref<Brask::Any>>& a,
               Halvek::Ref<Brask::Any>&) {
         // For id "m1" and a call with one argument the note ends in "on m1 with 1 arguments". The
         // result is left untouched whichever answer is given.
         Note(std::string("intercepted ") + m->GetWsdlName() + " on " + ref->GetId() + " with " +
              std::to_string(a.size()) + " arguments");
         return answer;
      });
   Py_RETURN_NONE;
}

// Copying and clearing happen under one hold of the lock, so a call noted by another thread
// appears in this list or in the next, never in both or neither.
PyObject* TakeCalls(PyObject*, PyObject*) {
   std::lock_guard<std::mutex> guard(gCallsLock);
   PyObject* list = PyList_New(0);
   for (const std::string& call : gCalls) {
      PyObject* text = PyUnicode_FromString(call.c_str());
      PyList_Append(list, text);
      // PyList_Append takes its own reference, so this one is released.
      Py_DECREF(text);
   }
   gCalls.clear();
   return list;
}

// The flag must match how a function reads its argument: METH_O passes the object itself,
// METH_VARARGS the tuple that PyArg_ParseTuple expects.
PyMethodDef kMethods[] = {
   {"init", Init, METH_NOARGS, nullptr},
   {"roundtrip", Roundtrip, METH_O, nullptr},
   {"native_type", NativeType, METH_O, nullptr},
   {"empty_array", EmptyArray, METH_VARARGS, nullptr},
   {"roundtrip_typed", RoundtripTyped, METH_VARARGS, nullptr},
   {"raise_fault", RaiseFault, METH_VARARGS, nullptr},
   {"fault_of", FaultOf, METH_O, nullptr},
   {"op_id", OpId, METH_NOARGS, nullptr},
   {"with_op_id", WithOpId, METH_VARARGS, nullptr},
   {"request_op_id", RequestOpId, METH_NOARGS, nullptr},
   {"serve_on_native_thread", ServeOnNativeThread, METH_VARARGS, nullptr},
   {"register_override", RegisterOverride, METH_VARARGS, nullptr},
   {"register_interceptor", RegisterInterceptor, METH_VARARGS, nullptr},
   {"take_calls", TakeCalls, METH_NOARGS, nullptr},
   {nullptr, nullptr, 0, nullptr},
};

// The size -1 says that the module keeps its state in globals, here gCalls, and so does not
// support sub-interpreters. Python keeps a pointer to this definition, so it must be static.
PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "pynarwen_testmod", nullptr, -1, kMethods,
                       nullptr, nullptr, nullptr, nullptr};

} // namespace

// The import system finds this function by its name, PyInit_ plus the module's name. Importing
// does not start the bridge; init() does that, so a test can watch the start itself.
PyMODINIT_FUNC PyInit_pynarwen_testmod() { return PyModule_Create(&kModule); }

/*
 * Builds the pynarwen Python module in memory and keeps one process-wide BridgeState that points
 * into it. Start runs the embedded Python source in the module's dict, copies the classes and
 * helpers it defines into the state, lists the module in sys.modules and then makes an exception
 * class for each registered fault type. GetBridge starts the bridge on first use and afterwards
 * returns the same state. Apart from BridgeStarted, the entry points expect a running interpreter
 * and a thread that holds its lock. An exit function drops the state with the interpreter, so the
 * next one builds its own.
 */
#include "BridgeState.h"

#include "pynarwen/PyNarwen.h"
#include "sim/SimHost.h"

namespace PyNarwen {

namespace {

// Null means not started: Start sets it only once the state is filled, and ForgetBridge sets it
// back.
BridgeState* gBridge = nullptr;

// Every top-level name here becomes a module attribute, and Start looks several of them up by
// name, so a rename must be made in both places. _make_fault_class and _backtrace_text are not
// defined in this text: they are the native functions of gLibMethods. Times travel as whole
// microseconds since 1970 in UTC, and a datetime without a zone is taken as UTC: 1970-01-01
// 00:00:01 becomes 1000000.
const char kModuleSource[] = R"PY(
import datetime as _datetime
import types as _types


class DataObject(object):
    """DataObject(wireName, /, **fields)
--

A data object of the object model: the type's wire name and one attribute per field."""

    def __init__(self, _wireName, **fields):
        self.__dict__["_wireName"] = _wireName
        self.__dict__.update(fields)

    def __eq__(self, other):
        return isinstance(other, DataObject) and self.__dict__ == other.__dict__

    def __ne__(self, other):
        return not self == other

    __hash__ = None

    def __repr__(self):
        fields = ["%s=%r" % (k, v) for k, v in sorted(self.__dict__.items()) if k != "_wireName"]
        return "DataObject(%s)" % ", ".join([repr(self._wireName)] + fields)


class ManagedObjectReference(object):
    """ManagedObjectReference(type, value, serverGuid=None)
--

A reference to a managed object: its type's wire name and its id."""

    __slots__ = ("type", "value", "serverGuid")

    def __init__(self, type, value, serverGuid=None):
        self.type = type
        self.value = value
        self.serverGuid = serverGuid

    def __eq__(self, other):
        return (isinstance(other, ManagedObjectReference) and self.type == other.type
                and self.value == other.value)

    def __ne__(self, other):
        return not self == other

    def __hash__(self):
        return hash((self.type, self.value))

    def __repr__(self):
        return "ManagedObjectReference(%r, %r)" % (self.type, self.value)


class TypedArray(list):
    """TypedArray(elementType, items=())
--

A list that keeps the wire name of its element type."""

    def __init__(self, elementType, items=()):
        list.__init__(self, items)
        self.elementType = elementType

    def __repr__(self):
        return "TypedArray(%r, %s)" % (self.elementType, list.__repr__(self))


class MethodFault(Exception):
    """MethodFault(msg='', **fields)
--

Base of the management-API faults; every fault type has a subclass in pynarwen.faults."""

    _wireName = "trisk.MethodFault"

    def __init__(self, msg="", **fields):
        Exception.__init__(self, msg)
        self.msg = msg
        for name, value in fields.items():
            setattr(self, name, value)

    def __str__(self):
        if self.msg:
            return self.msg
        # Raised without a message: the fields that say why stand in for it.
        why = []
        for text in [getattr(self, "reason", None), getattr(self, "reasonText", None)] + [
                getattr(message, "key", None) for message in getattr(self, "faultMessage", None) or ()]:
            if isinstance(text, str) and text and text not in why:
                why.append(text)
        return "%s: %s" % (self._wireName, "; ".join(why)) if why else self._wireName

    @property
    def nativeBacktrace(self):
        """The native call stack the fault was raised on, as text; resolved when first read."""
        try:
            where = self.__dict__["nativeBacktrace"]
        except KeyError:
            raise AttributeError("nativeBacktrace") from None
        if where is not None and not isinstance(where, str):
            where = self.__dict__["nativeBacktrace"] = _backtrace_text(where)
        return where

    @nativeBacktrace.setter
    def nativeBacktrace(self, where):
        self.__dict__["nativeBacktrace"] = where


faults = _types.ModuleType("pynarwen.faults", "Exception classes of the fault types, by WSDL name.")
faults.MethodFault = MethodFault
_faultClasses = {"trisk.MethodFault": MethodFault}
_utc = _datetime.timezone.utc
_epoch = _datetime.datetime(1970, 1, 1, tzinfo=_utc)


def _to_micros(value):
    if value.tzinfo is None:
        value = value.replace(tzinfo=_utc)
    return (value - _epoch) // _datetime.timedelta(microseconds=1)


def _from_micros(micros):
    return _epoch + _datetime.timedelta(microseconds=micros)


def fault_class(wireName):
    """fault_class(wireName, /)
--

The exception class of a registered fault type."""
    cls = _faultClasses.get(wireName)
    if cls is None:
        cls = _make_fault_class(wireName)
    return cls
)PY";

// Slow path of fault_class(), taken when _faultClasses has no entry for the name.
PyObject* MakeFaultClassPy(PyObject*, PyObject* arg) {
   if (!PyUnicode_Check(arg)) {
      PyErr_SetString(PyExc_TypeError, "fault_class() argument must be a wire name (str)");
      return nullptr;
   }
   // Null for a str that has no UTF-8 form, such as one with a lone surrogate; the Python error is
   // then already set.
   const char* wireName = PyUnicode_AsUTF8(arg);
   if (wireName == nullptr) {
      return nullptr;
   }
   // The kind is tested before the static_cast below, which checks nothing itself.
   Brask::Type* type = Brask::FindType(wireName);
   if (type == nullptr || type->GetKind() != Brask::KIND_FAULT) {
      PyErr_Format(PyExc_ValueError, "no fault type \"%U\" is registered", arg);
      return nullptr;
   }
   // The class comes back as a borrowed reference, while a Python function must return one of its
   // own. Py_XINCREF lets a null result pass through as the failure.
   PyObject* cls = FaultClassFor(static_cast<Brask::DataObjectType*>(type));
   Py_XINCREF(cls);
   return cls;
}

// The function objects keep pointers to these entries, so the table must have static storage.
PyMethodDef gLibMethods[] = {
   {"_make_fault_class", MakeFaultClassPy, METH_O, nullptr},
   {"_backtrace_text", BacktraceTextPy, METH_O, nullptr},
   {nullptr, nullptr, 0, nullptr},
};

// Returns a borrowed reference. A missing name leaves a RuntimeError pending, so Start can do a
// run of lookups and check once at the end; the first missing name is the one reported.
PyObject* Attr(PyObject* dict, const char* name) {
   PyObject* value = PyDict_GetItemString(dict, name);
   if (value == nullptr && !PyErr_Occurred()) {
      PyErr_Format(PyExc_RuntimeError, "pynarwen start: %s is missing", name);
   }
   return value;
}

// Run by Py_FinalizeEx once the interpreter's objects are gone: the state pointed into it, so a
// later interpreter starts the bridge afresh.
void ForgetBridge() {
   // No Python reference is released here, because functions registered with Py_AtExit run when
   // the Python API may no longer be used.
   delete gBridge;
   gBridge = nullptr;
}

// Needs gBridge to be null. A step that fails before gBridge is assigned drops the module
// reference and leaves the bridge unstarted, with the Python error pending.
bool Start() {
   PyObject* module = PyModule_New("pynarwen");
   if (module == nullptr) {
      return false;
   }
   PyObject* dict = PyModule_GetDict(module);
   // The builtins and native functions go in before the source runs: its import and class
   // statements look up __import__ and __build_class__ in the builtins.
   if (PyDict_SetItemString(dict, "__builtins__", PyEval_GetBuiltins()) < 0 ||
       PyModule_AddFunctions(module, gLibMethods) < 0 || PyModule_AddFunctions(module, gMoManagerMethods) < 0 ||
       PyModule_AddFunctions(module, gRequestContextMethods) < 0) {
      Py_DECREF(module);
      return false;
   }
   // One dict serves as globals and locals. With two, the top-level names would land in the
   // locals, and a function such as fault_class could not find _faultClasses when called.
   PyObject* ran = PyRun_String(kModuleSource, Py_file_input, dict, dict);
   if (ran == nullptr) {
      Py_DECREF(module);
      return false;
   }
   Py_DECREF(ran);
   BridgeState state;
   // The pointers taken with Attr are borrowed from the module's dict and stay valid because the
   // module reference is kept. datetimeClass is a reference of its own.
   state.module = module;
   state.dataObjectClass = Attr(dict, "DataObject");
   state.moRefClass = Attr(dict, "ManagedObjectReference");
   state.typedArrayClass = Attr(dict, "TypedArray");
   state.methodFaultClass = Attr(dict, "MethodFault");
   state.faultClasses = Attr(dict, "_faultClasses");
   state.faultsNamespace = Attr(dict, "faults");
   PyObject* datetime = Attr(dict, "_datetime");
   state.toMicros = Attr(dict, "_to_micros");
   state.fromMicros = Attr(dict, "_from_micros");
   if (PyErr_Occurred()) {
      Py_DECREF(module);
      return false;
   }
   state.datetimeClass = PyObject_GetAttrString(datetime, "datetime");  // kept for the process
   if (state.datetimeClass == nullptr ||
       PyDict_SetItemString(PyImport_GetModuleDict(), "pynarwen", module) < 0 ||
       PyDict_SetItemString(PyImport_GetModuleDict(), "pynarwen.faults", state.faultsNamespace) < 0) {
      Py_DECREF(module);
      return false;
   }
   // Assigned before the loop below, because a GetBridge call made while the classes are built
   // would otherwise find null and enter Start again.
   gBridge = new BridgeState(state);  // the module reference is kept while the interpreter runs
   Py_AtExit(ForgetBridge);
   // Types registered by now get their class here; one registered later gets it when fault_class()
   // is first asked for it.
   for (Brask::Type* type : Brask::GetRegisteredTypes()) {
      if (type->GetKind() == Brask::KIND_FAULT && FaultClassFor(static_cast<Brask::DataObjectType*>(type)) == nullptr) {
         return false;
      }
   }
   return true;
}

} // namespace

// A null result always comes with a Python error pending. The RuntimeError covers a start that
// failed without setting one, as an injected failure does. The state stays owned here and must not
// be used after the interpreter ends.
BridgeState* GetBridge() {
   if (gBridge == nullptr && !PyNarwenLib_Init()) {
      if (!PyErr_Occurred()) {
         PyErr_SetString(PyExc_RuntimeError, "Failed to init PyNarwenLib");
      }
      return nullptr;
   }
   return gBridge;
}

// Only looks, whereas GetBridge would start the bridge.
bool BridgeStarted() { return gBridge != nullptr; }

// Reports the failure on both sides: the pending Python error is for the script, and the C++
// exception unwinds to the native function that returns null.
void ThrowPyError(PyObject* exceptionType, const std::string& text) {
   PyErr_SetString(exceptionType, text.c_str());
   throw ConversionException(text);
}

// The size is passed on so that an embedded NUL does not cut the text: "a\0b" gives three bytes.
// On failure Python's own error is already pending when the exception is thrown.
std::string Utf8Text(PyObject* str) {
   Py_ssize_t size = 0;
   const char* text = PyUnicode_AsUTF8AndSize(str, &size);
   if (text == nullptr) {
      throw ConversionException("text is not UTF-8");
   }
   return std::string(text, static_cast<std::size_t>(size));
}

} // namespace PyNarwen

bool PyNarwenLib_Init() {
   using PyNarwen::gBridge;
   // Tested before the started check, so an injected failure also shows on a running bridge. It
   // sets no Python error.
   if (Sim::ConsumeFailure("pynarwen.init")) {
      return false;
   }
   if (gBridge != nullptr) {
      return true;
   }
   return PyNarwen::Start();
}

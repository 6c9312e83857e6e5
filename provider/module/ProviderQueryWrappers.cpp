// Synchronous provider queries: the provider's answer, converted by the bridge.
#include "ApiWrappers.h"

#include "WrapperFrame.h"
#include "quarnmgmt-types/quarn/host/host.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

// Returns the provider's disk answer as a Python object. The call runs in three stages: the names
// are converted from Python, the provider works on the converted copy, and its answer is turned
// back into Python objects. A null return from any stage leaves before the next one starts.
PyObject* PyQueryDisksForQuarn(PyObject*, PyObject* args) {
   PyObject* namesObject = nullptr;
   if (!PyArg_ParseTuple(args, "O:QueryDisksForQuarn", &namesObject)) {
      return nullptr;
   }
   FrameOptions options;
   options.slot = 6;
   options.countedWhileQuarnDisabled = true;
   options.blockingBracket = true;
   options.mapsCtlExceptions = true;
   WrapperFrame frame("PyQueryDisksForQuarn", options);
   Halvek::Ref<Brask::Array<std::string>> names;
   if (!frame.Convert([&] { names = NarrowArgument<Brask::Array<std::string>>(namesObject); })) {
      return nullptr;
   }
   Halvek::Ref<Brask::Any> result;
   // The first callable writes the argument line and the second fills result through its captured
   // reference. result is therefore read only after Call has reported success.
   const bool answered = frame.Call(
      [&] { quarnSystemLogger->Log(6, "[%1] diskNames: %2", frame.GetName(), names); },
      [&] { quarnSystemProvider->QueryDisksForQuarn(names.GetPtr(), result); });
   if (!answered) {
      return nullptr;
   }
   return PyObject_FromBraskAny(result.GetPtr());
}

namespace {

// The bridge makes an empty Python list a list of texts; as a list of virtual machines it is
// an empty one.
Halvek::Ref<Brask::DataArray<Brask::KeyAnyValue>> NarrowVmList(PyObject* object) {
   // PyList_GET_SIZE does no type check of its own, so PyList_Check has to come first. An empty
   // list [] returns here with a new empty array, while a list with one machine, an empty tuple or
   // None goes on to NarrowArgument.
   if (PyList_Check(object) && PyList_GET_SIZE(object) == 0) {
      return new Brask::DataArray<Brask::KeyAnyValue>();
   }
   return NarrowArgument<Brask::DataArray<Brask::KeyAnyValue>>(object);
}

} // namespace

PyObject* PyQueryQuarnTovoStats(PyObject*, PyObject* args) {
   PyObject* hostsObject = nullptr;
   PyObject* vmsObject = nullptr;
   if (!PyArg_ParseTuple(args, "OO:QueryQuarnTovoStats", &hostsObject, &vmsObject)) {
      return nullptr;
   }
   FrameOptions options;
   options.slot = 23;
   options.countedWhileQuarnDisabled = true;
   options.blockingBracket = true;
   options.mapsCtlExceptions = true;
   WrapperFrame frame("PyQueryQuarnTovoStats", options);
   Halvek::Ref<Brask::Array<std::string>> hosts;
   Halvek::Ref<Brask::DataArray<Brask::KeyAnyValue>> vms;
   // Both arguments are converted in one step, so a failure in either one returns before the
   // provider is asked. Only the machine list needs the special case for empty input, because
   // hosts is a list of texts anyway.
   if (!frame.Convert([&] {
          hosts = NarrowArgument<Brask::Array<std::string>>(hostsObject);
          vms = NarrowVmList(vmsObject);
       })) {
      return nullptr;
   }
   Halvek::Ref<Ostra::Quarn::Host::TovoStats> result;
   const bool answered =
      frame.Call([] {}, [&] { quarnSystemProvider->QueryQuarnTovoStats(hosts.GetPtr(), vms.GetPtr(), result); });
   if (!answered) {
      return nullptr;
   }
   return PyObject_FromBraskAny(result.GetPtr());
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

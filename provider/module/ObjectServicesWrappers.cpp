// Python's direct way to the object services that remote clients reach through the object
// "quarnSystemEx": the profiles of objects and the objects of a profile.
#include "ApiWrappers.h"

#include "WrapperFrame.h"
#include "brask/BraskTypes.h"
#include "quarnmgmt-types/quarn/host/host.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

// Both wrappers throw this when quarnSystemExObject is unset, as it is once the exit cleanup has
// cleared it.
[[noreturn]] void ThrowNotSupported() {
   throw Brask::Fault::NotSupported::Exception(new Brask::Fault::NotSupported());
}

// An unset result reads as None.
PyObject* ResultToPython(Brask::Any* result) {
   if (result == nullptr) {
      Py_RETURN_NONE;
   }
   return PyObject_FromBraskAny(result);
}

} // namespace

// Works in three steps: the Python list becomes a native array, the object service is called with
// native values only, and its answer is turned back into Python objects. The native call therefore
// touches no Python object.
PyObject* PyGetAssociatedBrimoProfile(PyObject*, PyObject* args) {
   PyObject* uuidsObject = nullptr;
   if (!PyArg_ParseTuple(args, "O:GetAssociatedBrimoProfile", &uuidsObject)) {
      return nullptr;
   }
   WrapperFrame frame("PyGetAssociatedBrimoProfile", FrameOptions());
   Halvek::Ref<Brask::Array<std::string>> uuids;
   if (!frame.Convert([&] { uuids = NarrowArgument<Brask::Array<std::string>>(uuidsObject); })) {
      return nullptr;
   }
   Halvek::Ref<Brask::DataArray<Ostra::Quarn::Host::QuarnObjectProfileInfo>> result;
   const bool answered = frame.Call([] {},
                                    [&] {
                                       // Tested inside the call, so that the fault goes through
                                       // the frame as the service's own faults do.
                                       if (!quarnSystemExObject) {
                                          ThrowNotSupported();
                                       }
                                       // The result is declared outside the lambda because it is
                                       // converted only after the call has ended.
                                       quarnSystemExObject->GetAssociatedBrimoProfile(uuids.GetPtr(), result);
                                    });
   if (!answered) {
      return nullptr;
   }
   return ResultToPython(result.GetPtr());
}

PyObject* PyGetAssociatedObjects(PyObject*, PyObject* args) {
   const char* profileId = nullptr;
   // These stay unset when parsing fails, which is harmless only because the function then returns
   // before reading them. All of them are required positions in the argument tuple.
   PyObject *generationObject, *startObject, *limitObject;
   if (!PyArg_ParseTuple(args, "sOOO:GetAssociatedObjects", &profileId, &generationObject, &startObject,
                         &limitObject)) {
      return nullptr;
   }
   WrapperFrame frame("PyGetAssociatedObjects", FrameOptions());
   const std::string brimoProfileId(profileId);
   Halvek::Optional<int> generation, start, limit;
   // The numbers are converted together in one step before the service is called, so a failed
   // conversion returns null without reaching it.
   if (!frame.Convert([&] {
          PyObject_AsBraskPrimitive(generationObject, generation);
          PyObject_AsBraskPrimitive(startObject, start);
          PyObject_AsBraskPrimitive(limitObject, limit);
       })) {
      return nullptr;
   }
   quarnSystemLogger->Log(6, "PyGetAssociatedObjects brimoProfileId: %1", brimoProfileId);
   Halvek::Ref<Ostra::Quarn::Host::QuarnAssociatedObjectsResult> result;
   const bool answered = frame.Call([] {},
                                    [&] {
                                       if (!quarnSystemExObject) {
                                          quarnSystemLogger->Log(3, "PyGetAssociatedObjects quarnSystemEx not initialized");
                                          ThrowNotSupported();
                                       }
                                       // Generation, start and limit are passed on as optionals,
                                       // with no range check or default applied here; their
                                       // meaning is left to the service.
                                       quarnSystemExObject->GetAssociatedObjects(brimoProfileId, generation, start,
                                                                                 limit, result);
                                    });
   if (!answered) {
      return nullptr;
   }
   return ResultToPython(result.GetPtr());
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

// Synchronous provider queries: the provider's answer, converted by the bridge.
#include "ApiWrappers.h"

#include "WrapperFrame.h"

namespace Quarn {
namespace PyQuarnMOProviderUtil {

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
   const bool answered = frame.Call(
      [&] { quarnSystemLogger->Log(6, "[%1] diskNames: %2", frame.GetName(), names); },
      [&] { quarnSystemProvider->QueryDisksForQuarn(names.GetPtr(), result); });
   if (!answered) {
      return nullptr;
   }
   return PyObject_FromBraskAny(result.GetPtr());
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

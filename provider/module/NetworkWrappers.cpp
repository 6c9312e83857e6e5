// The storage interfaces from Python: their names by traffic type, and a refresh.
#include "ApiWrappers.h"

#include "NicTrafficNames.h"
#include "WrapperFrame.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnPlugin.h"

#include <string>
#include <vector>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

// For calls that need the provider lock throughout; PyGetQuarnNicConfigs uses plain options
// instead and takes the lock itself, around the query alone.
FrameOptions LockedOptions() {
   FrameOptions options;
   options.providerLock = true;
   return options;
}

} // namespace

PyObject* PyGetQuarnNicConfigs(PyObject*, PyObject* args) {
   const char* typeText = nullptr;
   if (!PyArg_ParseTuple(args, "s:GetQuarnNicConfigs", &typeText)) {
      return nullptr;
   }
   const std::string trafficType(typeText);
   WrapperFrame frame("PyGetQuarnNicConfigs", FrameOptions());
   std::vector<Quarnsvc::QuarnNicConfig> nics;
   const bool answered = frame.Call([] {}, [&] {
      // An empty type asks for both kinds. The check sits inside the call so that its fault leaves
      // the same way as one from the provider.
      if (!trafficType.empty() && trafficType != "quarn" && trafficType != "witness") {
         quarnSystemLogger->Log(4, "PyGetQuarnNicConfigs unknown traffic type: %1", trafficType);
         Brask::ThrowInvalidArgument("trafficType");
      }
      {
         WrapperFrame::ProviderLock lock(true);
         quarnSystemProvider->GetQuarnNicConfigs(nics);
      }
      quarnSystemLogger->Log(6, "PyGetQuarnNicConfigs %1 QUARN nics", nics.size());
   });
   if (!answered) {
      return nullptr;
   }
   // The provider returns every interface, and the type filters only the rows built here. A kind
   // without names gets no row: "witness" with only quarn names present gives an array without
   // rows, not None.
   const Nerra::NicTrafficNames names = Nerra::SplitNicNamesByTraffic(nics);
   Halvek::Ref<Brask::DataArray<Brask::KeyAnyValue>> result = new Brask::DataArray<Brask::KeyAnyValue>();
   if (names.quarn->GetLength() != 0 && (trafficType.empty() || trafficType == "quarn")) {
      Nerra::AppendKeyAnyValue(*result, "quarn", names.quarn.GetPtr());
   }
   if (names.witness->GetLength() != 0 && (trafficType.empty() || trafficType == "witness")) {
      Nerra::AppendKeyAnyValue(*result, "witness", names.witness.GetPtr());
   }
   return PyObject_FromBraskAny(result.GetPtr());
}

PyObject* PyRefreshQuarnUlknics(PyObject*, PyObject* args) {
   const char* name = nullptr;
   // The "z" format also accepts None, which leaves name null and refreshes all interfaces; an
   // empty string still counts as a name and goes to the plugin.
   if (!PyArg_ParseTuple(args, "z:RefreshQuarnUlknics", &name)) {
      return nullptr;
   }
   const bool named = name != nullptr;
   const std::string ulknic = named ? name : std::string();
   WrapperFrame frame("PyRefreshQuarnUlknics", LockedOptions());
   const bool answered = frame.Call([] {}, [&] {
      try {
         if (named) {
            Pellux::QuarnPluginFactory::GetQuarnPlugin()->RefreshUlknic(ulknic);
         } else {
            quarnSystemProvider->RefreshQuarnUlknics();
         }
      } catch (const Pellux::Lib::Quarn::QuarnCtlException& e) {
         // This failure is only logged, so the call still counts as answered and Python gets None.
         // Other exceptions are not caught here and pass to the frame. Without a name, the logged
         // name is empty.
         quarnSystemLogger->Log(3, "PyRefreshQuarnUlknics with %1 is failed: %2", ulknic, e.GetMessage());
      }
   });
   if (!answered) {
      return nullptr;
   }
   Py_RETURN_NONE;
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

// Synchronous queries of the host's cluster status, runtime information, configuration, resync
// IOPS and metrics configuration.
#include "ApiWrappers.h"

#include "WrapperFrame.h"
#include "ulkctl/QuarnPlugin.h"

#include <string>
#include <vector>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

// A wrapper whose target fills one result object of the provider.
template <typename Result, typename Target>
PyObject* QueryOne(const char* name, const FrameOptions& options, Target target) {
   // The frame lives for the whole function, so the result is converted to a Python object while
   // the frame still exists. The target only fills `result`; it neither builds Python objects nor
   // returns anything.
   WrapperFrame frame(name, options);
   Halvek::Ref<Result> result;
   if (!frame.Call([] {}, [&] { target(result); })) {
      // A null return tells Python that an exception is pending, so this path relies on the frame
      // having set one.
      return nullptr;
   }
   return PyObject_FromBraskAny(result.GetPtr());
}

// The three flags are positional and easy to swap: blocking bracket, provider lock,
// control-exception mapping. For example, Options(13, true, false, true) brackets the call as
// blocking, takes no provider lock and maps control exceptions.
FrameOptions Options(int slot, bool blocking, bool lock, bool mapsCtl) {
   FrameOptions options;
   options.slot = slot;
   // Slot 4 gives true here; the slot -1 used by PyQueryHostStatusEx gives false.
   options.countedWhileQuarnDisabled = slot >= 0;
   options.blockingBracket = blocking;
   options.providerLock = lock;
   options.mapsCtlExceptions = mapsCtl;
   return options;
}

} // namespace

PyObject* PyQueryHostStatus(PyObject*, PyObject*) {
   return QueryOne<Ostra::Quarn::Host::ClusterStatus>(
      "PyQueryHostStatus", Options(4, false, true, false),
      [](Halvek::Ref<Ostra::Quarn::Host::ClusterStatus>& status) {
         quarnSystemProvider->QueryHostStatus(status, std::string());
      });
}

PyObject* PyGetQuarnRuntimeInfo(PyObject*, PyObject*) {
   return QueryOne<Ostra::Quarn::Host::QuarnRuntimeInfo>(
      "PyGetQuarnRuntimeInfo", Options(12, false, true, false),
      [](Halvek::Ref<Ostra::Quarn::Host::QuarnRuntimeInfo>& info) { quarnSystemProvider->GetQuarnRuntimeInfo(info); });
}

PyObject* PyGetConfig(PyObject*, PyObject*) {
   return QueryOne<Ostra::Quarn::Host::ConfigInfo>(
      "PyGetConfig", Options(13, true, false, true), [](Halvek::Ref<Ostra::Quarn::Host::ConfigInfo>& config) {
         quarnSystemProvider->GetConfig(config, false, true);
         quarnSystemLogger->Log(7, "PyGetConfig - config:%1", Brask::SkipUnsetFormatter(config.GetPtr()));
      });
}

PyObject* PyGetResyncIops(PyObject*, PyObject*) {
   return QueryOne<Ostra::Quarn::ResyncIopsInfo>(
      "PyGetResyncIops", Options(14, true, true, true), [](Halvek::Ref<Ostra::Quarn::ResyncIopsInfo>& info) {
         quarnSystemProvider->GetResyncIops(info);
         quarnSystemLogger->Log(7, "PyGetResyncIops: %1", Brask::SkipUnsetFormatter(info.GetPtr()));
      });
}

PyObject* PyGetQuarnMetricsConfig(PyObject*, PyObject*) {
   return QueryOne<Ostra::Quarn::MetricsConfig>(
      "PyGetQuarnMetricsConfig", Options(29, false, false, true),
      [](Halvek::Ref<Ostra::Quarn::MetricsConfig>& config) { quarnSystemProvider->GetQuarnMetricsConfig(config); });
}

PyObject* PyQueryHostStatusEx(PyObject*, PyObject* args) {
   // PyArg_ParseTuple leaves this untouched when the optional argument is missing, so an omitted
   // argument and an explicit None take the same path.
   PyObject* uuidsObject = Py_None;
   if (!PyArg_ParseTuple(args, "|O:QueryHostStatusEx", &uuidsObject)) {
      return nullptr;
   }
   // No provider lock is requested for the whole call, because the loop below takes it separately
   // for each cluster.
   WrapperFrame frame("PyQueryHostStatusEx", Options(-1, false, false, true));
   Halvek::Ref<Brask::Array<std::string>> uuids;
   // Reading the Python argument has to happen before Call, whose work runs without the
   // interpreter lock.
   if (!frame.Convert([&] { uuids = NarrowArgument<Brask::Array<std::string>>(uuidsObject); })) {
      return nullptr;
   }
   using Ostra::Quarn::Host::ClusterStatus;
   Halvek::Ref<Brask::DataArray<ClusterStatus>> statuses = new Brask::DataArray<ClusterStatus>();
   const bool answered = frame.Call([] {}, [&] {
      std::vector<std::string> wanted;
      if (uuids) {
         wanted = uuids->GetValues();
      }
      // An absent list and an empty one both end here and mean the clusters the plug-in reports,
      // so a caller cannot ask for zero clusters.
      if (wanted.empty()) {
         Pellux::QuarnPluginFactory::GetQuarnPlugin()->GetClusterUuids(wanted);
      }
      for (const std::string& uuid : wanted) {
         Halvek::Ref<ClusterStatus> status;
         {
            // Held for one query at a time, so other users of the provider can get in between
            // clusters; the append happens after it is released.
            WrapperFrame::ProviderLock lock(true);
            quarnSystemProvider->QueryHostStatus(status, uuid);
         }
         // A cluster without a status is skipped, so results may not line up with the request:
         // three uuids with one null status give two entries.
         if (status) {
            statuses->Append(status.GetPtr());
         }
      }
   });
   // Statuses gathered before a failure are discarded; the caller gets all of the answer or an
   // exception.
   if (!answered) {
      return nullptr;
   }
   return PyObject_FromBraskAny(statuses.GetPtr());
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

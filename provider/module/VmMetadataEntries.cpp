// UpdateVmMetadata, QueryVmMetadata and ClearVmMetadata: arguments converted under the
// interpreter lock, the directory and storage-object work done without it.
#include "PyNorvexUtilEntries.h"

#include "VmMetadata.h"
#include "WrapperFrame.h"

#include <string>

namespace Quarn {
namespace PyNorvexUtil {

namespace {

using PyQuarnMOProviderUtil::FrameOptions;
using PyQuarnMOProviderUtil::NarrowArgument;
using PyQuarnMOProviderUtil::WrapperFrame;

// Replaces an update timeout of zero or less.
constexpr long kDefaultUpdateTimeout = 30000;

FrameOptions MetadataFrame() {
   FrameOptions options;
   options.mapsCtlExceptions = true;
   return options;
}

// Runs `work` without the interpreter lock and hands back the results it made.
template <typename Work>
PyObject* RunForResults(WrapperFrame& frame, Work&& work) {
   // Stays null until work assigns it. The conversion to Python objects waits until Call has
   // returned, because it needs the interpreter lock that work runs without.
   Halvek::Ref<VmMetadataResultArray> results;
   if (!frame.Call([] {}, [&] { work(results); })) {
      return nullptr;
   }
   return PyObject_FromBraskAny(results.GetPtr());
}

} // namespace

// Applies the given metadata inputs and returns one array of results. The timeout is normalized
// and the inputs are converted before any storage work begins.
PyObject* UpdateVmMetadata(PyObject*, PyObject* args) {
   PyObject* inputsObject = nullptr;
   int timeout = 0;
   if (!PyArg_ParseTuple(args, "Oi:UpdateVmMetadata", &inputsObject, &timeout)) {
      return nullptr;
   }
   // A timeout of 0 or -5 becomes 30000, while 1500 is passed on as 1500.
   const long effectiveTimeout = timeout <= 0 ? kDefaultUpdateTimeout : timeout;
   WrapperFrame frame("UpdateVmMetadata", MetadataFrame());
   Halvek::Ref<VmMetadataInputArray> inputs;
   // An empty list carries no element type to check; it stands for no inputs, like None.
   const bool empty = (PyList_Check(inputsObject) && PyList_GET_SIZE(inputsObject) == 0) ||
                      (PyTuple_Check(inputsObject) && PyTuple_GET_SIZE(inputsObject) == 0);
   // For an empty list or tuple the conversion is skipped and inputs stays null, which is what
   // UpdateMetadata then receives.
   if (!empty && !frame.Convert([&] { inputs = NarrowArgument<VmMetadataInputArray>(inputsObject); })) {
      return nullptr;
   }
   return RunForResults(frame, [&](Halvek::Ref<VmMetadataResultArray>& results) {
      // Allocated before the update, so the callee has an array to append to.
      results = new VmMetadataResultArray();
      UpdateMetadata(Halvek::Service::Logger::sDefaultLogger, effectiveTimeout, inputs.GetPtr(), results);
   });
}

// Looks up metadata either for the given machines or for a whole datastore, depending on whether
// any IDs were passed.
PyObject* QueryVmMetadata(PyObject*, PyObject* args) {
   PyObject* vmIdsObject = nullptr;
   const char* datastoreUrl = nullptr;
   if (!PyArg_ParseTuple(args, "Oz:QueryVmMetadata", &vmIdsObject, &datastoreUrl)) {
      return nullptr;
   }
   WrapperFrame frame("QueryVmMetadata", MetadataFrame());
   Halvek::Ref<Brask::Array<std::string>> vmIds;
   if (!frame.Convert([&] { vmIds = NarrowArgument<Brask::Array<std::string>>(vmIdsObject); })) {
      return nullptr;
   }
   // None for the URL arrives as a null pointer, from which a std::string must not be built, so it
   // becomes an empty text.
   const std::string url = datastoreUrl != nullptr ? datastoreUrl : "";
   return RunForResults(frame, [&](Halvek::Ref<VmMetadataResultArray>& results) {
      Halvek::Service::Logger* logger = Halvek::Service::Logger::sDefaultLogger;
      // IDs take precedence: with at least one ID the URL is not used. A null or zero-length list
      // falls through to the query by URL.
      if (vmIds && vmIds->GetLength() > 0) {
         RetrieveMetadata(logger, vmIds.GetPtr(), results);
      } else {
         RetrieveAllMetadata(logger, url, results);
      }
   });
}

PyObject* ClearVmMetadata(PyObject*, PyObject* args) {
   int timeout = 0;
   if (!PyArg_ParseTuple(args, "i:ClearVmMetadata", &timeout)) {
      return nullptr;
   }
   WrapperFrame frame("ClearVmMetadata", MetadataFrame());
   return RunForResults(frame, [&](Halvek::Ref<VmMetadataResultArray>& results) {
      results = new VmMetadataResultArray();
      // Unlike in UpdateVmMetadata, the timeout goes through unchanged, so zero and negative
      // values reach ClearMetadata as given.
      ClearMetadata(Halvek::Service::Logger::sDefaultLogger, timeout, results);
   });
}

} // namespace PyNorvexUtil
} // namespace Quarn

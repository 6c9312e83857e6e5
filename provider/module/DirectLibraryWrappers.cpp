// Module functions that call the kernel-control plug-in and library directly: cluster join and
// leave, preferred fault domains, the configuration generation, the shared secret and the
// cloud credentials. None takes the provider lock or the blocking bracket.
#include "ApiWrappers.h"

#include "WrapperFrame.h"
#include "ulkctl/QuarnPlugin.h"
#include "ulkctl/QuarnUtil.h"

#include <string>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

using UlkCtl::Quarn::QuarnUtil;

// No slot is set here, so a function that wants to be counted has to add one itself, as the shared
// secret function does.
FrameOptions Direct(bool mapsCtl) {
   FrameOptions options;
   options.mapsCtlExceptions = mapsCtl;
   return options;
}

// The host's current cluster when the caller named none.
std::string ClusterOrCurrent(Pellux::Quarn::QuarnInfo& plugin, const std::string& clusterUuid) {
   return clusterUuid.empty() ? plugin.GetCurrentClusterUuid() : clusterUuid;
}

const int kSharedSecretSlot = 21;

// Writes the call counter of each slot to the log, one line per slot, between a start and an end
// line.
void DumpCallCounters() {
   // Leaves before the loop when the logger's level is below 6, the level of these lines, so a
   // quieter logger costs one comparison.
   if (quarnSystemLogger->GetLevel() < 6) {
      return;
   }
   quarnSystemLogger->Log(6, "PyFetchQuarnSharedSecret - Dumping QuarnSystem APIs calling counter:");
   // Each counter is loaded separately while other threads may be counting, so the lines are not
   // one consistent snapshot.
   for (int i = 0; i < kApiCallCounterCount; ++i) {
      quarnSystemLogger->Log(6, "PyFetchQuarnSharedSecret - callCounter[%1] = %2", i, apiCallCounters[i].load());
   }
   quarnSystemLogger->Log(6, "PyFetchQuarnSharedSecret - Complete dumping QuarnSystem APIs calling counter");
}

} // namespace

PyObject* PyJoinCluster(PyObject*, PyObject* args) {
   const char* uuidText = nullptr;
   int number = 0;
   const char* text = nullptr;
   int flag = 0;
   if (!PyArg_ParseTuple(args, "sisi:JoinCluster", &uuidText, &number, &text, &flag)) {
      return nullptr;
   }
   // Both texts are copied out of the Python arguments first, and the work below uses only the
   // copies.
   const std::string uuid(uuidText);
   const std::string second(text);
   WrapperFrame frame("PyJoinCluster", Direct(true));
   if (!frame.Call([] {}, [&] {
          // Fetching the plug-in belongs inside the callable, so that a failure to get it passes
          // through the frame like a failure of the join itself.
          Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin = Pellux::QuarnPluginFactory::GetQuarnPlugin();
          // An unparsable UUID fails here, before any join.
          const QUARNUUID cluster = QuarnUtil::StringToQuarnUuid(uuid);
          // The flag arrives as a C int, and any nonzero value becomes true.
          plugin->JoinCluster(cluster, number, second, flag != 0, 0, 0);
       })) {
      return nullptr;
   }
   Py_RETURN_NONE;
}

// Takes no arguments and does not look at the tuple; the plug-in is fetched and used within one
// expression, whose temporary reference lasts until the call returns.
PyObject* PyLeaveCluster(PyObject*, PyObject*) {
   WrapperFrame frame("PyLeaveCluster", Direct(true));
   if (!frame.Call([] {}, [] { Pellux::QuarnPluginFactory::GetQuarnPlugin()->LeaveCluster(0); })) {
      return nullptr;
   }
   Py_RETURN_NONE;
}

PyObject* PySetPreferredFaultDomain(PyObject*, PyObject* args) {
   const char* name = nullptr;
   // The UUID is optional: the parser leaves this initial value in place when the caller omits it.
   const char* uuidText = "";
   if (!PyArg_ParseTuple(args, "s|s:SetPreferredFaultDomain", &name, &uuidText)) {
      return nullptr;
   }
   const std::string faultDomain(name);
   const std::string uuid(uuidText);
   WrapperFrame frame("PySetPreferredFaultDomain", Direct(true));
   if (!frame.Call([] {}, [&] {
          Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin = Pellux::QuarnPluginFactory::GetQuarnPlugin();
          // The cluster is resolved through the same plug-in reference that makes the change, and
          // an explicit UUID skips the lookup of the current cluster.
          plugin->SetPreferredFaultDomain(faultDomain, ClusterOrCurrent(*plugin, uuid));
       })) {
      return nullptr;
   }
   Py_RETURN_NONE;
}

PyObject* PyGetPreferredFaultDomain(PyObject*, PyObject* args) {
   const char* uuidText = "";
   if (!PyArg_ParseTuple(args, "|s:GetPreferredFaultDomain", &uuidText)) {
      return nullptr;
   }
   const std::string uuid(uuidText);
   // Created outside the callable because the conversion to a Python object after the call still
   // needs it.
   Halvek::Ref<Brask::Array<std::string>> result = new Brask::Array<std::string>();
   WrapperFrame frame("PyGetPreferredFaultDomain", Direct(true));
   if (!frame.Call([] {}, [&] {
          Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin = Pellux::QuarnPluginFactory::GetQuarnPlugin();
          std::string first;
          std::string second;
          // The library fills both strings by reference, and they are appended only after it
          // returns. A successful call therefore yields exactly two entries in this order, even if
          // one is empty, and callers can rely on the position.
          QuarnUtil::GetPreferredFaultDomainInfo(ClusterOrCurrent(*plugin, uuid), first, second);
          result->Append(first);
          result->Append(second);
       })) {
      return nullptr;
   }
   return PyObject_FromBraskAny(result.GetPtr());
}

PyObject* PyUpdateConfigGeneration(PyObject*, PyObject* args) {
   PyObject* generationObject = nullptr;
   const char* uuidText = "";
   if (!PyArg_ParseTuple(args, "O|s:UpdateConfigGeneration", &generationObject, &uuidText)) {
      return nullptr;
   }
   const std::string uuid(uuidText);
   WrapperFrame frame("PyUpdateConfigGeneration", Direct(true));
   Halvek::Ref<Ostra::Cluster::QuarnConfigGeneration> generation;
   // The generation is narrowed and checked in the conversion step, so a bad argument fails before
   // anything is logged or changed.
   if (!frame.Convert([&] {
          generation = NarrowArgument<Ostra::Cluster::QuarnConfigGeneration>(generationObject);
          // None narrows to an empty reference rather than failing, and the work below
          // dereferences it, so it has to be refused here.
          if (!generation) {
             throw Halvek::Exception("UpdateConfigGeneration needs a configuration generation, not None");
          }
       })) {
      return nullptr;
   }
   if (!frame.Call(
          [&] {
             // Logs the UUID as the caller gave it, so an empty one shows as empty and not as the
             // current cluster that is used in its place.
             quarnSystemLogger->Log(5, "Update config generation to : %1, clusterUuid: %2",
                                    Brask::SkipUnsetFormatter(generation.GetPtr()), uuid);
          },
          [&] {
             Halvek::Ref<Pellux::Quarn::QuarnInfo> plugin = Pellux::QuarnPluginFactory::GetQuarnPlugin();
             plugin->UpdateConfigGeneration(generation->mrdUuid, generation->genNum, generation->genTime,
                                            ClusterOrCurrent(*plugin, uuid), 0);
          })) {
      return nullptr;
   }
   Py_RETURN_NONE;
}

PyObject* PyFetchQuarnSharedSecret(PyObject*, PyObject*) {
   // Kernel-control exceptions are not mapped for this function, unlike for the cluster and fault
   // domain functions above.
   FrameOptions options = Direct(false);
   options.slot = kSharedSecretSlot;
   options.countedWhileQuarnDisabled = true;
   WrapperFrame frame("PyFetchQuarnSharedSecret", options);
   std::string secret;
   if (!frame.Call([] {}, [&] {
          // The secret is fetched before the dump, so a fetch that throws writes no counters.
          secret = QuarnUtil::FetchQuarnSharedSecret(true);
          DumpCallCounters();
       })) {
      return nullptr;
   }
   // The explicit size keeps embedded zero bytes. The bytes must be valid UTF-8; otherwise this
   // returns null with a decoding error set.
   return PyUnicode_FromStringAndSize(secret.data(), static_cast<Py_ssize_t>(secret.size()));
}

PyObject* PyQueryQuarnAwsCredentials(PyObject*, PyObject*) {
   WrapperFrame frame("PyQueryQuarnAwsCredentials", Direct(false));
   Halvek::Ref<Ostra::Quarn::Host::QuarnAwsCredentials> credentials = new Ostra::Quarn::Host::QuarnAwsCredentials();
   if (!frame.Call([] {}, [&] {
          // The library fills plain strings, which are copied to the result's fields only after
          // the query returns, so a query that throws leaves those fields untouched.
          std::string accessKeyId, secretAccessKey, sessionToken, region;
          QuarnUtil::QueryQuarnAwsCredentials(accessKeyId, secretAccessKey, sessionToken, region);
          credentials->accessKeyId = accessKeyId;
          credentials->secretAccessKey = secretAccessKey;
          credentials->sessionToken = sessionToken;
          credentials->region = region;
       })) {
      return nullptr;
   }
   // Building the Python object waits until the frame's call is over, because creating Python
   // objects needs the interpreter lock.
   return PyObject_FromBraskAny(credentials.GetPtr());
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

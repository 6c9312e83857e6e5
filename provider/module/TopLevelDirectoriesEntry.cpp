// GetTopLevelDirectories: the namespaces of a datastore container, as key/value pairs of the
// directory name and the UUID text of the object that holds it.
#include "PyNorvexUtilEntries.h"

#include "NorvexUtil.h"
#include "PyNorvexUtil.h"
#include "SubscrMgr.h"
#include "WrapperFrame.h"
#include "norvex/QuarnStorage.h"
#include "ostra/host-storage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Quarn {
namespace PyNorvexUtil {

namespace {

using PyQuarnMOProviderUtil::FrameOptions;
using PyQuarnMOProviderUtil::WrapperFrame;

// "quarn:" and two groups of eight two-digit bytes; the number of bytes read.
int ParseContainerId(const char* text, QUARNUUID& container) {
   // Bytes are collected here first, so container stays untouched unless all sixteen were read.
   unsigned char b[16] = {};
   // sscanf returns how many bytes it converted and stops at the first mismatch.
   // "quarn:0102030405060708-090a0b0c0d0e0f10" gives 16, the same text without the hyphen gives 8,
   // a wrong prefix gives 0, and an empty text gives EOF, which is negative.
   const int read = std::sscanf(text,
                                "quarn:%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx-"
                                "%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx",
                                &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &b[8], &b[9], &b[10], &b[11],
                                &b[12], &b[13], &b[14], &b[15]);
   if (read == 16) {
      std::memcpy(container.bytes, b, sizeof b);
   }
   return read;
}

} // namespace

PyObject* GetTopLevelDirectories(PyObject*, PyObject* args) {
   const char* containerId = nullptr;
   // The "z" format also accepts None, which arrives as a null pointer and selects the default
   // container.
   if (!PyArg_ParseTuple(args, "z:GetTopLevelDirectories", &containerId)) {
      // The parser's own error is replaced, so a bad argument raises RuntimeError like the ID
      // checks below.
      PyErr_Clear();
      PyErr_SetString(PyExc_RuntimeError, "Unable to parse yelt container ID!");
      return nullptr;
   }
   // Both IDs start zeroed, and for None they reach the listing call that way.
   QUARNUUID container{};
   QUARNUUID subCluster{};
   if (containerId != nullptr) {
      // Comparing with "less than 16" also catches the negative EOF result.
      if (ParseContainerId(containerId, container) < 16) {
         PyErr_SetString(PyExc_RuntimeError, "Invalid container UUID!");
         return nullptr;
      }
      // This lookup and the checks around it run before the frame, with the interpreter lock still
      // held, so they can set the Python error directly.
      if (QUARN_GetClusterIdForContainerId(&container, &subCluster) != 0) {
         PyErr_SetString(PyExc_RuntimeError, "Invalid subCluster UUID!");
         return nullptr;
      }
      // A container whose ID equals its sub-cluster ID is passed on as the zero ID, the same
      // container value that None gives. subCluster keeps the real ID, so the two cases still
      // differ in the listing call.
      if (std::memcmp(container.bytes, subCluster.bytes, sizeof container.bytes) == 0) {
         container = QUARNUUID{};
      }
   }
   if (Halvek::Service::Logger* logger = GetLogger()) {
      // Logged after the replacement above, so %1 shows the caller's text while %2 shows the ID
      // really used.
      logger->Log(Halvek::Service::kLogVerbose,
                  "GetTopLevelDirectories for yelt container %1 (quarnUuid %2) subClusterUuid %3",
                  containerId != nullptr ? containerId : "default", QuarnUuidLogFormatter(container),
                  QuarnUuidLogFormatter(subCluster));
   }
   FrameOptions options;
   options.mapsCtlExceptions = true;
   WrapperFrame frame("GetTopLevelDirectories", options);
   // Created before the call, so a container without directories gives an empty array instead of a
   // null reference.
   Halvek::Ref<Brask::DataArray<Ostra::KeyValue>> result = new Brask::DataArray<Ostra::KeyValue>();
   const bool listed = frame.Call([] {},
                                  [&] {
                                     std::vector<std::pair<std::string, std::string>> directories;
                                     Halvek::Ref<QuarnNorvexUtil::NorvexUtil> norvex =
                                        new QuarnNorvexUtil::NorvexUtil();
                                     norvex->ListTopLevelDirectories(container, subCluster, directories);
                                     for (const auto& directory : directories) {
                                        Halvek::Ref<Ostra::KeyValue> pair = new Ostra::KeyValue();
                                        pair->key = directory.first;
                                        pair->value = directory.second;
                                        result->Append(pair.GetPtr());
                                     }
                                  });
   if (!listed) {
      return nullptr;
   }
   return PyObject_FromBraskAny(result.GetPtr());
}

} // namespace PyNorvexUtil
} // namespace Quarn

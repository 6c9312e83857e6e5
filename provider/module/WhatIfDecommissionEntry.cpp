// QueryWhatIfDecommission: what a decommission of this host would do to one object under each
// of the three evacuation modes.
#include "PyNorvexUtilEntries.h"

#include "NorvexHAMetadata.h"
#include "NorvexUtil.h"
#include "PyNorvexUtil.h"
#include "SubscrMgr.h"
#include "WrapperFrame.h"
#include "brask/Generated.h"
#include "quarnmgmt-types/quarn/host/host.h"
#include "ulkctl/QuarnUtil.h"
#include "ulkstatus/UlkReturnStatus.h"

#include <cstring>
#include <string>

namespace Quarn {
namespace PyNorvexUtil {

namespace {

using Ostra::Quarn::Host::QuarnWhatIfEvacDetail;
using Ostra::Quarn::Host::QuarnWhatIfEvacResult;
using PyQuarnMOProviderUtil::FrameOptions;
using PyQuarnMOProviderUtil::WrapperFrame;

constexpr uint32_t kWitnessNodeType = 1;
constexpr const char* kWitnessMessageKey = "ostra.host.quarnDecommissioning.whatIfNotSupportedOnWitnessHost";

// The unit logger is set by the module's start-up; without it nothing is logged.
template <typename... Args>
void UnitLog(int level, const char* format, const Args&... args) {
   // The pointer is fetched once, and that same pointer is both tested and used.
   if (Halvek::Service::Logger* logger = GetLogger()) {
      logger->Log(level, format, args...);
   }
}

// Hands the library's result back on every way out.
class WhatIfResultScope {
public:
   // Zeroed so that the destroy call finds defined contents even where the library wrote nothing.
   explicit WhatIfResultScope(QuarnNorvexUtil::NorvexUtil& norvex) : _norvex(norvex) {
      std::memset(&result, 0, sizeof result);
   }
   ~WhatIfResultScope() {
      // Without a Run there is nothing to hand back, so the library is not called.
      if (_filled) {
         _norvex.WhatIfDecomDestroy(&result);
      }
   }
   // A copy would hand the same library result back twice.
   WhatIfResultScope(const WhatIfResultScope&) = delete;
   WhatIfResultScope& operator=(const WhatIfResultScope&) = delete;

   int32_t Run(const QUARNUUID& object) {
      // Set before the call, so a query that fails or throws partway still has its result handed
      // back.
      _filled = true;
      return _norvex.WhatIfDecom(object, &result);
   }

   QuarnWhatIf_DecomResult result;

private:
   // Only a reference: the NorvexUtil object has to outlive this scope because the destructor
   // calls it.
   QuarnNorvexUtil::NorvexUtil& _norvex;
   bool _filled = false;
};

// Builds texts of its own, so the returned array stays valid after the library's list is
// destroyed. A count of 0 gives an empty array, not null.
Halvek::Ref<Brask::Array<std::string>> UuidTexts(const QuarnWhatIf_UuidList& list) {
   Halvek::Ref<Brask::Array<std::string>> texts = new Brask::Array<std::string>();
   for (uint32_t i = 0; i < list.count; ++i) {
      texts->Append(QuarnUuidToText(list.items[i]));
   }
   return texts;
}

// Converts one mode's result. Only a success value of exactly 1 counts as success. The sync size
// and object lists are then filled, otherwise the missing space and the reason for failure, and
// the fields of the other branch keep their defaults.
Halvek::Ref<QuarnWhatIfEvacDetail> MakeDetail(const QuarnWhatIf_ModeResult& mode) {
   Halvek::Ref<QuarnWhatIfEvacDetail> detail = new QuarnWhatIfEvacDetail();
   const bool success = mode.success == 1;
   detail->success = success;
   if (success) {
      detail->bytesToSync = static_cast<long>(mode.bytesToSync);
      detail->inaccessibleObjects = UuidTexts(mode.inaccessibleObjects);
      detail->incompliantObjects = UuidTexts(mode.incompliantObjects);
   } else {
      detail->extraSpaceNeeded = static_cast<long>(mode.extraSpaceNeeded);
      detail->failedDueToInaccessibleObjects = mode.failedDueToInaccessibleObjects == 1;
   }
   return detail;
}

// Raises NotSupported with a message key attached, so the caller can show a localized reason. The
// key has to be appended before the throw, which does not return.
[[noreturn]] void ThrowNotSupportedOnWitness() {
   Halvek::Ref<Brask::Fault::NotSupported> fault = new Brask::Fault::NotSupported();
   Halvek::Ref<Brask::LocalizableMessage> message = new Brask::LocalizableMessage();
   message->key = kWitnessMessageKey;
   fault->GetFaultMessage()->Append(message.GetPtr());
   fault->_Throw();
}

// Runs inside the frame's Call, so it reports problems by throwing and does not touch Python's
// error state.
Halvek::Ref<QuarnWhatIfEvacResult> QueryWhatIf(const QUARNUUID& object, const std::string& uuidText) {
   // The feature switch and the node type are checked before a library object is created, so a
   // refused request makes no what-if query.
   if (!UlkCtl::Quarn::QuarnUtil::IsQuarnFeatureEnabled(UlkCtl::Quarn::QUARN_FEATURE_WHAT_IF_DECOM)) {
      Halvek::Ref<Brask::Fault::NotImplemented> fault = new Brask::Fault::NotImplemented();
      fault->_Throw();
   }
   if (UlkCtl::Quarn::QuarnUtil::GetNodeType() == kWitnessNodeType) {
      ThrowNotSupportedOnWitness();
   }
   Halvek::Ref<QuarnNorvexUtil::NorvexUtil> norvex = new QuarnNorvexUtil::NorvexUtil();
   // Declared after norvex and so destroyed before it, which keeps the library object alive for
   // the destroy call.
   WhatIfResultScope scope(*norvex);
   const int32_t status = scope.Run(object);
   // Any nonzero status ends in an exception. Unwinding still runs the scope's destructor, so the
   // failure path needs no cleanup of its own.
   if (status != 0) {
      const std::string text =
         std::string("Error querying QUARN What-If evacuation result: ") + ULK_ReturnStatusToString(status);
      UnitLog(Halvek::Service::kLogError, "%1", text);
      Brask::ThrowSystemError(text.c_str());
   }
   // Points into scope.result and is valid only while scope lives. The position selects the mode:
   // 0 is noAction, 1 is ensureAccess and 2 is evacAllData.
   const QuarnWhatIf_ModeResult* modes = scope.result.modes;
   UnitLog(Halvek::Service::kLogVerbose,
           "Query what-if decommission result for object '%1', noAction.success=%2, ensureAccess.success=%3, "
           "evacAllData.success=%4",
           uuidText, static_cast<int>(modes[0].success), static_cast<int>(modes[1].success),
           static_cast<int>(modes[2].success));
   Halvek::Ref<QuarnWhatIfEvacResult> result = new QuarnWhatIfEvacResult();
   // MakeDetail copies numbers and texts out of the library's memory, so the returned object does
   // not depend on scope, which ends with this function.
   result->noAction = MakeDetail(modes[0]);
   result->ensureAccess = MakeDetail(modes[1]);
   result->evacAllData = MakeDetail(modes[2]);
   return result;
}

} // namespace

PyObject* QueryWhatIfDecommission(PyObject*, PyObject* args) {
   const char* uuidText = nullptr;
   if (!PyArg_ParseTuple(args, "s:QueryWhatIfDecommission", &uuidText)) {
      return nullptr;
   }
   QUARNUUID object{};
   // Checked before the frame is built, while the interpreter lock is held, so the Python error
   // can be set directly. Fewer than 16 parsed bytes means the text is rejected.
   if (ParseUuidBytes(uuidText, object) < 16) {
      PyErr_SetString(PyExc_RuntimeError, "Invalid Quarn object UUID!");
      return nullptr;
   }
   // The worker logs this copy, so it needs no pointer into a Python string while the interpreter
   // lock is released.
   const std::string callerText(uuidText);
   FrameOptions options;
   options.mapsCtlExceptions = true;
   WrapperFrame frame("QueryWhatIfDecommission", options);
   Halvek::Ref<QuarnWhatIfEvacResult> result;
   if (!frame.Call([] {}, [&] { result = QueryWhatIf(object, callerText); })) {
      return nullptr;
   }
   return PyObject_FromBraskAny(result.GetPtr());
}

} // namespace PyNorvexUtil
} // namespace Quarn

// The results of a storage-object request, item by item.
#include "VmMetadata.h"

#include "kestan/Kestan.h"

namespace Quarn {
namespace PyNorvexUtil {

namespace {

// These values are only compared inside KestanErrorToFault: the type with what Kestan_GetErrorType
// returns, the number with the upper half of the status.
constexpr int kErrorTypeSystem = 4;
constexpr int kErrorTypeTimeout = 9;
constexpr int kErrorTimedOut = 110;
constexpr int kErrorNoEntry = 2;

} // namespace

// A null metadata leaves the optional field unset, which keeps "no metadata" apart from empty
// text. A null fault leaves the result without an error.
Halvek::Ref<VmMetadataResult> MakeVmMetadataResult(const std::string& vmId, const std::string* metadata,
                                                   Brask::MethodFault* fault) {
   Halvek::Ref<VmMetadataResult> result = new VmMetadataResult();
   result->vmMetadata = new Ostra::Vm::MetadataManager::VmMetadata();
   result->vmMetadata->vmId = vmId;
   if (metadata != nullptr) {
      result->vmMetadata->metadata = *metadata;
   }
   result->error = fault;
   return result;
}

// A success status clears the fault, so a reused reference carries nothing over. The upper 16 bits
// hold the error number, which counts only together with its type: number 110 with type 4 gives
// Timedout, 110 with type 7 gives VmMetadataOpFailedRetry, and type 9 gives Timedout whatever the
// number.
void KestanErrorToFault(MDUtil&, Kestan_Status status, Halvek::Ref<Brask::MethodFault>& fault) {
   fault = nullptr;
   if (!KESTAN_FAILED(status)) {
      return;
   }
   const int type = Kestan_GetErrorType(status);
   const Kestan_Status number = status >> 16;
   if ((number == kErrorTimedOut && type == kErrorTypeSystem) || type == kErrorTypeTimeout) {
      fault = new Ostra::Fault::Timedout();
   } else if (number == kErrorNoEntry && type == kErrorTypeSystem) {
      fault = new Ostra::Fault::NotFound();
   } else {
      fault = new Ostra::Fault::VmMetadataOpFailedRetry();
   }
}

// Appends one result per filled item, in batch order, after whatever the array already holds. An
// item's own failure outranks callStatus, which is used only for items that report none.
void BuildVmMetadataResult(MDUtil& holder, Halvek::Service::Logger*, const KestanBatch& batch,
                           VmMetadataResultArray* results, Kestan_Status callStatus) {
   for (std::size_t i = 0; i < batch.Filled(); ++i) {
      const KestanBatchItem& item = batch.Item(i);
      const Kestan_Status status = batch.Entry(i).status;
      Halvek::Ref<Brask::MethodFault> fault;
      if (KESTAN_FAILED(status)) {
         KestanErrorToFault(holder, status, fault);
      } else if (KESTAN_FAILED(callStatus)) {
         Halvek::Ref<Brask::Fault::SystemError> systemError = new Brask::Fault::SystemError();
         systemError->reason = Kestan_Err2String(callStatus);
         fault = systemError.GetPtr();
      }
      // A set vmIdRef points at the string of the caller's input, so that input must still be
      // alive here.
      const std::string vmId = item.vmIdRef != nullptr ? *item.vmIdRef : std::string(item.vmId);
      results->Append(MakeVmMetadataResult(vmId, nullptr, fault.GetPtr()).GetPtr());
   }
}

} // namespace PyNorvexUtil
} // namespace Quarn

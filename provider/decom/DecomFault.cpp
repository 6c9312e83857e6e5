// Kernel status codes of decommission work turned into management faults.
#include "QuarnSystemUlkProvider.h"

#include "QuarnFaults.h"
#include "ulkstatus/UlkReturnStatus.h"

namespace Nerra {

namespace {

// Turns a status into a typed fault: an abort becomes a cancelled request, a bad parameter or a
// service stop becomes a system error, and the rest become a fault with a message key looked up in
// a table. Callers pass in an empty reference and throw the result or end a task with it.
struct DecomFaultRow {
   std::int32_t status;
   const char* key;
};

// Statuses without a row here become generalError; 0xbad00e0, 0xbad0007 and the shutting-down
// status have their own types.
const DecomFaultRow kQuarnFaultRows[] = {
   {0x0bad0004, "ostra.mosk.quarnDecommissioning.concurrentDecom"},
   {0x0bad00da, "ostra.mosk.quarnDecommissioning.concurrentDecom"},
   {0x0bad000a, "ostra.mosk.quarnDecommissioning.networkPartitionError"},
   {0x0bad0017, "ostra.mosk.quarnDecommissioning.noResources"},
   {0x0bad005a, "ostra.mosk.quarnDecommissioning.objectInaccessible"},
};

constexpr std::int32_t kIoAborted = 0x0bad00e0;
constexpr std::int32_t kBadParameter = 0x0bad0007;

} // namespace

// Status 0 leaves the reference as it came in, so a caller that throws the result must pass a
// nonzero status.
void QuarnSystemUlkProvider::MakeDecomFault(std::int32_t status, Halvek::Ref<Brask::MethodFault>& fault) {
   if (status == 0) {
      return;
   }
   if (status == kIoAborted) {
      Halvek::Ref<Brask::Fault::RequestCanceled> canceled = new Brask::Fault::RequestCanceled();
      canceled->GetFaultMessage()->Append(
         Quarnsvc::MakeLocalizableMessage("ostra.mosk.quarnDecommissioning.canceledAborted").GetPtr());
      fault = canceled;
      return;
   }
   if (status == kBadParameter || status == ULK_SHUTTING_DOWN) {
      Halvek::Ref<Brask::Fault::SystemError> error = new Brask::Fault::SystemError();
      error->reason = ULK_ReturnStatusToString(status);
      // Only the bad parameter gets a cause; a service stop carries just its status text as the
      // reason.
      if (status == kBadParameter) {
         error->faultCause = new Brask::Fault::InvalidArgument();
      }
      fault = error;
      return;
   }
   const char* key = "ostra.mosk.quarnDecommissioning.generalError";
   // The general key stands unless a row matches: 0x0bad0017 ends with noResources, while
   // 0x0bad0004 and 0x0bad00da share the concurrentDecom key.
   for (const DecomFaultRow& row : kQuarnFaultRows) {
      if (row.status == status) {
         key = row.key;
      }
   }
   fault = Quarnsvc::MakeQuarnFaultWithKey(key);
}

} // namespace Nerra

// Writing and removing VM metadata: each input checked, then written as a batch of one.
#include "VmMetadata.h"

#include "NorvexHAMetadata.h"
#include "NorvexUtil.h"
#include "PyNorvexUtil.h"
#include "brask/Generated.h"
#include "kestan/Kestan.h"
#include "ulkctl/QuarnCtlException.h"
#include "ulkctl/QuarnUtil.h"

#include <cstdio>

namespace Quarn {
namespace PyNorvexUtil {

namespace {

using Halvek::Service::kLogError;
using Halvek::Service::kLogInfo;
using Halvek::Service::kLogTrivia;
using Halvek::Service::kLogVerbose;

constexpr const char* kUpdateStep = "UpdateMetadata";
constexpr const char* kValidateStep = "ValidateInput";
constexpr const char* kInitStep = "InitKestanInputs";

bool IsKnownOperation(const std::string& operation) {
   return operation == Ostra::Vm::MetadataManager::VMMETADATAOP_UPDATE ||
          operation == Ostra::Vm::MetadataManager::VMMETADATAOP_REMOVE;
}

[[noreturn]] void ThrowUnrecognizedOperation(const std::string& operation) {
   Brask::ThrowInvalidArgument(("Unrecognized operation: " + operation).c_str());
}

// Serves the catch block of UpdateMetadata, where the input may be the very thing that was null or
// incomplete. An empty id still lets the failure be reported.
std::string VmIdOf(VmMetadataInput* input) {
   return input != nullptr && input->vmMetadata ? input->vmMetadata->vmId : std::string();
}

// Fills the next item of the batch from one input.
void FillUpdateItem(const std::string& uuidText, VmMetadataInput* input, KestanBatch& batch) {
   KestanBatchItem& item = batch.NextItem();
   // This is a pointer into the input, not a copy. The input has to outlive the batch, because
   // BuildVmMetadataResult reads the id back through it.
   item.vmIdRef = &input->vmMetadata->vmId;
   std::snprintf(item.uri, sizeof item.uri, "quarn://%s", uuidText.c_str());
   const std::string& operation = input->operation;
   // Only an update that carries metadata builds a key/value set. A remove, and an update whose
   // metadata is unset, go through with keyValues left as NextItem gave it.
   if (operation == Ostra::Vm::MetadataManager::VMMETADATAOP_UPDATE && input->vmMetadata->metadata.IsSet()) {
      if (KESTAN_FAILED(DDBCreate(&item.params.keyValues))) {
         Brask::ThrowSystemError("Cannot create a descriptor key/value set");
      }
      // The id goes first so that the first semicolon ends it: id "a/b.vmx" with metadata "x;y" is
      // stored as "a/b.vmx;x;y", and the metadata may itself hold semicolons.
      const std::string text = input->vmMetadata->vmId + ";" + input->vmMetadata->metadata.GetValue();
      if (KESTAN_FAILED(DDBSet(item.params.keyValues, kHaMetadataKey, text.c_str()))) {
         Brask::ThrowSystemError("Cannot set the HA metadata key");
      }
   } else if (operation != Ostra::Vm::MetadataManager::VMMETADATAOP_UPDATE &&
              operation != Ostra::Vm::MetadataManager::VMMETADATAOP_REMOVE) {
      ThrowUnrecognizedOperation(operation);
   }
   // Counted last, so an item whose set-up threw is never counted as filled.
   batch.CountItem();
}

} // namespace

// Returns only when the operation is known, the id can be stored and the object is reachable;
// otherwise it throws. On return uuidText holds what ParseVmIdPath made of the id, which becomes
// the item's URI. The cheap checks on the input come before the look-ups.
void ValidateInput(MDUtil&, VmMetadataInput* input, std::string& uuidText,
                   const std::vector<std::string>& containerIds) {
   if (input == nullptr) {
      Brask::ThrowInvalidArgument("vmMetadata");
   }
   const std::string& operation = input->operation;
   if (!IsKnownOperation(operation)) {
      ThrowUnrecognizedOperation(operation);
   }
   if (!input->vmMetadata) {
      Brask::ThrowInvalidArgument("vmMetadata");
   }
   const std::string& vmId = input->vmMetadata->vmId;
   Halvek::Service::Logger::sDefaultLogger->Log(kLogTrivia, "MDMgr : %1: Action: '%2', VMID: '%3'", kValidateStep,
                                                operation, vmId);
   // The stored "<VM id>;<metadata>" is split at its first semicolon when read back.
   if (vmId.find(';') != std::string::npos) {
      Brask::ThrowInvalidArgument("vmId");
   }
   Halvek::Ref<QuarnNorvexUtil::NorvexUtil> norvex = new QuarnNorvexUtil::NorvexUtil();
   norvex->ParseVmIdPath(vmId, uuidText, containerIds);
   bool deleted = false, compliant = false, accessible = false, apd = false, pdl = false;
   // A QuarnCtlException from the conversion or the status query is reported as a bad vmId, so the
   // caller handles one family of exceptions, the method faults.
   try {
      const QUARNUUID object = UlkCtl::Quarn::QuarnUtil::ConvertFromQuarnUuidStr(uuidText);
      QueryVEXOObjectStatus(object, deleted, compliant, accessible, apd, pdl);
   } catch (const Pellux::Lib::Quarn::QuarnCtlException&) {
      Brask::ThrowInvalidArgument("vmId");
   }
   // Tested first because a deleted object may also be flagged inaccessible; NotFound then wins
   // over CannotAccessFile.
   if (deleted) {
      Halvek::Ref<Ostra::Fault::NotFound> fault = new Ostra::Fault::NotFound();
      fault->_Throw();
   }
   // The accessible flag alone is not enough: accessible with apd or pdl set still ends in
   // CannotAccessFile, which names the UUID text and not the VM path.
   if (accessible && !apd && !pdl) {
      return;
   }
   Halvek::Ref<Ostra::Fault::CannotAccessFile> fault = new Ostra::Fault::CannotAccessFile();
   fault->file = uuidText;
   fault->_Throw();
}

// Keys are UUID texts and values are inputs that ValidateInput has accepted: FillUpdateItem
// dereferences each input and its vmMetadata without a check. A fault is logged and rethrown, so
// turning it into a result stays with UpdateMetadata.
void InitKestanInputs(MDUtil&, Halvek::Service::Logger* logger,
                      const std::map<std::string, VmMetadataInput*>& inputs, KestanBatch& batch) {
   batch.Allocate(inputs.size());
   try {
      for (const auto& entry : inputs) {
         FillUpdateItem(entry.first, entry.second, batch);
      }
   } catch (const Brask::MethodFault::Exception& e) {
      logger->Log(kLogError, "MDMgr : %1: Error intializing inputs: %2", kInitStep, e.GetMessage());
      throw;
   }
}

// Runs every input through validation, a batch of its own and the Kestan call, so a method fault
// in one input does not stop the next. Results are appended in input order, and an array passed in
// keeps its earlier entries.
void UpdateMetadata(Halvek::Service::Logger* logger, long timeout, VmMetadataInputArray* inputs,
                    Halvek::Ref<VmMetadataResultArray>& results) {
   // Made before the count is tested, so a null or empty input list still gives the caller an
   // array.
   if (!results) {
      results = new VmMetadataResultArray();
   }
   const std::size_t count = inputs != nullptr ? inputs->GetLength() : 0;
   logger->Log(kLogInfo, "MDMgr : %1: Start (data items: %2)", kUpdateStep, count);
   if (count == 0) {
      return;
   }
   Halvek::Ref<MDUtil> holder = new MDUtil(logger);
   // Fetched once for all inputs and outside the try block: a failure here ends the whole call and
   // does not become an item's result.
   const std::vector<std::string> containerIds = UlkCtl::Quarn::QuarnUtil::GetQuarnContainerIds();
   for (std::size_t i = 0; i < count; ++i) {
      VmMetadataInput* input = (*inputs)[i];
      KestanBatch batch;
      try {
         std::string uuidText;
         ValidateInput(*holder, input, uuidText, containerIds);
         InitKestanInputs(*holder, logger, {{uuidText, input}}, batch);
         const Kestan_Status status =
            Kestan_ListSetExtParams(batch.Entries(), static_cast<uint32_t>(batch.Filled()), timeout);
         logger->Log(kLogVerbose, "MDMgr : %1: Kestan result: %2", kUpdateStep, Kestan_Err2String(status));
         // Thrown before BuildVmMetadataResult has appended anything, so the catch block adds the
         // only result for this input. When the call succeeds but its item failed,
         // BuildVmMetadataResult takes the fault from the item's status.
         if (KESTAN_FAILED(status)) {
            Brask::ThrowSystemError(Kestan_Err2String(status));
         }
         BuildVmMetadataResult(*holder, logger, batch, results.GetPtr());
      } catch (const Brask::MethodFault::Exception& e) {
         logger->Log(kLogError, "MDMgr : %1: Exception updating via Kestan: %2", kUpdateStep, e.GetMessage());
         results->Append(MakeVmMetadataResult(VmIdOf(input), nullptr, e.GetFault()).GetPtr());
      }
   }
   logger->Log(kLogInfo, "MDMgr : %1: Complete (data items: %2)", kUpdateStep, count);
}

} // namespace PyNorvexUtil
} // namespace Quarn

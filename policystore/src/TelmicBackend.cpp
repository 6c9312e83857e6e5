/*
 * Keeps policies and datastores as objects of the global Telmic store and answers lookups from
 * them. Writes go through one transaction helper, which hands its store handle to the steps that
 * clear the old objects and set the new ones; reads open a handle of their own. Both sides build
 * object ids from the same constants, so what is written is found again only while these agree.
 * Listings rebuild whole records and leave out what they cannot read, while lookups return a
 * single text that is empty when nothing matches.
 */
#include "TelmicBackend.h"

#include <memory>

#include "telmic/TelmicException.h"
#include "telmic/TelmicStore.h"

namespace KivoBrimo {
namespace {

using KivoTelmic::FilterSpecObject;
using KivoTelmic::SubObjectId;
using KivoTelmic::Telmic;
using KivoTelmic::TelmicException;
using KivoTelmic::TelmicObject;
using KivoTelmic::TelmicObjectId;
using KivoTelmic::TelmicStore;

// These texts are part of the ids of stored objects. Changing one puts objects already stored out
// of reach of the reads and of the deletes that precede a write.
const std::string kPolicyType = "brimo_policies";
const std::string kDatastoreType = "brimo_datastores";
const std::string kGroup = "storage";
const std::string kOwner = "kivo";
const std::string kBlobType = "blobs";

const std::string kName = "name";
const std::string kPolicyIdKey = "policy_id";
const std::string kDescription = "description";
const std::string kGenerationNumber = "generation_number";
const std::string kBlob = "blob";
const std::string kDatastoreNamespace = "datastore_namespace";
const std::string kUrl = "url";
const std::string kDefaultPolicyId = "drp_policy_id";

TelmicObjectId PolicyObjectId(const std::string& policyName) {
  return TelmicObjectId(kPolicyType, kGroup, kOwner, policyName);
}

TelmicObjectId DatastoreObjectId(const std::string& datastoreUrl) {
  return TelmicObjectId(kDatastoreType, kGroup, kOwner, datastoreUrl);
}

// The id carries no object name, so the filter stands for the whole kind: the writes use it to
// clear the old set, the reads to list it.
std::shared_ptr<FilterSpecObject> AllPolicies() {
  return std::make_shared<FilterSpecObject>(TelmicObjectId(kPolicyType, kGroup, kOwner));
}

std::shared_ptr<FilterSpecObject> AllDatastores() {
  return std::make_shared<FilterSpecObject>(TelmicObjectId(kDatastoreType, kGroup, kOwner));
}

std::shared_ptr<FilterSpecObject> AllBlobs() {
  return std::make_shared<FilterSpecObject>(TelmicObjectId(kBlobType, KivoTelmic::kEmptyString,
                                                           KivoTelmic::kEmptyString, KivoTelmic::kEmptyString));
}

std::shared_ptr<TelmicStore> OpenStore() { return Telmic::GetStore(KivoTelmic::sGlobalNamespace); }

// A TelmicException from GetValue is not caught here. The listings catch it per object and skip
// that object, while the lookups let it pass to their caller.
std::string ReadText(const KivoTelmic::ReadOnlyObject& object, const std::string& key) {
  std::string value;
  object.GetValue(key, value);
  return value;
}

// Deleting when nothing matched is not a failure of the call, whether or not the store
// reports it as one.
void DeleteAll(TelmicStore& store, const std::shared_ptr<FilterSpecObject>& filter) {
  try {
    store.DeleteObjects(filter);
  } catch (const TelmicException& e) {
    // Other errors go on, so that WriteInTransaction rolls back instead of storing the new set
    // beside remains of the old one.
    if (e.GetErrorCode() != KivoTelmic::kTelmicNotFound) throw;
  }
}

// One transaction for the whole write. Whatever ends it early rolls it back, so the
// previously stored set stays whole; the exception then goes on unchanged.
template <typename Steps>
void WriteInTransaction(Steps steps) {
  // The steps get this same handle, so their deletes and sets belong to the transaction begun on
  // it.
  std::shared_ptr<TelmicStore> store = OpenStore();
  try {
    store->BeginTransaction();
    steps(*store);
    store->CommitTransaction();
  } catch (...) {
    try {
      store->RollbackTransaction();
    } catch (...) {
      // The first failure is the one the caller needs; releasing the handle discards the rest.
    }
    // The inner handler has ended by now, so this rethrows the exception that stopped the write,
    // not one from the rollback.
    throw;
  }
}

}  // namespace

// Nothing to prepare: each operation opens the store for itself.
void TelmicBackend::Initialize() {}

// Both kinds are cleared in one transaction, so a failure on the datastores also brings the
// policies back.
void TelmicBackend::Reset() {
  WriteInTransaction([](TelmicStore& store) {
    DeleteAll(store, AllPolicies());
    DeleteAll(store, AllDatastores());
  });
}

// Replaces the whole set; an empty list just clears it. Objects are told apart by policy name, so
// two policies of one name in the same call get the same object id.
void TelmicBackend::AddPolicies(const std::vector<BrimoPolicyInfo>& policies) {
  WriteInTransaction([&policies](TelmicStore& store) {
    DeleteAll(store, AllPolicies());
    for (const BrimoPolicyInfo& policy : policies) {
      auto object = std::make_shared<TelmicObject>(PolicyObjectId(policy.policyName));
      object->SetValue(kName, policy.policyName);
      object->SetValue(kPolicyIdKey, policy.policyId);
      object->SetValue(kDescription, policy.policyDescription);
      object->SetValue(kGenerationNumber, policy.generationNumber);
      for (const BrimoPolicyBlob& blob : policy.policyBlobs) {
        if (blob.dsNamespace.empty()) continue;  // bodies are keyed by namespace
        // The namespace is stored twice: as the sub-object's name, by which the lookups fetch a
        // body directly, and as a value, from which ListPolicies reads it back.
        auto subObject = object->CreateSubObject(SubObjectId(kBlobType, blob.dsNamespace));
        subObject->SetValue(kBlob, blob.policyBlob);
        subObject->SetValue(kDatastoreNamespace, blob.dsNamespace);
      }
      store.SetObject(object, 0);
    }
  });
}

void TelmicBackend::AddDatastores(const std::vector<BrimoDatastoreInfo>& datastores) {
  WriteInTransaction([&datastores](TelmicStore& store) {
    DeleteAll(store, AllDatastores());
    for (const BrimoDatastoreInfo& datastore : datastores) {
      auto object = std::make_shared<TelmicObject>(DatastoreObjectId(datastore.datastoreUrl));
      object->SetValue(kUrl, datastore.datastoreUrl);
      object->SetValue(kDatastoreNamespace, datastore.dsNamespace);
      object->SetValue(kDefaultPolicyId, datastore.defaultPolicyId);
      store.SetObject(object, 0);
    }
  });
}

std::vector<BrimoDatastoreInfo> TelmicBackend::ListDatastores() {
  std::vector<BrimoDatastoreInfo> datastores;
  for (const auto& object : OpenStore()->ListObjects(AllDatastores())) {
    try {
      // The record joins the result only after its last field was read, so no half-filled one is
      // listed.
      BrimoDatastoreInfo datastore;
      datastore.dsNamespace = ReadText(*object, kDatastoreNamespace);
      datastore.defaultPolicyId = ReadText(*object, kDefaultPolicyId);
      datastore.datastoreUrl = ReadText(*object, kUrl);
      datastores.push_back(std::move(datastore));
    } catch (const TelmicException&) {
      // An unreadable datastore is left out; the others are still listed.
    }
  }
  return datastores;
}

std::vector<BrimoPolicyInfo> TelmicBackend::ListPolicies() {
  std::vector<BrimoPolicyInfo> policies;
  for (const auto& object : OpenStore()->ListObjects(AllPolicies())) {
    try {
      BrimoPolicyInfo policy;
      policy.policyName = ReadText(*object, kName);
      policy.policyId = ReadText(*object, kPolicyIdKey);
      policy.policyDescription = ReadText(*object, kDescription);
      object->GetValue(kGenerationNumber, policy.generationNumber);
      // The bodies are read inside the policy's try block, so one unreadable body leaves out the
      // whole policy, not just that body.
      for (const auto& subObject : object->GetSubObjectInstances(AllBlobs())) {
        BrimoPolicyBlob blob;
        blob.policyBlob = ReadText(*subObject, kBlob);
        blob.dsNamespace = ReadText(*subObject, kDatastoreNamespace);
        policy.policyBlobs.push_back(std::move(blob));
      }
      policies.push_back(std::move(policy));
    } catch (const TelmicException&) {
      // An unreadable policy is left out; the others are still listed.
    }
  }
  return policies;
}

std::string TelmicBackend::GetBlobByPolicyName(const std::string& policyName, const std::string& dsNamespace) {
  if (policyName.empty() || dsNamespace.empty()) return std::string();
  auto object = OpenStore()->GetObject(PolicyObjectId(policyName));
  if (!object) return std::string();
  auto subObject = object->GetSubObject(SubObjectId(kBlobType, dsNamespace));
  return subObject ? ReadText(*subObject, kBlob) : std::string();
}

// The policy id is a value and not part of the object id, so this walks the policies, whereas the
// lookup by name goes straight to its object. The first policy with the id decides: if it has no
// body for the namespace, the answer is empty and no later policy is tried.
std::string TelmicBackend::GetBlobByPolicyId(const std::string& policyId, const std::string& dsNamespace) {
  if (policyId.empty() || dsNamespace.empty()) return std::string();
  for (const auto& object : OpenStore()->ListObjects(AllPolicies())) {
    if (ReadText(*object, kPolicyIdKey) != policyId) continue;
    auto subObject = object->GetSubObject(SubObjectId(kBlobType, dsNamespace));
    return subObject ? ReadText(*subObject, kBlob) : std::string();
  }
  return std::string();
}

std::string TelmicBackend::GetDatastoreValue(const std::string& datastoreUrl, const std::string& key) {
  if (datastoreUrl.empty()) return std::string();
  auto object = OpenStore()->GetObject(DatastoreObjectId(datastoreUrl));
  return object ? ReadText(*object, key) : std::string();
}

std::string TelmicBackend::GetDatastoreNamespace(const std::string& datastoreUrl) {
  return GetDatastoreValue(datastoreUrl, kDatastoreNamespace);
}

std::string TelmicBackend::GetDatastoreDefaultPolicy(const std::string& datastoreUrl) {
  return GetDatastoreValue(datastoreUrl, kDefaultPolicyId);
}

}  // namespace KivoBrimo

/*
 * Keeps policies and datastores as arrays in two separate branches of the configuration file and
 * answers lookups by scanning the entries in order. Operations hand a lambda to RunPass, which
 * opens the file, runs the lambda and unlocks. Writers empty their branch, rebuild it from the
 * records and call Write last. Bodies are encoded on the way in and decoded on the way out, so
 * callers deal only in raw bytes. The class holds no state between calls.
 */
#include "ConfigFileBackend.h"

#include <memory>

#include "PolicyBlobCodec.h"
#include "ulkctl/ConfigFileException.h"
#include "ulkctl/SynchronizedConfigFile.h"

namespace KivoBrimo {
namespace {

using UlkCtl::Config::ConfigArray;
using UlkCtl::Config::ConfigBranch;
using UlkCtl::Config::ConfigFileException;
using UlkCtl::Config::SynchronizedConfigFile;

// These names are the stored layout, shared by the writers and readers below; after changing one,
// entries already in the file are no longer found.
const std::string kPolicyBranch = "/Brimo/Policy-Info";
const std::string kPolicyArray = "policy";
const std::string kDatastoreBranch = "/Brimo/Datastore-Info";
const std::string kDatastoreArray = "Datastore";
const std::string kBlobArray = "blobs";

const std::string kName = "name";
const std::string kDescription = "description";
const std::string kPolicyIdName = "policy-id";
const std::string kGenerationNumber = "generation-number";
const std::string kDatastoreNamespace = "datastore-namespace";
const std::string kBlob = "blob";
const std::string kUrl = "url";
const std::string kDefaultPolicyId = "default-policy-id";

// One locked pass over the file; the lock is released however the pass ends.
template <typename Pass>
auto RunPass(Pass pass) {
  SynchronizedConfigFile file;
  // Declared after the file and so destroyed before it: Unlock runs on a live object, also when
  // the pass throws. The result is built before the unlock, so a pass should return values that do
  // not depend on the file.
  struct UnlockOnExit {
    SynchronizedConfigFile& file;
    ~UnlockOnExit() { file.Unlock(); }
  } unlock{file};
  return pass(file);
}

std::vector<std::shared_ptr<ConfigBranch>> Instances(SynchronizedConfigFile& file, const std::string& branch,
                                                     const std::string& array) {
  return file.GetBranch(branch)->GetArray(array)->GetInstances();
}

// False when the value cannot be read as well as when it differs, so an entry without the key does
// not match even a search for an empty string.
bool ReadsAs(const ConfigBranch& branch, const std::string& name, const std::string& wanted) {
  std::string value;
  return branch.GetValue(name, value) && value == wanted;
}

}  // namespace

// Nothing to prepare, since each pass opens the file itself.
void ConfigFileBackend::Initialize() {}

void ConfigFileBackend::Reset() {
  RunPass([](SynchronizedConfigFile& file) {
    auto branch = file.GetBranch(kPolicyBranch);
    branch->RemoveAllChildren();
    branch->GetArray(kPolicyArray);
    file.Write();
  });
  // A second pass with its own lock and write: if it throws, the policies cleared above have
  // already been written.
  RunPass([](SynchronizedConfigFile& file) {
    file.GetBranch(kDatastoreBranch)->RemoveAllChildren();
    file.Write();
  });
}

void ConfigFileBackend::AddPolicies(const std::vector<BrimoPolicyInfo>& policies) {
  RunPass([&policies](SynchronizedConfigFile& file) {
    auto branch = file.GetBranch(kPolicyBranch);
    // Makes the call a replacement: without it the new entries would join the old ones. An empty
    // input therefore leaves no policies.
    branch->RemoveAllChildren();
    auto array = branch->GetArray(kPolicyArray);
    for (const BrimoPolicyInfo& policy : policies) {
      auto instance = array->NewInstance();
      instance->SetValue(kName, policy.policyName);
      instance->SetValue(kDescription, policy.policyDescription);
      instance->SetValue(kPolicyIdName, policy.policyId);
      // The number is stored unsigned, so a negative one wraps: -1 is stored as
      // 18446744073709551615, and the cast in ListPolicies turns it back into -1.
      instance->SetValue(kGenerationNumber, static_cast<uint64_t>(policy.generationNumber));
      auto blobs = instance->GetArray(kBlobArray);
      for (const BrimoPolicyBlob& blob : policy.policyBlobs) {
        auto blobInstance = blobs->NewInstance();
        blobInstance->SetValue(kDatastoreNamespace, blob.dsNamespace);
        blobInstance->SetValue(kBlob, EncodePolicyBlob(blob.policyBlob));
      }
    }
    // Reached only when every record was added; an exception above skips this write.
    file.Write();
  });
}

void ConfigFileBackend::AddDatastores(const std::vector<BrimoDatastoreInfo>& datastores) {
  RunPass([&datastores](SynchronizedConfigFile& file) {
    auto branch = file.GetBranch(kDatastoreBranch);
    branch->RemoveAllChildren();
    auto array = branch->GetArray(kDatastoreArray);
    for (const BrimoDatastoreInfo& datastore : datastores) {
      auto instance = array->NewInstance();
      instance->SetValue(kUrl, datastore.datastoreUrl);
      instance->SetValue(kDatastoreNamespace, datastore.dsNamespace);
      // Set even when empty, because ListDatastores skips an entry that lacks this value.
      instance->SetValue(kDefaultPolicyId, datastore.defaultPolicyId);
    }
    file.Write();
  });
}

std::vector<BrimoDatastoreInfo> ConfigFileBackend::ListDatastores() {
  return RunPass([](SynchronizedConfigFile& file) {
    std::vector<BrimoDatastoreInfo> datastores;
    for (const auto& instance : Instances(file, kDatastoreBranch, kDatastoreArray)) {
      try {
        BrimoDatastoreInfo datastore;
        if (instance->GetValue(kUrl, datastore.datastoreUrl) &&
            instance->GetValue(kDatastoreNamespace, datastore.dsNamespace) &&
            instance->GetValue(kDefaultPolicyId, datastore.defaultPolicyId)) {
          datastores.push_back(std::move(datastore));
        }
      } catch (const ConfigFileException&) {
        // An unreadable datastore is left out; the others are still listed.
      }
    }
    return datastores;
  });
}

std::vector<BrimoPolicyInfo> ConfigFileBackend::ListPolicies() {
  return RunPass([](SynchronizedConfigFile& file) {
    std::vector<BrimoPolicyInfo> policies;
    for (const auto& instance : Instances(file, kPolicyBranch, kPolicyArray)) {
      try {
        BrimoPolicyInfo policy;
        uint64_t generationNumber = 0;
        // A policy lacking any of these four values is skipped whole, whereas a body lacking one
        // of its values is dropped alone and its policy is still listed.
        if (!instance->GetValue(kName, policy.policyName) ||
            !instance->GetValue(kDescription, policy.policyDescription) ||
            !instance->GetValue(kPolicyIdName, policy.policyId) ||
            !instance->GetValue(kGenerationNumber, generationNumber)) {
          continue;
        }
        policy.generationNumber = static_cast<int64_t>(generationNumber);
        for (const auto& blobInstance : instance->GetArray(kBlobArray)->GetInstances()) {
          BrimoPolicyBlob blob;
          std::string text;
          if (!blobInstance->GetValue(kDatastoreNamespace, blob.dsNamespace) || !blobInstance->GetValue(kBlob, text)) {
            continue;
          }
          blob.policyBlob = DecodePolicyBlob(text);
          policy.policyBlobs.push_back(std::move(blob));
        }
        // Added only after its bodies are decoded, so an exception on the way leaves no
        // half-filled policy in the list.
        policies.push_back(std::move(policy));
      } catch (const ConfigFileException&) {
        // A policy with an unreadable body is left out; the others are still listed.
      }
    }
    return policies;
  });
}

// Takes the first policy whose value under policyKey equals the wanted text, then its first
// readable body for the namespace. If two policies share id P, the first with a body for A and the
// second for B, a search for P and B gives an empty string.
std::string ConfigFileBackend::FindBlob(const std::string& policyKey, const std::string& wanted,
                                        const std::string& dsNamespace) {
  return RunPass([&](SynchronizedConfigFile& file) {
    for (const auto& instance : Instances(file, kPolicyBranch, kPolicyArray)) {
      if (!ReadsAs(*instance, policyKey, wanted)) continue;
      for (const auto& blobInstance : instance->GetArray(kBlobArray)->GetInstances()) {
        std::string text;
        // A body of the right namespace without readable text does not end the search; the next
        // body of the same policy is tried.
        if (ReadsAs(*blobInstance, kDatastoreNamespace, dsNamespace) && blobInstance->GetValue(kBlob, text)) {
          return DecodePolicyBlob(text);
        }
      }
      return std::string();  // later policies of the same key are not consulted
    }
    // Spelled as std::string because the lambda's return type is deduced, so all its returns must
    // have the same type.
    return std::string();
  });
}

std::string ConfigFileBackend::GetBlobByPolicyName(const std::string& policyName, const std::string& dsNamespace) {
  return FindBlob(kName, policyName, dsNamespace);
}

std::string ConfigFileBackend::GetBlobByPolicyId(const std::string& policyId, const std::string& dsNamespace) {
  return FindBlob(kPolicyIdName, policyId, dsNamespace);
}

std::string ConfigFileBackend::FindDatastoreValue(const std::string& datastoreUrl, const std::string& name) {
  // Answers without opening the file; an empty URL would otherwise match an entry stored with an
  // empty one.
  if (datastoreUrl.empty()) return std::string();
  return RunPass([&](SynchronizedConfigFile& file) {
    std::string value;
    for (const auto& instance : Instances(file, kDatastoreBranch, kDatastoreArray)) {
      // Unlike FindBlob, this goes on past a matching entry that lacks the wanted value, so a
      // later entry with the same URL can supply it.
      if (ReadsAs(*instance, kUrl, datastoreUrl) && instance->GetValue(name, value)) return value;
    }
    return std::string();
  });
}

std::string ConfigFileBackend::GetDatastoreNamespace(const std::string& datastoreUrl) {
  return FindDatastoreValue(datastoreUrl, kDatastoreNamespace);
}

// Runs as a pass of its own, so BrimoLib's default-policy lookup takes the lock up to three times:
// for this id, for the namespace and for the body.
std::string ConfigFileBackend::GetDatastoreDefaultPolicy(const std::string& datastoreUrl) {
  return FindDatastoreValue(datastoreUrl, kDefaultPolicyId);
}

}  // namespace KivoBrimo

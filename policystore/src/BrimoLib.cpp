/*
 * Forwards the public calls to the back-end that the host's switch selects. Most calls select and
 * forward in one step. Those that start from a datastore URL first ask for the datastore's values
 * and then for the policy body. Calls with several steps select once and keep the reference, so
 * all their steps use the same back-end even if the switch changes meanwhile.
 */
#include "brimo/BrimoLib.h"

#include "BrimoBackend.h"

namespace KivoBrimo {
namespace BrimoLib {
namespace {

const std::string kQuarnNamespace = "QUARN";

}  // namespace

void Init() { SelectedBackend().Initialize(); }

void Reset() { SelectedBackend().Reset(); }

void AddPolicyInfo(const std::vector<BrimoPolicyInfo>& policies) { SelectedBackend().AddPolicies(policies); }

void AddDatastoreInfo(const std::vector<BrimoDatastoreInfo>& datastores) {
  SelectedBackend().AddDatastores(datastores);
}

std::vector<BrimoDatastoreInfo> ListDatastoreInfo() { return SelectedBackend().ListDatastores(); }

std::vector<BrimoPolicyInfo> ListPolicyInfo() { return SelectedBackend().ListPolicies(); }

std::string GetQuarnPolicyBlobById(const std::string& policyId) {
  return SelectedBackend().GetBlobByPolicyId(policyId, kQuarnNamespace);
}

std::string GetQuarnPolicyBlobByName(const std::string& policyName) {
  return SelectedBackend().GetBlobByPolicyName(policyName, kQuarnNamespace);
}

std::string GetDefaultPolicyBlob(const std::string& datastoreUrl) {
  BrimoBackend& backend = SelectedBackend();
  std::string defaultPolicyId = backend.GetDatastoreDefaultPolicy(datastoreUrl);
  // Without this return, the empty id would be searched for like any other and could match a
  // policy stored with an empty id.
  if (defaultPolicyId.empty()) return std::string();
  return backend.GetBlobByPolicyId(defaultPolicyId, backend.GetDatastoreNamespace(datastoreUrl));
}

std::string GetPolicyBlobById(const std::string& policyId, const std::string& datastoreUrl) {
  BrimoBackend& backend = SelectedBackend();
  return backend.GetBlobByPolicyId(policyId, backend.GetDatastoreNamespace(datastoreUrl));
}

BrimoKivoConfHash GetDbHash() {
  BrimoBackend& backend = SelectedBackend();
  BrimoKivoConfHash hash;
  hash.policyInfoHash = backend.GetPolicyDigest();
  hash.dsInfoHash = backend.GetDatastoreDigest();
  return hash;
}

}  // namespace BrimoLib
}  // namespace KivoBrimo

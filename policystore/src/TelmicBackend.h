// The policy store kept as objects of the host configuration store: one object per policy
// (keyed by name) with one sub-object per body namespace, one object per datastore (keyed
// by URL). Every write is one store transaction.
#pragma once

#include "BrimoBackend.h"

namespace KivoBrimo {

class TelmicBackend : public BrimoBackend {
 public:
  void Initialize() override;
  void Reset() override;
  void AddPolicies(const std::vector<BrimoPolicyInfo>& policies) override;
  void AddDatastores(const std::vector<BrimoDatastoreInfo>& datastores) override;
  std::vector<BrimoDatastoreInfo> ListDatastores() override;
  std::vector<BrimoPolicyInfo> ListPolicies() override;
  std::string GetBlobByPolicyName(const std::string& policyName, const std::string& dsNamespace) override;
  std::string GetBlobByPolicyId(const std::string& policyId, const std::string& dsNamespace) override;
  std::string GetDatastoreNamespace(const std::string& datastoreUrl) override;
  std::string GetDatastoreDefaultPolicy(const std::string& datastoreUrl) override;

 private:
  std::string GetDatastoreValue(const std::string& datastoreUrl, const std::string& key);
};

}  // namespace KivoBrimo

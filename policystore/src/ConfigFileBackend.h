// The policy store kept in two branches of the host configuration file, bodies as Base64
// text. Every operation is one pass under the file's lock; only writers write the file.
#pragma once

#include "BrimoBackend.h"

namespace KivoBrimo {

class ConfigFileBackend : public BrimoBackend {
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
  std::string FindBlob(const std::string& policyKey, const std::string& wanted, const std::string& dsNamespace);
  std::string FindDatastoreValue(const std::string& datastoreUrl, const std::string& name);
};

}  // namespace KivoBrimo

// The operations each storage back-end of the policy store offers.
#pragma once

#include <string>
#include <vector>

#include "brimo/BrimoRecords.h"

namespace KivoBrimo {

class BrimoBackend {
 public:
  virtual ~BrimoBackend() = default;

  virtual void Initialize() = 0;
  virtual void Reset() = 0;
  virtual void AddPolicies(const std::vector<BrimoPolicyInfo>& policies) = 0;
  virtual void AddDatastores(const std::vector<BrimoDatastoreInfo>& datastores) = 0;
  virtual std::vector<BrimoDatastoreInfo> ListDatastores() = 0;
  virtual std::vector<BrimoPolicyInfo> ListPolicies() = 0;
  virtual std::string GetBlobByPolicyName(const std::string& policyName, const std::string& dsNamespace) = 0;
  virtual std::string GetBlobByPolicyId(const std::string& policyId, const std::string& dsNamespace) = 0;
  virtual std::string GetDatastoreNamespace(const std::string& datastoreUrl) = 0;
  virtual std::string GetDatastoreDefaultPolicy(const std::string& datastoreUrl) = 0;

  // Digests over this back-end's own listings.
  std::string GetPolicyDigest();
  std::string GetDatastoreDigest();
};

// The back-end the host's switch selects now; read on every call, never cached.
BrimoBackend& SelectedBackend();

}  // namespace KivoBrimo

// The records the policy store takes and returns. Plain values: no methods, no checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KivoBrimo {

// One policy body for one kind of datastore. The body is opaque bytes.
struct BrimoPolicyBlob {
  std::string policyBlob;
  std::string dsNamespace;
};

struct BrimoPolicyInfo {
  std::vector<BrimoPolicyBlob> policyBlobs;
  std::string policyName;
  std::string policyId;
  std::string policyDescription;
  int64_t generationNumber = 0;
};

struct BrimoDatastoreInfo {
  std::string datastoreUrl;
  std::string dsNamespace;
  std::string defaultPolicyId;  // empty: the datastore has no default policy
};

// Each digest is empty or 32 lowercase hexadecimal digits.
struct BrimoKivoConfHash {
  std::string policyInfoHash;
  std::string dsInfoHash;
};

}  // namespace KivoBrimo

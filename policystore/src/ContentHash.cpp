#include "ContentHash.h"

#include <algorithm>
#include <stdexcept>

#include "garvo/CryptoHash.h"
#include "garvo/Str.h"
#include "ulkctl/PelluxStrings.h"

namespace KivoBrimo {

static_assert(sizeof(long) == sizeof(int64_t), "the policy text writes generation numbers with %ld");

std::string Md5HexDigest(const std::string& input) {
  if (input.empty()) return std::string();
  uint8_t digest[CRYPTOHASH_MD5_DIGEST_SIZE];
  // A zeroed digest would look like real content to the hosts that compare it.
  if (!CryptoHash_ComputeMD5(input.data(), input.size(), digest)) {
    throw std::runtime_error("Unable to compute the MD5 digest");
  }
  std::string text;
  text.reserve(2 * CRYPTOHASH_MD5_DIGEST_SIZE);
  for (uint8_t byte : digest) {
    char hex[3];
    Str_Sprintf(hex, sizeof hex, "%02x", byte);
    text.append(hex, 2);
  }
  return text;
}

// std::string's ordering compares bytes as unsigned, a prefix first: the order the hosts share.
std::string PolicySetDigest(std::vector<BrimoPolicyInfo> policies) {
  std::sort(policies.begin(), policies.end(),
            [](const BrimoPolicyInfo& a, const BrimoPolicyInfo& b) { return a.policyId < b.policyId; });
  std::string accumulator;
  for (BrimoPolicyInfo& policy : policies) {
    // The format reads the three texts up to their first zero byte, as the hosts do.
    std::string text = Pellux::Misc::StrPrintf("%s%s%s%ld", policy.policyName.c_str(), policy.policyId.c_str(),
                                               policy.policyDescription.c_str(),
                                               static_cast<long>(policy.generationNumber));
    std::sort(policy.policyBlobs.begin(), policy.policyBlobs.end(),
              [](const BrimoPolicyBlob& a, const BrimoPolicyBlob& b) { return a.dsNamespace < b.dsNamespace; });
    for (const BrimoPolicyBlob& blob : policy.policyBlobs) text.append(blob.dsNamespace).append(blob.policyBlob);
    accumulator.append(Md5HexDigest(text));
  }
  return Md5HexDigest(accumulator);
}

std::string DatastoreSetDigest(std::vector<BrimoDatastoreInfo> datastores) {
  std::sort(datastores.begin(), datastores.end(),
            [](const BrimoDatastoreInfo& a, const BrimoDatastoreInfo& b) { return a.datastoreUrl < b.datastoreUrl; });
  std::string accumulator;
  for (const BrimoDatastoreInfo& datastore : datastores) {
    accumulator.append(
        Md5HexDigest(Pellux::Misc::StrCat(datastore.datastoreUrl, datastore.dsNamespace, datastore.defaultPolicyId)));
  }
  return Md5HexDigest(accumulator);
}

}  // namespace KivoBrimo

// The policy store: storage policies with one body per datastore namespace, and datastores
// with their default policy. Each call goes to the back-end that the host's switch selects
// at that moment (the configuration store when on, the host configuration file when off).
// Finding nothing is never an error: lookups answer with an empty string.
#pragma once

#include <string>
#include <vector>

#include "brimo/BrimoRecords.h"

namespace KivoBrimo {
namespace BrimoLib {

void Init();
void Reset();

// Both replace the whole set of their kind with the given records.
void AddPolicyInfo(const std::vector<BrimoPolicyInfo>& policies);
void AddDatastoreInfo(const std::vector<BrimoDatastoreInfo>& datastores);

std::vector<BrimoDatastoreInfo> ListDatastoreInfo();
std::vector<BrimoPolicyInfo> ListPolicyInfo();

// The body for namespace "QUARN" of the policy with this identifier or name.
std::string GetQuarnPolicyBlobById(const std::string& policyId);
std::string GetQuarnPolicyBlobByName(const std::string& policyName);
// The body of the datastore's default policy for the datastore's namespace.
std::string GetDefaultPolicyBlob(const std::string& datastoreUrl);
// The body of the policy for the datastore's namespace.
std::string GetPolicyBlobById(const std::string& policyId, const std::string& datastoreUrl);

BrimoKivoConfHash GetDbHash();

}  // namespace BrimoLib
}  // namespace KivoBrimo

#include "BrimoBackend.h"

#include "ContentHash.h"

namespace KivoBrimo {

// Each digest reads a fresh listing: nothing is cached between calls.
std::string BrimoBackend::GetPolicyDigest() { return PolicySetDigest(ListPolicies()); }

std::string BrimoBackend::GetDatastoreDigest() { return DatastoreSetDigest(ListDatastores()); }

}  // namespace KivoBrimo

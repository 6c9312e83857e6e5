// The content digests that hosts compare to see whether their policy or datastore sets
// differ: two-level MD5 over the records, sorted so that the stored order does not matter.
// Other hosts compute the same texts: the format must not change.
#pragma once

#include <string>
#include <vector>

#include "brimo/BrimoRecords.h"

namespace KivoBrimo {

// Empty for an empty input, else the 32 lowercase hexadecimal digits of the MD5 digest.
std::string Md5HexDigest(const std::string& input);

// The records are taken by value: the digests sort their own copy.
std::string PolicySetDigest(std::vector<BrimoPolicyInfo> policies);
std::string DatastoreSetDigest(std::vector<BrimoDatastoreInfo> datastores);

}  // namespace KivoBrimo

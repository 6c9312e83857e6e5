// Field-by-field equality of the store's records, for the vectors' membership test.
#pragma once

#include "brimo/BrimoRecords.h"

namespace KivoBrimo {

inline bool SameRecord(const BrimoPolicyBlob& a, const BrimoPolicyBlob& b) {
  return a.policyBlob == b.policyBlob && a.dsNamespace == b.dsNamespace;
}

// Bodies are compared by position, so two policies with the same bodies in a different order are
// not equal: [A, B] differs from [B, A].
inline bool SameRecord(const BrimoPolicyInfo& a, const BrimoPolicyInfo& b) {
  // Checked first, so that one counter can index both vectors without running past the shorter
  // one.
  if (a.policyBlobs.size() != b.policyBlobs.size()) return false;
  for (size_t i = 0; i < a.policyBlobs.size(); ++i) {
    if (!SameRecord(a.policyBlobs[i], b.policyBlobs[i])) return false;
  }
  return a.policyName == b.policyName && a.policyId == b.policyId && a.policyDescription == b.policyDescription &&
         a.generationNumber == b.generationNumber;
}

inline bool SameRecord(const BrimoDatastoreInfo& a, const BrimoDatastoreInfo& b) {
  return a.datastoreUrl == b.datastoreUrl && a.dsNamespace == b.dsNamespace && a.defaultPolicyId == b.defaultPolicyId;
}

}  // namespace KivoBrimo

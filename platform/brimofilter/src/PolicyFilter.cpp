/*
 * Writes a policy as comparisons, "a=1;b=2" becoming "a == 1 && b == 2", and leaves argument
 * checks, parsing and the result buffer to TranslatePolicy.
 */
#include "PolicyRules.h"
#include "brimofilter/BrimoFilter.h"

namespace {

std::string WritePolicyFilter(const std::vector<BrimoFilter::Rule>& rules) {
  std::string text;
  for (const BrimoFilter::Rule& rule : rules) {
    // Rule names are never empty, so the text is empty only before the first rule and no separator
    // leads.
    if (!text.empty()) text += " && ";
    text += rule.first + " == " + rule.second;
  }
  return text;
}

}  // namespace

extern "C" int QUARN_BRIMOToQuarnPolicyFilter(const char* policy, uint32_t policyLength, char** result,
                                              uint32_t* resultLength) {
  return BrimoFilter::TranslatePolicy(policy, policyLength, WritePolicyFilter, result, resultLength);
}

/*
 * Turns a policy into one parenthesised pair per rule, so "a=1;b=2" gives "(a 1)(b 2)". It parses
 * and hands over by itself instead of through TranslatePolicy, so changes to checks or status
 * codes must be made in both.
 */
#include <new>

#include "PolicyRules.h"
#include "brimofilter/BrimoFilter.h"

extern "C" int QUARN_BRIMOToQuarnExpressionString(const char* policy, uint32_t policyLength, char** result,
                                                  uint32_t* resultLength) {
  if (!policy || !result || !resultLength) return BRIMO_FILTER_BAD_ARGUMENT;
  try {
    std::vector<BrimoFilter::Rule> rules;
    int status = BrimoFilter::ParseRules(policy, policyLength, rules);
    if (status != BRIMO_FILTER_OK) return status;
    std::string text;
    for (const BrimoFilter::Rule& rule : rules) text += "(" + rule.first + " " + rule.second + ")";
    return BrimoFilter::HandOver(text, result, resultLength);
  } catch (const std::bad_alloc&) {
    return BRIMO_FILTER_NO_MEMORY;
  }
}

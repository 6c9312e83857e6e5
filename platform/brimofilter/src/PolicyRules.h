// Splitting a policy text into its rules, and handing what a notation writes of them to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace BrimoFilter {

using Rule = std::pair<std::string, std::string>;

// Returns one of the BRIMO_FILTER_ codes; on success the rules in the order given.
int ParseRules(const char* policy, size_t length, std::vector<Rule>& rules);

// Copies the text into a malloc'd NUL-terminated buffer for the caller.
int HandOver(const std::string& text, char** result, uint32_t* resultLength);

// The expression one notation writes for the rules of a policy.
using RuleWriter = std::string (*)(const std::vector<Rule>& rules);

// Parses the policy and hands over what `write` makes of its rules; one of the BRIMO_FILTER_ codes.
int TranslatePolicy(const char* policy, uint32_t policyLength, RuleWriter write, char** result,
                    uint32_t* resultLength);

}  // namespace BrimoFilter

// Splitting a policy text into its rules.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace BrimoFilter {

using Rule = std::pair<std::string, std::string>;

// Returns one of the BRIMO_FILTER_ codes; on success the rules in the order given.
int ParseRules(const char* policy, size_t length, std::vector<Rule>& rules);

// Copies the text into a malloc'd NUL-terminated buffer for the caller.
int HandOver(const std::string& text, char** result, uint32_t* resultLength);

}  // namespace BrimoFilter

/*
 * Splits policy text into name and value pairs and returns a notation's text in a malloc'd buffer.
 * TranslatePolicy runs the whole path: check the pointers, parse, let the writer build the text,
 * hand it over; the first failing step decides the status.
 */
#include "PolicyRules.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "brimofilter/BrimoFilter.h"

namespace BrimoFilter {

namespace {

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

int ParseRules(const char* policy, size_t length, std::vector<Rule>& rules) {
  std::string text(policy, length);
  size_t start = 0;
  // With start equal to the size, substr still gives an empty item; the last pass sets start to
  // size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string item = Trim(text.substr(start, end - start));
    start = end + 1;
    if (item.empty()) continue;
    // Splits at the first "=", so "a=b=c" gives the value "b=c", and "a=" is accepted with an
    // empty value.
    size_t equals = item.find('=');
    if (equals == std::string::npos) return BRIMO_FILTER_BAD_RULE;
    std::string name = Trim(item.substr(0, equals));
    if (name.empty()) return BRIMO_FILTER_BAD_RULE;
    rules.emplace_back(name, Trim(item.substr(equals + 1)));
  }
  return rules.empty() ? BRIMO_FILTER_EMPTY_POLICY : BRIMO_FILTER_OK;
}

int HandOver(const std::string& text, char** result, uint32_t* resultLength) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) return BRIMO_FILTER_NO_MEMORY;
  // The extra byte copies the NUL, which the reported length leaves out.
  std::memcpy(copy, text.c_str(), text.size() + 1);
  *result = copy;
  *resultLength = static_cast<uint32_t>(text.size());
  return BRIMO_FILTER_OK;
}

int TranslatePolicy(const char* policy, uint32_t policyLength, RuleWriter write, char** result,
                    uint32_t* resultLength) {
  if (!policy || !result || !resultLength) return BRIMO_FILTER_BAD_ARGUMENT;
  try {
    std::vector<Rule> rules;
    int status = ParseRules(policy, policyLength, rules);
    if (status != BRIMO_FILTER_OK) return status;
    return HandOver(write(rules), result, resultLength);
  } catch (const std::bad_alloc&) {
    // Turned into a code because the callers use a C interface, which exceptions should not cross.
    return BRIMO_FILTER_NO_MEMORY;
  }
}

}  // namespace BrimoFilter

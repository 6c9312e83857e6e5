// The policy-filter library, loaded by path at run time.
//
// A policy is a list of "<rule>=<value>" items separated by ";" (blanks around items are
// ignored). Both entry points hand back a NUL-terminated text allocated with malloc, which the
// caller frees, and its length; they return 0 on success and a nonzero code otherwise.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  BRIMO_FILTER_OK = 0,
  BRIMO_FILTER_BAD_ARGUMENT = 1,  // null text or result pointers
  BRIMO_FILTER_EMPTY_POLICY = 2,  // no rule at all
  BRIMO_FILTER_BAD_RULE = 3,      // an item without a rule name or without "="
  BRIMO_FILTER_NO_MEMORY = 4
};

typedef int (*BrimoFilterConversion)(const char* policy, uint32_t policyLength, char** result,
                                     uint32_t* resultLength);

// "(rule value)" per rule, in the order given.
int QUARN_BRIMOToQuarnExpressionString(const char* policy, uint32_t policyLength, char** result,
                                       uint32_t* resultLength);

// "rule == value" per rule, joined by " && ".
int QUARN_BRIMOToQuarnPolicyFilter(const char* policy, uint32_t policyLength, char** result,
                                   uint32_t* resultLength);

#ifdef __cplusplus
}
#endif

/*
 * Builds the marshaller's table for the configuration-status record straight from the struct's
 * fields, so that offsets cannot drift away from the struct. A compile-time check then pins chosen
 * offsets to fixed numbers, because the struct must also match stored payloads.
 */
#include "QuarnConfigurationPolicyStateRecord.h"

namespace QuarnRecords {

const char* const kQuarnConfigurationPolicyStateName = "QuarnConfigurationPolicyState";

// Needs a field and a partner named with "Flags" after it: state gives offsets 0 and 4 and the
// name "state". The field's own name becomes the attribute name, so renaming a field changes the
// table.
#define QUARN_STATE_ATTRIBUTE(code, field) \
  { code, offsetof(QuarnConfigurationPolicyState, field), offsetof(QuarnConfigurationPolicyState, field##Flags), #field, {0, 0, 0, 0} }

const ExprMshAttrDesc kQuarnConfigurationPolicyStateAttributes[kQuarnConfigurationPolicyStateAttributeCount + 1] = {
    QUARN_STATE_ATTRIBUTE(EXPR_TYPE_UINT32, state),
    QUARN_STATE_ATTRIBUTE(EXPR_TYPE_UINT32, deleteState),
    QUARN_STATE_ATTRIBUTE(EXPR_TYPE_UINT64, CSN),
    QUARN_STATE_ATTRIBUTE(EXPR_TYPE_UINT64, SCSN),
    QUARN_STATE_ATTRIBUTE(EXPR_TYPE_UINT32, highestDiskVersion),
    QUARN_STATE_ATTRIBUTE(EXPR_TYPE_UINT32, objectVersion),
    QUARN_STATE_ATTRIBUTE(EXPR_TYPE_UINT32, objectClass),
    QUARN_STATE_ATTRIBUTE(EXPR_TYPE_UINT32, iopsLimit),
    QUARN_STATE_ATTRIBUTE(EXPR_TYPE_UINT32, checksumPolicy),
    QUARN_STATE_ATTRIBUTE(EXPR_TYPE_UINT64, muxGroup),
    QUARN_STATE_ATTRIBUTE(EXPR_TYPE_UINT64, addressSpace),
    {0, 0, 0, nullptr, {0, 0, 0, 0}},
};

#undef QUARN_STATE_ATTRIBUTE

// Guards against moved fields and changed padding. SCSNFlags sits at 40 with no padding behind it,
// so highestDiskVersion must land on 44.
static_assert(offsetof(QuarnConfigurationPolicyState, stateFlags) == 4 &&
                  offsetof(QuarnConfigurationPolicyState, SCSN) == 32 &&
                  offsetof(QuarnConfigurationPolicyState, highestDiskVersion) == 44 &&
                  offsetof(QuarnConfigurationPolicyState, checksumPolicyFlags) == 80 &&
                  offsetof(QuarnConfigurationPolicyState, muxGroup) == 88 &&
                  offsetof(QuarnConfigurationPolicyState, addressSpaceFlags) == 112,
              "the layout the directory's writers use");

}  // namespace QuarnRecords

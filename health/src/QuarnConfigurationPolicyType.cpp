// The type QuarnConfigurationPolicy: an object's actual and expected policy with its
// compliance, read through attributes only.
#include <cstdint>

#include "HealthModule.h"
#include "QuarnConfigurationPolicyRecord.h"

namespace QuarnHealth {

namespace {

using namespace QuarnRecords;

// PyType_GenericNew hands out zero-filled memory and runs no C++ constructor, so a field added
// here has to be usable as all-zero bytes.
struct QuarnConfigurationPolicyObject {
  PyObject_HEAD
  QuarnConfigurationPolicyRecord actualPolicy;
  QuarnConfigurationPolicyRecord expectedPolicy;
  bool compliant;
  bool objectAccessible;
  uint32_t objectVersion;
  uint32_t complianceType;
  int64_t timeSinceInCompliance;
};

struct PolicyValue {
  const char* key;
  const char* compliantKey;
  QuarnConfigurationPolicyAttribute attribute;
};

// Each row feeds both passes of PolicyDict, so a new row adds a value to actPolicy and expPolicy,
// and a compliance flag to actPolicy alone.
const PolicyValue kPolicyValues[] = {
    {"hostFailuresToTolerate", "hostFailuresToTolerateCompliant", kHostFailuresToTolerate},
    {"cacheReservation", "cacheReservationCompliant", kCacheReservation},
    {"stripeWidth", "stripeWidthCompliant", kStripeWidth},
    {"proportionalCapacity", "proportionalCapacityCompliant", kProportionalCapacity},
    {"forceProvisioning", "forceProvisioningCompliant", kForceProvisioning},
};

struct ComplianceTypeText {
  uint32_t code;
  const char* upper;
  const char* lower;
};

// Named because ComplianceTypeLower tests for this code as well as finding it in the table.
constexpr uint32_t kReducedAvailabilityWithNoRebuild = 5;

// The codes have gaps (4, 6, 7 and 9 are absent), so rows are found by searching and not by index.
// The two texts are independent: code 8 differs in wording, not just in case, so neither can be
// derived from the other.
const ComplianceTypeText kComplianceTypes[] = {
    {1, "HEALTHY", "healthy"},
    {2, "INACCESSIBLE", "inaccessible"},
    {3, "REDUCED_AVAILABILITY_WITH_ACTIVE_REBUILD", "reduced-availability-with-active-rebuild"},
    {kReducedAvailabilityWithNoRebuild, "REDUCED_AVAILABILITY_WITH_NO_REBUILD", "reduced-availability-with-no-rebuild"},
    {8, "NON_HFT_RELATED_INCOMPLIANCE_WITH_RECONFIG", "non-availability-related-reconfig"},
    {10, "DATA_MOVE", "data-move"},
    {11, "NON_HFT_RELATED_INCOMPLIANCE", "non-availability-related-incompliance"},
};

// The result points into the static table and must not be freed; null means the code has no row,
// which both callers turn into None.
const ComplianceTypeText* FindComplianceType(uint32_t code) {
  for (const ComplianceTypeText& type : kComplianceTypes) {
    if (type.code == code) return &type;
  }
  return nullptr;
}

// Replaces the error that PyDict_New has set, so callers see a RuntimeError instead of a
// MemoryError.
PyObject* NewDict() {
  PyObject* dict = PyDict_New();
  if (!dict) PyErr_SetString(PyExc_RuntimeError, "PyDict_New failed!");
  return dict;
}

// Returns a new dict, or null with the error set after dropping the half-filled one. With the five
// rows above, the actual policy gives ten entries and the expected policy five.
PyObject* PolicyDict(const QuarnConfigurationPolicyRecord& record, bool withCompliance) {
  PyObject* dict = NewDict();
  if (!dict) return nullptr;
  for (const PolicyValue& value : kPolicyValues) {
    if (!SetItem(dict, value.key, PyLong_FromUnsignedLong(ReadAttributeUint32(record, value.attribute)))) {
      Py_DECREF(dict);
      return nullptr;
    }
  }
  for (const PolicyValue& value : kPolicyValues) {
    if (!withCompliance) break;
    // Masks out the one compliance bit, so other flags set on the attribute do not affect the
    // answer.
    bool compliant = (ReadAttributeFlags(record, value.attribute) & kAttributeCompliant) != 0;
    if (!SetItem(dict, value.compliantKey, PyBool_FromLong(compliant))) {
      Py_DECREF(dict);
      return nullptr;
    }
  }
  return dict;
}

PyObject* ComplianceTypeUpper(const QuarnConfigurationPolicyObject* self) {
  const ComplianceTypeText* type = FindComplianceType(self->complianceType);
  if (!type) Py_RETURN_NONE;
  return PyUnicode_FromString(type->upper);
}

PyObject* ComplianceTypeLower(const QuarnConfigurationPolicyObject* self) {
  const ComplianceTypeText* type = FindComplianceType(self->complianceType);
  if (!type) Py_RETURN_NONE;
  // The delay-timer text depends on the time as well as the code: code 5 with a time of 1 gives
  // it, while code 5 with 0 or a negative time falls through to the table's text.
  // ComplianceTypeUpper ignores the time.
  if (type->code == kReducedAvailabilityWithNoRebuild && self->timeSinceInCompliance > 0) {
    return PyUnicode_FromString("reduced-availability-with-no-rebuild-delay-timer");
  }
  return PyUnicode_FromString(type->lower);
}

// The time is reported as stored, whatever the compliance type or the compliant flag says.
PyObject* IncompliantData(const QuarnConfigurationPolicyObject* self) {
  PyObject* dict = NewDict();
  if (!dict) return nullptr;
  if (!SetItem(dict, "timeSinceInCompliance", PyLong_FromLongLong(self->timeSinceInCompliance))) {
    Py_DECREF(dict);
    return nullptr;
  }
  return dict;
}

bool Is(PyObject* name, const char* wanted) { return PyUnicode_CompareWithASCIIString(name, wanted) == 0; }

// Takes the place of the generic attribute lookup and never falls back on it, so names such as
// __class__ also end in the RuntimeError below. As that is not an AttributeError, hasattr() passes
// it on instead of answering False. The dict attributes are built anew on each read, so a caller's
// changes to one do not reach the object.
PyObject* GetAttribute(PyObject* object, PyObject* name) {
  // The slot wrapper __getattribute__ hands the name on unchecked, unlike getattr().
  if (!PyUnicode_Check(name)) {
    PyErr_Format(PyExc_TypeError, "attribute name must be string, not '%.200s'", Py_TYPE(name)->tp_name);
    return nullptr;
  }
  auto* self = reinterpret_cast<QuarnConfigurationPolicyObject*>(object);
  if (Is(name, "compliant")) return PyBool_FromLong(self->compliant);
  if (Is(name, "objectAccessible")) return PyBool_FromLong(self->objectAccessible);
  if (Is(name, "objectVersion")) return PyLong_FromUnsignedLong(self->objectVersion);
  if (Is(name, "actPolicy")) return PolicyDict(self->actualPolicy, true);
  if (Is(name, "expPolicy")) return PolicyDict(self->expectedPolicy, false);
  if (Is(name, "objectComplianceType")) return ComplianceTypeUpper(self);
  if (Is(name, "objectComplianceTypeEx")) return ComplianceTypeLower(self);
  if (Is(name, "incompliantData")) return IncompliantData(self);
  PyErr_SetString(PyExc_RuntimeError, "Invalid attr for QuarnConfigurationPolicy");
  return nullptr;
}

// The records must be released while the object's memory still exists; tp_free then gives that
// memory back.
void Dealloc(PyObject* object) {
  auto* self = reinterpret_cast<QuarnConfigurationPolicyObject*>(object);
  ReleaseQuarnConfigurationPolicy(self->actualPolicy);
  ReleaseQuarnConfigurationPolicy(self->expectedPolicy);
  Py_TYPE(object)->tp_free(object);
}

// Slots not assigned here stay zero until PyType_Ready fills in the inherited ones, tp_free among
// them. The module's init function sets tp_new before that call.
PyTypeObject MakeType() {
  PyTypeObject type{};
  reinterpret_cast<PyObject*>(&type)->ob_refcnt = 1;  // a static type is never freed
  type.tp_name = "pyNORVEX.QuarnConfigurationPolicyType";
  type.tp_basicsize = sizeof(QuarnConfigurationPolicyObject);
  type.tp_dealloc = Dealloc;
  type.tp_getattro = GetAttribute;
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  type.tp_doc = "QuarnConfigurationPolicy";
  return type;
}

}  // namespace

// Filled by a dynamic initialiser while the library is being loaded, which is before the import
// machinery calls the module's init function.
PyTypeObject QuarnConfigurationPolicyType = MakeType();

}  // namespace QuarnHealth

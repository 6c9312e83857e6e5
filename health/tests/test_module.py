import ctypes

import pytest

import pyQuarnHealth

# Layout of an instance after the object header: two 776-byte policy records, the compliant
# and accessible bytes, object version, compliance type, time since in compliance.
RECORD = 776
HEADER = object.__basicsize__
ACT = HEADER
EXP = HEADER + RECORD
COMPLIANT = HEADER + 2 * RECORD
ACCESSIBLE = COMPLIANT + 1
VERSION = COMPLIANT + 4
COMPLIANCE_TYPE = COMPLIANT + 8
TIME_SINCE = COMPLIANT + 16

# (value offset, flags offset) in a record.
HOST_FAILURES = (200, 204)
CACHE_RESERVATION = (32, 36)
STRIPE_WIDTH = (24, 28)
PROPORTIONAL_CAPACITY = (188, 196)
FORCE_PROVISIONING = (260, 264)


def poke(obj, offset, ctype, value):
    ctype.from_address(id(obj) + offset).value = value


def test_module_definition():
    assert pyQuarnHealth.__name__ == "pyQuarnHealth"
    assert pyQuarnHealth.__doc__ == "python QUARN Health bindings"
    assert pyQuarnHealth.GetQuarnComponentsHealth.__doc__ == "GetQuarnComponentsHealth"
    assert pyQuarnHealth.BrimoToQuarnExpressionString.__doc__ == "BrimoToQuarnExpressionString"
    assert pyQuarnHealth.GetSmartStats.__doc__ == "Get SMART Stats on device"


@pytest.mark.parametrize("name, value", [
    ("QUARN_UUID_SELF", "00000002-0000-0000-0000-000000000000"),
    ("ULK_OK", 0),
    ("ULK_IS_DISABLED", 0xbad0030),
    ("ULK_IS_ENABLED", 0xbad002f),
    ("ULK_NOT_FOUND", 0xbad0003),
    ("ULK_EOVERFLOW", 0xbad0113),
])
def test_constants(name, value):
    assert getattr(pyQuarnHealth, name) == value


def test_type_name_and_doc():
    policy_type = pyQuarnHealth.QuarnConfigurationPolicy
    assert policy_type.__module__ == "pyNORVEX"
    assert policy_type.__name__ == "QuarnConfigurationPolicyType"
    assert policy_type.__doc__ == "QuarnConfigurationPolicy"
    assert policy_type.__bases__ == (object,)
    assert policy_type.__basicsize__ == TIME_SINCE + 8


def test_fresh_instance_reads_zeros():
    policy = pyQuarnHealth.QuarnConfigurationPolicy()
    assert policy.compliant is False
    assert policy.objectAccessible is False
    assert policy.objectVersion == 0
    assert policy.objectComplianceType is None
    assert policy.objectComplianceTypeEx is None
    assert policy.incompliantData == {"timeSinceInCompliance": 0}
    assert list(policy.actPolicy.items()) == [
        ("hostFailuresToTolerate", 0), ("cacheReservation", 0), ("stripeWidth", 0),
        ("proportionalCapacity", 0), ("forceProvisioning", 0),
        ("hostFailuresToTolerateCompliant", False), ("cacheReservationCompliant", False),
        ("stripeWidthCompliant", False), ("proportionalCapacityCompliant", False),
        ("forceProvisioningCompliant", False)]
    assert list(policy.expPolicy) == [
        "hostFailuresToTolerate", "cacheReservation", "stripeWidth", "proportionalCapacity",
        "forceProvisioning"]


def test_policy_dicts_read_values_and_compliance_bits():
    policy = pyQuarnHealth.QuarnConfigurationPolicy()
    poke(policy, ACT + HOST_FAILURES[0], ctypes.c_uint32, 0xffffffff)
    poke(policy, ACT + HOST_FAILURES[1], ctypes.c_uint32, 0x3)
    poke(policy, ACT + STRIPE_WIDTH[1], ctypes.c_uint32, 0x1)
    poke(policy, ACT + PROPORTIONAL_CAPACITY[0], ctypes.c_uint64, 0x0000000900000032)
    poke(policy, ACT + PROPORTIONAL_CAPACITY[1], ctypes.c_uint32, 0x2)
    poke(policy, ACT + CACHE_RESERVATION[0], ctypes.c_uint32, 7)
    poke(policy, EXP + FORCE_PROVISIONING[0], ctypes.c_uint32, 1)
    act = policy.actPolicy
    assert act["hostFailuresToTolerate"] == 0xffffffff
    assert act["hostFailuresToTolerateCompliant"] is True
    assert act["stripeWidthCompliant"] is False
    assert act["proportionalCapacity"] == 0x32
    assert act["proportionalCapacityCompliant"] is True
    assert act["cacheReservation"] == 7
    assert policy.expPolicy == {"hostFailuresToTolerate": 0, "cacheReservation": 0, "stripeWidth": 0,
                                "proportionalCapacity": 0, "forceProvisioning": 1}


def test_flags_fields_and_time():
    policy = pyQuarnHealth.QuarnConfigurationPolicy()
    poke(policy, COMPLIANT, ctypes.c_bool, True)
    poke(policy, ACCESSIBLE, ctypes.c_bool, True)
    poke(policy, VERSION, ctypes.c_uint32, 0xfffffffe)
    poke(policy, TIME_SINCE, ctypes.c_int64, -(2 ** 40))
    assert policy.compliant is True
    assert policy.objectAccessible is True
    assert policy.objectVersion == 0xfffffffe
    assert policy.incompliantData == {"timeSinceInCompliance": -(2 ** 40)}


@pytest.mark.parametrize("code, time_since, upper, lower", [
    (1, 0, "HEALTHY", "healthy"),
    (2, 0, "INACCESSIBLE", "inaccessible"),
    (3, 0, "REDUCED_AVAILABILITY_WITH_ACTIVE_REBUILD", "reduced-availability-with-active-rebuild"),
    (5, 0, "REDUCED_AVAILABILITY_WITH_NO_REBUILD", "reduced-availability-with-no-rebuild"),
    (5, -3, "REDUCED_AVAILABILITY_WITH_NO_REBUILD", "reduced-availability-with-no-rebuild"),
    (5, 1, "REDUCED_AVAILABILITY_WITH_NO_REBUILD", "reduced-availability-with-no-rebuild-delay-timer"),
    (8, 0, "NON_HFT_RELATED_INCOMPLIANCE_WITH_RECONFIG", "non-availability-related-reconfig"),
    (10, 0, "DATA_MOVE", "data-move"),
    (11, 0, "NON_HFT_RELATED_INCOMPLIANCE", "non-availability-related-incompliance"),
] + [(code, 0, None, None) for code in (0, 4, 6, 7, 9, 12, 0xffffffff)])
def test_compliance_type_texts(code, time_since, upper, lower):
    policy = pyQuarnHealth.QuarnConfigurationPolicy()
    poke(policy, COMPLIANCE_TYPE, ctypes.c_uint32, code)
    poke(policy, TIME_SINCE, ctypes.c_int64, time_since)
    assert policy.objectComplianceType == upper
    assert policy.objectComplianceTypeEx == lower


@pytest.mark.parametrize("name", ["other", "Compliant", "compliant\0", "__dict__"])
def test_other_attribute_names_raise(name):
    policy = pyQuarnHealth.QuarnConfigurationPolicy()
    with pytest.raises(RuntimeError, match="^Invalid attr for QuarnConfigurationPolicy$"):
        getattr(policy, name)


def test_attributes_are_read_only():
    policy = pyQuarnHealth.QuarnConfigurationPolicy()
    # The type defines no attribute setting; the interpreter names the failure.
    with pytest.raises((AttributeError, TypeError)):
        policy.compliant = True
    with pytest.raises((AttributeError, TypeError)):
        policy.anything = 1
    assert policy.compliant is False

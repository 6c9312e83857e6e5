# QueryWhatIfDecommission as the management daemon calls it.
import pytest

import PyQuarnMOProvider
import pynarwen
import quarnhostsim
import quarnsim
from vm_metadata_host import leave_host, log_lines, use_host

OBJECT = "0b000000-0000-4000-8000-0000000000f1"
LISTED = ["0c000000-0000-4000-8000-000000000001", "0c000000-0000-4000-8000-000000000002"]
FAILING = {"success": False, "extra_space": 7 * 2 ** 30, "inaccessible_failure": True}
SUCCEEDING = {"success": True, "bytes_to_sync": 123456789, "inaccessible": LISTED, "incompliant": []}


@pytest.fixture
def what_if(host):
    use_host()
    quarnsim.set_setting("ulkctl.feature.19", "1")
    yield
    for key in ["ulkctl.feature.19", "ulkctl.nodeType"]:
        quarnsim.erase_setting(key)
    assert quarnhostsim.live_what_if_results() == 0
    leave_host()


def detail(d):
    return {name: getattr(d, name) for name in ["success", "bytesToSync", "inaccessibleObjects",
                                                "incompliantObjects", "extraSpaceNeeded",
                                                "failedDueToInaccessibleObjects"]}


def test_each_mode_carries_the_fields_of_its_outcome(what_if):
    quarnhostsim.set_what_if(OBJECT, FAILING, SUCCEEDING, {"success": True})
    result = PyQuarnMOProvider.QueryWhatIfDecommission(OBJECT.upper())
    # The bridge hands an unset array field over as an empty list.
    failed = detail(result.noAction)
    assert not failed.pop("inaccessibleObjects") and not failed.pop("incompliantObjects")
    assert failed == {"success": False, "bytesToSync": None, "extraSpaceNeeded": 7 * 2 ** 30,
                      "failedDueToInaccessibleObjects": True}
    assert detail(result.ensureAccess) == {"success": True, "bytesToSync": 123456789, "inaccessibleObjects": LISTED,
                                           "incompliantObjects": [], "extraSpaceNeeded": None,
                                           "failedDueToInaccessibleObjects": None}
    assert detail(result.evacAllData)["success"] is True
    assert list(result.evacAllData.inaccessibleObjects) == []
    assert log_lines("Query what-if decommission result for object '%s', noAction.success=0, "
                     "ensureAccess.success=1, evacAllData.success=1" % OBJECT.upper())


def test_the_library_failure_is_a_system_error_and_its_result_is_handed_back(what_if):
    with pytest.raises(pynarwen.faults.SystemError) as raised:
        PyQuarnMOProvider.QueryWhatIfDecommission(OBJECT)
    assert raised.value.reason.startswith("Error querying QUARN What-If evacuation result: ")
    assert len(log_lines(raised.value.reason)) == 1


def test_a_witness_node_is_refused_with_the_message_key_before_the_library_is_asked(what_if):
    quarnsim.set_setting("ulkctl.nodeType", "1")
    quarnhostsim.set_what_if(OBJECT, FAILING, SUCCEEDING, SUCCEEDING)
    with pytest.raises(pynarwen.faults.NotSupported) as raised:
        PyQuarnMOProvider.QueryWhatIfDecommission(OBJECT)
    assert [m.key for m in raised.value.faultMessage] == [
        "ostra.host.quarnDecommissioning.whatIfNotSupportedOnWitnessHost"]


@pytest.mark.parametrize("node_type", ["0", "1"])
def test_without_the_feature_switch_the_query_is_not_implemented(what_if, node_type):
    quarnsim.set_setting("ulkctl.feature.19", "0")
    quarnsim.set_setting("ulkctl.nodeType", node_type)
    with pytest.raises(pynarwen.faults.NotImplemented):
        PyQuarnMOProvider.QueryWhatIfDecommission(OBJECT)


@pytest.mark.parametrize("args, error, text", [
    (("0b000000-0000-4000-8000-0000000000",), RuntimeError, "^Invalid Quarn object UUID!$"),
    (("not a uuid",), RuntimeError, "^Invalid Quarn object UUID!$"),
    ((None,), TypeError, ""),
    ((), TypeError, ""),
])
def test_bad_arguments_are_python_errors(what_if, args, error, text):
    with pytest.raises(error, match=text):
        PyQuarnMOProvider.QueryWhatIfDecommission(*args)

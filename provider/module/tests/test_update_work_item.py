# The task-driven work items end their task whatever leaves the provider operation, and Update
# refuses what it cannot take before anything is counted or posted.
import pytest

import PyQuarnMOProvider
import quarnhostsim
import quarnmosk
from conftest import LOG_DIR, run_all

TASK_RUNNING, TASK_SUCCESS, TASK_ERROR = 1, 2, 3


def log_lines(text):
    with open(LOG_DIR + "/quarnmgmt-tools.log") as log:
        return [line for line in log if text in line]


def methods():
    return [call["method"] for call in quarnmosk.calls() if call["method"] != "storageDeviceInfo"]


def runtime_fault_text(task):
    fault = task["fault"]
    assert type(fault).__name__ == "RuntimeFault" or "RuntimeFault" in repr(fault)
    [message] = fault.faultMessage
    return message.message


def test_a_platform_exception_in_a_disk_operation_ends_its_task_with_a_runtime_fault(host):
    update_lines = len(log_lines("Error occurs when updating QUARN"))
    quarnmosk.add_task("task-1")
    quarnhostsim.fail_plugin_call("AddDiskMapping", message="state went away", kind="halvek")
    PyQuarnMOProvider.AddDisks(quarnhostsim.host_disks(["s0", "h0"]), "task-1")
    run_all()
    task = quarnmosk.get_task("task-1")
    assert task["state"] == TASK_ERROR
    text = runtime_fault_text(task)
    # The text the wrapper frame raises into Python for the same exception.
    assert text == "N6Halvek9ExceptionE: state went away"
    assert methods().count("refreshQuarnDatastore") == 1
    # The disk operations log no Update line.
    assert len(log_lines("Error occurs when updating QUARN")) == update_lines
    assert quarnhostsim.escaped_exceptions() == []


def test_a_platform_exception_in_an_evacuation_ends_its_task_with_the_same_runtime_fault(host):
    quarnmosk.add_task("task-1")
    quarnhostsim.fail_plugin_call("GetClusterInfo", message="cluster went away", kind="halvek")
    PyQuarnMOProvider.EvacuateNode(None, 0, "task-1")
    run_all()
    task = quarnmosk.get_task("task-1")
    assert task["state"] == TASK_ERROR
    assert runtime_fault_text(task) == "N6Halvek9ExceptionE: cluster went away"
    assert methods().count("refreshQuarnDatastore") == 1
    assert log_lines("Failed to EvacuateNode: N6Halvek9ExceptionE: cluster went away")
    assert quarnhostsim.escaped_exceptions() == []


@pytest.mark.parametrize("options", [
    {"port": [{"ulknicName": "vmk\u00e9"}]},
    {"port": [{"ulknicName": "vmk1"}, {"ulknicName": "vmk2", "downstreamPort": 1.5}]},
    {"port": {"ulknicName": "vmk1"}},
])
def test_an_unusable_port_list_fails_before_anything_is_counted_or_posted(host, options):
    quarnmosk.add_task("task-1")
    counted = len(log_lines("PyUpdate is called"))
    with pytest.raises((TypeError, UnicodeEncodeError)):
        PyQuarnMOProvider.Update(None, "task-1", options)
    assert quarnhostsim.pending_count() == 0
    assert len(log_lines("PyUpdate is called")) == counted
    assert quarnmosk.get_task("task-1")["state"] == TASK_RUNNING


def test_an_unconvertible_name_logs_which_key_failed(host):
    before = len(log_lines("Can't convert string for config->ulknicName"))
    with pytest.raises(UnicodeEncodeError):
        PyQuarnMOProvider.Update(None, "task-1", {"port": [{"ulknicName": "vmk\u00e9"}]})
    [line] = log_lines("Can't convert string for config->ulknicName")[before:]
    assert "error" in line


def test_a_configuration_of_another_type_is_a_runtime_fault_and_posts_nothing(host):
    import pynarwen
    quarnmosk.add_task("task-1")
    with pytest.raises(pynarwen.faults.RuntimeFault) as raised:
        PyQuarnMOProvider.Update(pynarwen.DataObject("ostra.host.MaintenanceSpec"), "task-1", {})
    assert "TypeMismatchException" in str(raised.value)
    assert quarnhostsim.pending_count() == 0
    assert quarnmosk.get_task("task-1")["state"] == TASK_RUNNING
    assert "updateProgress" not in methods()

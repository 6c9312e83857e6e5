# Removing disks and disk mappings and unmounting with data protection, as the daemon drives
# them: the call returns None at once, the work item runs on the virtual clock and completes
# the host-daemon task.
import pytest

import PyQuarnMOProvider
import pynarwen
import quarnhostsim
import quarnmosk
from conftest import run_all

TASK_SUCCESS, TASK_ERROR = 2, 3


def spec(object_action):
    mode = pynarwen.DataObject("ostra.quarn.host.DecommissionMode", objectAction=object_action)
    return pynarwen.DataObject("ostra.host.MaintenanceSpec", quarnMode=mode)


def methods():
    return [call["method"] for call in quarnmosk.calls() if call["method"] != "storageDeviceInfo"]


def plugin_calls(operation):
    # Without the task reference that follows the mode.
    return [" ".join(call.split()[:3]) for call in quarnhostsim.plugin_calls(operation)]


def claim(disks, task="task-claim"):
    quarnmosk.add_task(task)
    PyQuarnMOProvider.AddDisks(quarnhostsim.host_disks(disks), task)
    run_all()
    [result] = quarnmosk.get_task(task)["result"]
    quarnmosk.reset()
    quarnhostsim.publish_disks()
    return result.mapping


def test_removing_two_disks_gives_one_result_per_disk_and_refreshes_the_datastore(host):
    claim(["s0", "h0", "h1"])
    quarnmosk.add_task("task-1")
    assert PyQuarnMOProvider.RemoveDisk(quarnhostsim.host_disks(["h0", "h1"]), spec("evacuateAllData"), 600,
                                        "task-1") is None
    assert quarnhostsim.plugin_calls("RemoveDiskWithProgress") == []
    run_all()
    task = quarnmosk.get_task("task-1")
    assert task["state"] == TASK_SUCCESS and task["fault"] is None
    assert [(r.disk.canonicalName, r.state, r.error) for r in task["result"]] == [
        ("h0", "eligible", None), ("h1", "eligible", None)]
    assert plugin_calls("RemoveDiskWithProgress") == [
        "RemoveDiskWithProgress disk=h0 mode=EvacuateAllData", "RemoveDiskWithProgress disk=h1 mode=EvacuateAllData"]
    assert methods().index("refreshQuarnDatastore") < methods().index("setTaskState")


def test_without_a_spec_the_disks_leave_without_data_action(host):
    claim(["s0", "h0", "h1"])
    quarnmosk.add_task("task-1")
    PyQuarnMOProvider.RemoveDisk(quarnhostsim.host_disks(["h1"]), None, 0, "task-1")
    run_all()
    assert quarnmosk.get_task("task-1")["state"] == TASK_SUCCESS
    assert plugin_calls("RemoveDiskWithProgress") == ["RemoveDiskWithProgress disk=h1 mode=NoAction"]
    assert [g["capacity"] for g in quarnhostsim.disk_groups()] == [["h0"]]


def test_a_plugin_failure_becomes_the_tasks_error(host):
    claim(["s0", "h0", "h1"])
    quarnmosk.add_task("task-1")
    quarnhostsim.fail_plugin_call("RemoveDiskWithProgress", message="disk is busy", disk="h0")
    PyQuarnMOProvider.RemoveDisk(quarnhostsim.host_disks(["h0"]), spec("ensureObjectAccessibility"), 0, "task-1")
    run_all()
    task = quarnmosk.get_task("task-1")
    assert task["state"] == TASK_ERROR
    assert task["fault"] is not None
    assert "refreshQuarnDatastore" in methods()
    assert [g["capacity"] for g in quarnhostsim.disk_groups()] == [["h0", "h1"]]


def test_removing_a_disk_mapping_with_evacuation_removes_the_group(host):
    mapping = claim(["s0", "h0", "h1"])
    quarnmosk.add_task("task-1")
    assert PyQuarnMOProvider.RemoveDiskMapping([mapping], spec("evacuateAllData"), 300, "task-1") is None
    run_all()
    task = quarnmosk.get_task("task-1")
    assert task["state"] == TASK_SUCCESS and task["fault"] is None
    [result] = task["result"]
    assert result.mapping.ssd.canonicalName == "s0" and result.error is None
    assert plugin_calls("RemoveDiskMappingWithProgress") == [
        "RemoveDiskMappingWithProgress cache=s0 mode=EvacuateAllData"]
    assert quarnhostsim.disk_groups() == []
    assert "refreshQuarnDatastore" in methods()


def test_unmounting_with_data_protection_completes_its_task(host):
    mapping = claim(["s0", "h0"])
    quarnmosk.add_task("task-1")
    assert PyQuarnMOProvider.UnmountDiskMappingEx([mapping], spec("ensureObjectAccessibility"), 0, "task-1") is None
    run_all()
    task = quarnmosk.get_task("task-1")
    assert task["state"] == TASK_SUCCESS and task["fault"] is None
    [result] = task["result"]
    assert result.mapping.ssd.canonicalName == "s0" and result.error is None
    assert any("mode=EnsureObjectAccessibility" in call for call in quarnhostsim.plugin_calls())
    assert methods().index("refreshQuarnDatastore") < methods().index("setTaskState")


@pytest.mark.parametrize("name, items", [
    ("RemoveDisk", lambda: quarnhostsim.host_disks(["h0"])),
    ("RemoveDiskMapping", lambda: [pynarwen.DataObject("ostra.quarn.host.DiskMapping")]),
    ("UnmountDiskMappingEx", lambda: [pynarwen.DataObject("ostra.quarn.host.DiskMapping")]),
])
def test_a_spec_of_another_type_posts_nothing(host, name, items):
    wrong_spec = pynarwen.DataObject("ostra.quarn.host.DecommissionMode", objectAction="evacuateAllData")
    with pytest.raises(pynarwen.faults.RuntimeFault, match="TypeMismatchException"):
        getattr(PyQuarnMOProvider, name)(items(), wrong_spec, 0, "task-1")
    assert quarnhostsim.pending_count() == 0
    assert quarnhostsim.plugin_calls() == []

import pytest

import PyQuarnMOProvider
import pynarwen
import quarnhostsim
import quarnmosk
from conftest import HOST, run_all

TASK_SUCCESS, TASK_ERROR = 2, 3


def methods():
    return [call["method"] for call in quarnmosk.calls() if call["method"] != "storageDeviceInfo"]


def test_claimed_disks_form_a_group_and_the_task_succeeds_with_the_result(host):
    quarnmosk.add_task("task-1")
    assert PyQuarnMOProvider.AddDisks(quarnhostsim.host_disks(["s0", "h0", "h1"]), "task-1") is None
    # The call returns before the operation starts.
    assert quarnhostsim.plugin_calls() == []
    run_all()
    task = quarnmosk.get_task("task-1")
    assert task["state"] == TASK_SUCCESS and task["fault"] is None
    [mapping] = task["result"]
    assert [r.state for r in mapping.diskResult] == ["inUse", "inUse", "inUse"]
    assert quarnhostsim.disk_groups()[0]["cache"] == "s0"
    assert quarnhostsim.disk_groups()[0]["capacity"] == ["h0", "h1"]
    # The datastore refresh comes before the task's completion.
    assert methods().index("refreshQuarnDatastore") < methods().index("setTaskState")


def test_a_plugin_failure_becomes_the_tasks_error(host):
    quarnmosk.add_task("task-1")
    quarnhostsim.fail_plugin_call("AddDiskMapping", message="disk group creation failed")
    PyQuarnMOProvider.AddDisks(quarnhostsim.host_disks(["s0", "h0"]), "task-1")
    run_all()
    task = quarnmosk.get_task("task-1")
    assert task["state"] == TASK_ERROR
    assert task["fault"] is not None
    assert "refreshQuarnDatastore" in methods()
    assert quarnhostsim.disk_groups() == []


def test_a_daemon_refusing_the_completion_is_not_seen_and_refreshes_once(host):
    quarnmosk.add_task("task-1")
    quarnmosk.fail_method("setTaskState", pynarwen.DataObject("trisk.fault.SystemError", reason="daemon busy"), 1)
    PyQuarnMOProvider.AddDisks(quarnhostsim.host_disks(["s0", "h0"]), "task-1")
    run_all()
    # The one state report was refused; nothing reports it again as an error.
    assert quarnmosk.get_task("task-1")["state"] == 1
    assert methods().count("setTaskState") == 1
    assert methods().count("refreshQuarnDatastore") == 1
    assert quarnhostsim.disk_groups()[0]["cache"] == "s0"


def test_add_disks_under_a_task_the_daemon_does_not_know_lets_no_exception_escape(host):
    PyQuarnMOProvider.AddDisks(quarnhostsim.host_disks(["s0", "h0"]), "task-unknown")
    run_all()
    assert quarnhostsim.escaped_exceptions() == []
    assert methods().count("refreshQuarnDatastore") == 1
    assert methods().count("setTaskState") == 1
    assert quarnhostsim.disk_groups()[0]["capacity"] == ["h0"]


@pytest.mark.parametrize("disks", [None, []])
def test_no_disks_claim_none_of_the_hosts_free_flash_disks(host, disks):
    quarnhostsim.load_host(HOST + "disk name=f0 ssd=1 capacityFlash=1\ndisk name=f1 ssd=1 capacityFlash=1\n")
    quarnmosk.add_task("task-1")
    assert PyQuarnMOProvider.AddDisks(disks, "task-1") is None
    run_all()
    task = quarnmosk.get_task("task-1")
    assert task["state"] == TASK_ERROR
    assert task["fault"]._wireName == "ostra.fault.InsufficientDisks"
    assert quarnhostsim.plugin_calls("AddDiskMapping") == []
    assert quarnhostsim.disk_groups() == []


def test_query_disks_answers_synchronously(host):
    results = PyQuarnMOProvider.QueryDisksForQuarn(None)
    assert sorted(r.disk.canonicalName for r in results) == ["h0", "h1", "h2", "s0", "s1"]
    [one] = PyQuarnMOProvider.QueryDisksForQuarn(["h2"])
    assert one.disk.canonicalName == "h2" and one.state == "eligible"



def test_initialize_disks_builds_the_given_group(host):
    quarnmosk.add_task("task-2")
    ssd, hdd = quarnhostsim.host_disks(["s1", "h2"])
    mapping = pynarwen.DataObject("ostra.quarn.host.DiskMapping", ssd=ssd, nonSsd=[hdd])
    assert PyQuarnMOProvider.InitializeDisks([mapping], "task-2") is None
    run_all()
    assert quarnmosk.get_task("task-2")["state"] == TASK_SUCCESS
    assert [(g["cache"], g["capacity"]) for g in quarnhostsim.disk_groups()] == [("s1", ["h2"])]


def test_unmount_disk_mapping_completes_its_task(host):
    quarnmosk.add_task("task-1")
    PyQuarnMOProvider.AddDisks(quarnhostsim.host_disks(["s0", "h0"]), "task-1")
    run_all()
    [result] = quarnmosk.get_task("task-1")["result"]
    quarnmosk.add_task("task-3")
    assert PyQuarnMOProvider.UnmountDiskMapping([result.mapping], "task-3") is None
    run_all()
    assert quarnmosk.get_task("task-3")["state"] == TASK_SUCCESS
    assert quarnhostsim.plugin_calls("UnmountDiskGroup") == ["UnmountDiskGroup cache=s0 flag=1"]

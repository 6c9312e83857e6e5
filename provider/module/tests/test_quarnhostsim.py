# The control module of the simulated storage host, as the tests and the demo use it.
import pytest

import quarnhostsim
import quarnmosk

GROUPED = """
# one group of three disks, one free disk
disk name=s0 ssd=1 uuid=u-s0 state=0
disk name=h0 uuid=u-h0 state=0
disk name=h1 uuid=u-h1 state=0
disk name=h2
group cache=s0 cacheUuid=u-s0 capacity=h0:u-h0,h1:u-h1 formatVersion=15
"""


def test_a_description_sets_the_plugins_disks_and_groups_and_the_daemons_disks(host):
    quarnhostsim.load_host(GROUPED)
    assert [(d["name"], d["state"], d["ssd"]) for d in quarnhostsim.plugin_disks()] == [
        ("s0", 0, True), ("h0", 0, False), ("h1", 0, False), ("h2", 1, False)]
    [group] = quarnhostsim.disk_groups()
    assert group == {"cache": "s0", "cacheUuid": "u-s0", "capacity": ["h0", "h1"], "allFlash": False}
    assert [d.canonicalName for d in quarnhostsim.host_disks(["h2", "s0"])] == ["h2", "s0"]
    assert len(quarnhostsim.host_disks()) == 4


def test_a_bad_description_is_a_value_error(host):
    with pytest.raises(ValueError):
        quarnhostsim.load_host("disk name=x ssd=maybe\nwhat is this\n")


def test_plugin_failures_and_calls_are_seen(host):
    quarnhostsim.fail_plugin_call("QueryDisks", times=2, message="busy")
    assert quarnhostsim.plugin_calls() == []


def test_the_clock_mode_is_chosen_before_the_application_starts():
    with pytest.raises(RuntimeError, match="before the application starts"):
        quarnhostsim.use_manual_clock()


def test_the_virtual_clock_moves_only_when_told(host):
    assert quarnhostsim.pending_count() == 0
    assert quarnhostsim.run_pending() == 0
    assert quarnhostsim.advance_clock(1000000) == 0
    assert quarnmosk.calls() == []


def test_outside_daemon_mode_the_storage_object_library_stays_closed(host):
    assert quarnhostsim.kestan_init_count() == 0


def test_the_node_decommission_entry_and_the_persisted_copy_can_be_planted_and_read(host):
    quarnhostsim.clear_directory()
    assert quarnhostsim.node_decom_entry() is None
    quarnhostsim.put_node_decom_entry(5, error_code=0x0bad0017, audit_report="numOfNewNode=1")
    quarnhostsim.put_node_decom_entry(6, job_type=1, node=3)
    entry = quarnhostsim.node_decom_entry()
    assert (entry["state"], entry["error_code"], entry["audit_report"]) == (5, 0x0bad0017, "numOfNewNode=1")
    assert quarnhostsim.node_decom_writes() == []
    quarnhostsim.set_persisted_decom_state("true", "7", "")
    assert quarnhostsim.persisted_decom_state() == ("true", "7", "")
    quarnhostsim.clear_directory()
    assert quarnhostsim.node_decom_entry() is None
    assert quarnhostsim.persisted_decom_state() == ("", "", "")


@pytest.mark.parametrize("call", [
    lambda: quarnhostsim.put_node_decom_entry("6"),
    lambda: quarnhostsim.put_node_decom_entry(6, node="x"),
    lambda: quarnhostsim.answer_node_decom_write(1, [6]),
    lambda: quarnhostsim.answer_node_decom_write(1, [{"state": "6"}]),
    lambda: quarnhostsim.answer_node_decom_write(1, 6),
    lambda: quarnhostsim.set_persisted_decom_state(True, 3, 1),
])
def test_wrong_decommission_control_arguments_are_type_errors(host, call):
    with pytest.raises(TypeError):
        call()


def test_a_node_number_outside_the_cluster_is_a_value_error(host):
    with pytest.raises(ValueError, match="node must be"):
        quarnhostsim.put_node_decom_entry(6, node=0)


def test_the_task_manager_names_the_tasks_with_their_description_keys(host):
    quarnmosk.add_task("t-1", 1, "HostSystem.enterMaintenanceMode")
    assert quarnmosk.get_task("t-1")["descriptionKey"] == "HostSystem.enterMaintenanceMode"
    assert quarnmosk.get_task("t-1")["state"] == 1

import os

import pytest

import PyQuarnMOProvider
import pynarwen
import quarnhostsim
import quarnmosk
import quarnsim
from conftest import SCRATCH, read_log, run_all, run_script

TASK_RUNNING, TASK_SUCCESS, TASK_ERROR = 1, 2, 3
POLL = 30 * 1000000


@pytest.fixture
def devices(host):
    quarnhostsim.reset_sanitize()
    yield
    quarnhostsim.reset_sanitize()


def tagged():
    return sorted(disk["name"] for disk in quarnhostsim.plugin_disks() if disk["capacityFlash"])


def test_a_disk_is_tagged_and_untagged(host):
    assert PyQuarnMOProvider.AddCapacityFlashTagForDisk("s0") is None
    assert tagged() == ["s0"]
    assert PyQuarnMOProvider.RemoveCapacityFlashTagForDisk("s0") is None
    assert tagged() == []
    # Untagging a disk that has no tag succeeds.
    assert PyQuarnMOProvider.RemoveCapacityFlashTagForDisk("s0") is None


def test_a_tag_failure_reaches_python_mapped(host):
    quarnhostsim.fail_plugin_call("TagCapacityFlash", message="device busy")
    with pytest.raises(Exception, match="device busy"):
        PyQuarnMOProvider.AddCapacityFlashTagForDisk("s0")
    assert tagged() == []


def test_update_tags_with_any_non_zero_state_and_returns_true(host):
    assert PyQuarnMOProvider.UpdateCapacityFlashInfo(["s0", "s1"], 2) is True
    assert tagged() == ["s0", "s1"]
    assert PyQuarnMOProvider.UpdateCapacityFlashInfo(["s1"], 0) is True
    assert tagged() == ["s0"]
    assert [c for c in quarnhostsim.plugin_calls() if "CapacityFlash" in c] == [
        "TagCapacityFlash disk=s0", "TagCapacityFlash disk=s1", "UntagCapacityFlash disk=s1"]


@pytest.mark.parametrize("names", [[], None])
def test_update_refuses_an_empty_list(host, names):
    with pytest.raises(pynarwen.faults.InvalidArgument) as raised:
        PyQuarnMOProvider.UpdateCapacityFlashInfo(names, 1)
    assert raised.value.invalidProperty == "Update capacity flash status deviceNames is required"


def test_wipe_returns_at_once_and_the_task_carries_the_outcome(devices):
    quarnmosk.add_task("wipe-1")
    quarnhostsim.script_sanitize_progress("h1", [(3, 0, 0), (2, 50, 30), (5, 100, 0)])
    quarnhostsim.script_sanitize_progress("h2", [(3, 0, 0), (5, 100, 0)])
    assert PyQuarnMOProvider.WipeDisk(["h1", "h2"], "wipe-1") is None
    assert quarnhostsim.sanitize_calls("IssueSanitizeRequest") == ["IssueSanitizeRequest h1", "IssueSanitizeRequest h2"]
    # The query reads the device's running sanitize.
    [running] = PyQuarnMOProvider.QueryWipeDiskStatus(["h1"])
    assert running.wipeState == "Wiping" and running.percentageCompleted == 50
    assert running.ineligibleReason.key == "corvane.quarn.securewipe.precheck.wiping"
    quarnhostsim.advance_clock(POLL)
    run_all()
    task = quarnmosk.get_task("wipe-1")
    assert task["state"] == TASK_SUCCESS
    assert list(task["result"]) == ["h1", "h2"]
    statuses = PyQuarnMOProvider.QueryWipeDiskStatus(["h1", "h2"])
    assert [(s.disk, s.eligible, s.wipeState) for s in statuses] == [("h1", True, "Success"), ("h2", True, "Success")]
    assert statuses[0].wipeCompleteTime is not None
    assert {r["disk"]: r["state"] for r in quarnhostsim.wipe_records()}["h1"] == 1


# Refusals before any sanitize starts: the disks named, what the device says, the fault's message.
@pytest.mark.parametrize("names, arrange, key, disk", [
    (["h0"], lambda: quarnhostsim.set_sanitize_support("h0", 5, 2),
     "corvane.quarn.securewipe.precheck.notSupportSanitize", "h0"),
    # A disk named twice would get a second sanitize while its first runs.
    (["h1", "h2", "h1"], lambda: None, "corvane.quarn.securewipe.precheck.wiping", "h1"),
], ids=["notSupportSanitize", "namedTwice"])
def test_a_refused_wipe_raises_and_sets_the_tasks_error(devices, names, arrange, key, disk):
    quarnmosk.add_task("wipe-2")
    arrange()
    with pytest.raises(pynarwen.faults.QuarnFault) as raised:
        PyQuarnMOProvider.WipeDisk(names, "wipe-2")
    [message] = raised.value.faultMessage
    assert message.key == key
    assert [(arg.key, arg.value) for arg in message.arg] == [("disk", disk)]
    assert quarnhostsim.sanitize_calls("IssueSanitizeRequest") == []
    run_all()
    task = quarnmosk.get_task("wipe-2")
    assert (task["state"], task["progress"]) == (TASK_ERROR, 100)


def fail_record_store(times, message="store busy"):
    quarnsim.set_setting("ulkctl.AddOrUpdateWipeDiskInfoToTelmic.message", message)
    quarnsim.set_setting("ulkctl.AddOrUpdateWipeDiskInfoToTelmic", str(times))


def test_a_wipe_whose_record_cannot_be_stored_raises_and_ends_its_task(devices):
    quarnmosk.add_task("wipe-5")
    quarnhostsim.script_sanitize_progress("h1", [(3, 0, 0)])
    fail_record_store(1, "record store unreachable")
    with pytest.raises(RuntimeError, match="record store unreachable"):
        PyQuarnMOProvider.WipeDisk(["h1"], "wipe-5")
    for _ in range(20):
        quarnhostsim.advance_clock(POLL)
        run_all()
    task = quarnmosk.get_task("wipe-5")
    assert (task["state"], task["progress"]) == (TASK_ERROR, 100)
    assert "record store unreachable" in task["fault"].faultMessage[0].message
    assert "Exception happened while running WipeDisk: record store unreachable" in read_log(SCRATCH)


# The start of a management daemon process on the simulated host, with the secure wipe on and
# the wipe records in the store given.
DAEMON = """
quarnsim.set_setting('telmic.path', %(store)r)
quarnsim.set_setting('ulkctl.feature.SecureDiskWipe', '1')
quarnhostsim.load_host('disk name=h2\\n')
"""

# The management daemon started again on the same host: its provider restores the stored records
# as it starts, and the device runs no sanitize.
RESTARTED = DAEMON + """
quarnhostsim.script_sanitize_progress('h2', [(3, 0, 0)])
import PyQuarnMOProvider
run_all()
[status] = PyQuarnMOProvider.QueryWipeDiskStatus(['h2'])
print(status.wipeState, status.wipeCompleteTime is not None)
"""


def this_process_store():
    return quarnsim.get_setting("telmic.path") or os.path.join(quarnsim.scratch_dir(), "telmic.db")


def run_daemon(folder, script, store):
    done = run_script(str(folder), "quarnperfsvc.py", script % {"store": store})
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def test_a_wipe_whose_end_could_not_be_stored_answers_success_after_a_restart(devices, tmp_path):
    quarnmosk.add_task("wipe-6")
    quarnhostsim.script_sanitize_progress("h2", [(3, 0, 0), (5, 100, 0)])
    PyQuarnMOProvider.WipeDisk(["h2"], "wipe-6")
    fail_record_store(1)
    quarnhostsim.advance_clock(POLL)
    run_all()
    # The end is known but not stored: the task reports it once it is.
    assert quarnmosk.get_task("wipe-6")["state"] == TASK_RUNNING
    assert {r["disk"]: r["state"] for r in quarnhostsim.wipe_records()}["h2"] == 0
    quarnhostsim.advance_clock(POLL)
    run_all()
    assert quarnmosk.get_task("wipe-6")["state"] == TASK_SUCCESS
    assert run_daemon(tmp_path, RESTARTED, this_process_store()) == ["Success True"]


# The wipe is asked for before the provider's initialisation, queued at import, has run; that
# initialisation restores the stored records while the wipe runs.
WIPED_BEFORE_INIT = DAEMON + """
quarnhostsim.script_sanitize_progress('h2', [(3, 0, 0), (5, 100, 0)])
import PyQuarnMOProvider, quarnmosk
quarnmosk.add_task('wipe-7')
PyQuarnMOProvider.WipeDisk(['h2'], 'wipe-7')
run_all()
advance(30 * 1000000)
stored = {r['disk']: r for r in quarnhostsim.wipe_records()}['h2']
print(quarnmosk.get_task('wipe-7')['state'], stored['state'])
[status] = PyQuarnMOProvider.QueryWipeDiskStatus(['h2'])
print(status.wipeState, {r['disk']: r for r in quarnhostsim.wipe_records()}['h2'] == stored)
"""


def test_a_wipe_asked_for_before_the_start_up_restore_answers_success_after_a_restart(tmp_path):
    store = str(tmp_path / "telmic.db")
    assert run_daemon(tmp_path / "first", WIPED_BEFORE_INIT, store) == ["%d 1" % TASK_SUCCESS, "Success True"]
    assert run_daemon(tmp_path / "second", RESTARTED, store) == ["Success True"]


def test_a_status_query_whose_store_of_the_failure_fails_still_answers_failure(devices, tmp_path):
    quarnmosk.add_task("wipe-8")
    quarnhostsim.script_sanitize_progress("h2", [(3, 0, 0)])
    PyQuarnMOProvider.WipeDisk(["h2"], "wipe-8")
    # No sanitize runs while the record says wiping: the query ends the record, and neither
    # its store nor the retry of the next query goes through.
    fail_record_store(2)
    for _ in range(2):
        [status] = PyQuarnMOProvider.QueryWipeDiskStatus(["h2"])
        assert (status.eligible, status.wipeState) == (True, "Failure")
    log = read_log(SCRATCH)
    assert "Failed to store the wipe record of h2: store busy" in log
    assert "Failed to store the wipe record of h2 again: store busy" in log
    assert {r["disk"]: r["state"] for r in quarnhostsim.wipe_records()}["h2"] == 0
    # The store works again: the poll stores the failure and ends the task.
    quarnhostsim.advance_clock(POLL)
    run_all()
    assert quarnmosk.get_task("wipe-8")["state"] == TASK_ERROR
    assert run_daemon(tmp_path, RESTARTED, this_process_store()) == ["Failure True"]


def test_the_status_query_of_no_names_is_empty(devices):
    assert PyQuarnMOProvider.QueryWipeDiskStatus(None) == []
    assert quarnhostsim.sanitize_calls() == []
    assert quarnhostsim.plugin_calls("QueryDisks") == []


def test_an_unknown_disk_fails_the_whole_query(devices):
    with pytest.raises(pynarwen.faults.QuarnFault) as raised:
        PyQuarnMOProvider.QueryWipeDiskStatus(["h0", "gone"])
    assert str(raised.value) == "ostra.fault.QuarnFault: corvane.quarn.securewipe.precheck.notFound"


def test_a_very_long_unknown_disk_name_is_named_by_the_key_alone(devices):
    with pytest.raises(pynarwen.faults.QuarnFault) as raised:
        PyQuarnMOProvider.QueryWipeDiskStatus(["x" * 2 ** 20])
    assert str(raised.value) == "ostra.fault.QuarnFault: corvane.quarn.securewipe.precheck.notFound"


def test_a_wipe_whose_task_was_removed_still_ends_and_leaves_no_timer(devices):
    quarnmosk.add_task("wipe-3")
    quarnhostsim.script_sanitize_progress("h1", [(3, 0, 0), (2, 50, 30), (5, 100, 0)])
    PyQuarnMOProvider.WipeDisk(["h1"], "wipe-3")
    quarnmosk.remove_task("wipe-3")
    for _ in range(2):
        quarnhostsim.advance_clock(POLL)
        run_all()
    assert quarnhostsim.escaped_exceptions() == []
    assert quarnhostsim.pending_count() == 0
    assert {r["disk"]: r["state"] for r in quarnhostsim.wipe_records()}["h1"] == 1


def test_a_status_query_before_the_poll_shows_no_1970_time(devices):
    quarnmosk.add_task("wipe-4")
    quarnhostsim.script_sanitize_progress("h1", [(3, 0, 0), (5, 100, 0)])
    PyQuarnMOProvider.WipeDisk(["h1"], "wipe-4")
    # The device has finished; the poll has not seen it yet.
    [done] = PyQuarnMOProvider.QueryWipeDiskStatus(["h1"])
    assert done.wipeState == "Success"
    assert done.wipeStartTime is not None and done.wipeStartTime.year != 1970
    assert done.wipeCompleteTime is None
    quarnhostsim.advance_clock(POLL)
    run_all()
    [polled] = PyQuarnMOProvider.QueryWipeDiskStatus(["h1"])
    assert polled.wipeCompleteTime is not None and polled.wipeCompleteTime.year != 1970

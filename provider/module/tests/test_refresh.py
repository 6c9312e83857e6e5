# RefreshQuarnSystem as the daemon calls it: it returns at once, the pool refreshes, and the
# provider follows the directory exactly while Quarn is enabled.
import os

import pytest

import quarnhostsim
import quarnmosk
import quarnsim
import PyQuarnMOProvider
from conftest import LOG_DIR, run_all
from data_node import CLUSTER, SELF, data_node, load

DATA_NODE_ROWS = ["SUB_CLUSTER_MEMBERSHIP", "NODE", "HOSTNAME", "DISK", "DISK_DECOM_STATE", "NODE_DECOM_STATE"]


def rows():
    return [s["typeName"] for s in quarnhostsim.subscriptions()]


def refresh_passes():
    return sum(1 for _, text in quarnsim.events("ulkctl.util") if text == "OnQuarnSystemRefresh")


def log_text():
    with open(os.path.join(LOG_DIR, "quarnmgmt-tools.log")) as log:
        return log.read()


@pytest.fixture
def directory(host):
    with data_node():
        yield


def test_refresh_returns_none_at_once_and_the_pool_does_the_work(directory):
    load(True)
    waiting = quarnhostsim.pending_count()
    assert PyQuarnMOProvider.RefreshQuarnSystem() is None
    assert rows() == []
    assert quarnhostsim.pending_count() == waiting + 1
    run_all()
    assert rows() == DATA_NODE_ROWS


def test_a_host_with_quarn_disabled_follows_nothing(directory):
    load(False)
    PyQuarnMOProvider.RefreshQuarnSystem()
    run_all()
    assert rows() == []


def test_disabling_quarn_later_removes_the_rows(directory):
    load(True)
    PyQuarnMOProvider.RefreshQuarnSystem()
    run_all()
    assert rows() == DATA_NODE_ROWS
    load(False)
    PyQuarnMOProvider.RefreshQuarnSystem()
    run_all()
    assert rows() == []


def test_a_witness_node_follows_nothing(directory):
    quarnhostsim.set_node_type(1)
    load(True)
    PyQuarnMOProvider.RefreshQuarnSystem()
    run_all()
    assert rows() == []


def test_a_second_refresh_keeps_the_rows_and_logs_no_failure(directory):
    load(True)
    PyQuarnMOProvider.RefreshQuarnSystem()
    run_all()
    before = log_text()
    PyQuarnMOProvider.RefreshQuarnSystem()
    run_all()
    assert rows() == DATA_NODE_ROWS
    added = log_text()[len(before):]
    assert "Error subscribing" not in added
    assert "failed" not in added.lower()


def test_calls_made_before_the_item_runs_share_it(directory):
    load(True)
    refreshes = refresh_passes()
    waiting = quarnhostsim.pending_count()
    for _ in range(10):
        assert PyQuarnMOProvider.RefreshQuarnSystem() is None
    assert quarnhostsim.pending_count() == waiting + 1
    run_all()
    # One item: its first pass, and one more for the requests that found it pending.
    assert refresh_passes() == refreshes + 2
    waiting = quarnhostsim.pending_count()
    PyQuarnMOProvider.RefreshQuarnSystem()
    assert quarnhostsim.pending_count() == waiting + 1
    run_all()
    assert refresh_passes() == refreshes + 3


def test_a_plugin_refresh_failure_is_logged_and_the_refresh_goes_on(directory):
    load(True)
    quarnhostsim.fail_plugin_call("Refresh", message="plug-in busy")
    PyQuarnMOProvider.RefreshQuarnSystem()
    run_all()
    assert "Failed to refresh QUARN info plug-in busy" in log_text()
    assert rows() == DATA_NODE_ROWS


def daemon_refreshes():
    return len(quarnmosk.calls("refreshQuarnDatastore"))


def test_a_new_disk_entry_of_the_host_refreshes_the_datastore(directory):
    load(True)
    PyQuarnMOProvider.RefreshQuarnSystem()
    run_all()
    before = daemon_refreshes()
    disk = "d15c0000-0000-0000-0000-000000000001"
    quarnhostsim.put_entry("DISK_STATUS", disk, SELF)
    assert quarnhostsim.put_entry("DISK", disk, SELF, {"capacity": 1 << 40, "isSsd": False}) == 0
    run_all()
    assert daemon_refreshes() == before + 1


def test_lost_directory_updates_refresh_the_datastore(directory):
    load(True)
    PyQuarnMOProvider.RefreshQuarnSystem()
    run_all()
    before = daemon_refreshes()
    quarnhostsim.overflow()
    run_all()
    assert daemon_refreshes() == before + 1


def test_entries_read_back_with_their_fields(directory):
    disk = "d15c0000-0000-0000-0000-000000000002"
    quarnhostsim.put_entry("DISK", disk, SELF, {"capacity": 7, "isSsd": True, "devName": "h0", "ssdUuid": disk})
    fields = quarnhostsim.entry_fields("DISK", disk, SELF)
    assert (fields["capacity"], fields["isSsd"], fields["devName"], fields["ssdUuid"]) == (7, True, "h0", disk)
    assert quarnhostsim.entry_fields("DISK", disk, CLUSTER) is None
    assert quarnhostsim.remove_entry(4, disk, SELF) is True
    assert quarnhostsim.entry_fields("DISK", disk, SELF) is None


@pytest.mark.parametrize("call, error", [
    (lambda: quarnhostsim.put_entry("NO_SUCH_KIND", SELF, SELF), ValueError),
    (lambda: quarnhostsim.put_entry("DISK", "not-a-uuid", SELF), ValueError),
    (lambda: quarnhostsim.put_entry("DISK", SELF, SELF, {"noSuchField": 1}), KeyError),
    (lambda: quarnhostsim.put_entry("DISK", SELF, SELF, {"capacity": "big"}), TypeError),
    (lambda: quarnhostsim.put_entry("DISK", SELF, SELF, [1]), TypeError),
    (lambda: quarnhostsim.put_raw_entry(0, SELF, SELF, b""), ValueError),
    (lambda: quarnhostsim.set_self_uuid("x"), ValueError),
])
def test_bad_directory_control_arguments_raise(directory, call, error):
    with pytest.raises(error):
        call()


def test_with_the_new_capacity_scheme_a_disk_status_change_republishes_the_host_capacity(directory):
    options = {"ulkctl.feature.NewCapacityApproach": "1",
               "ulkctl.advopt.QUARN.hostCapacityUpdateTimeout": "600",
               "ulkctl.advopt.QUARN.hostCapacityUpdateThreshold": "10",
               "ulkctl.advopt.QUARN.hostCapacityUpdateAbsoluteValue": "100"}
    for key, value in options.items():
        quarnsim.set_setting(key, value)
    try:
        load(True)
        PyQuarnMOProvider.RefreshQuarnSystem()
        run_all()
        assert rows() == DATA_NODE_ROWS + ["DISK_STATUS", "DISK_USAGE", "HEALTH_STATUS"]
        disk = "d15c0000-0000-0000-0000-000000000003"
        cache = "cac4e000-0000-0000-0000-000000000003"
        quarnhostsim.put_entry("DISK", disk, SELF, {"capacity": 1 << 40, "logicalCapacity": 1 << 40, "ssdUuid": cache})
        run_all()
        quarnhostsim.put_entry("DISK_STATUS", disk, SELF, {"capacityUsed": 1 << 39, "logicalCapacityUsed": 1 << 39})
        run_all()
        record = quarnhostsim.entry_fields("QUARN_HOST_CAPACITY", SELF, SELF)
        assert record is not None
        assert record["capacityUsed"] >= 1 << 39
    finally:
        for key in options:
            quarnsim.erase_setting(key)

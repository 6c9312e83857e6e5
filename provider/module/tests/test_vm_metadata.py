# UpdateVmMetadata, QueryVmMetadata and ClearVmMetadata as the management daemon calls them.
import pytest

import PyQuarnMOProvider
import pynarwen
import quarnhostsim
import quarnsim
from conftest import run_script
from vm_metadata_host import (CONTAINER, OTHER_CONTAINER, fault_name, home, kestan_calls, leave_host, log_lines,
                              metadata_input, put_status, use_host, vm_id)


@pytest.fixture
def vms(host):
    use_host()
    for n in range(1, 5):
        put_status(n)
    yield
    for n in range(1, 5):
        quarnhostsim.set_kestan_item_status(home(n), 0, 0)
        quarnhostsim.set_object_accessible(home(n), True)
    leave_host()


def test_inputs_are_written_one_call_each_and_answered_in_order(vms):
    inputs = [metadata_input("update", vm_id(2), "two"), metadata_input("add", vm_id(3), "three"),
              metadata_input("update", vm_id(1), "one")]
    results = PyQuarnMOProvider.UpdateVmMetadata(inputs, 5)
    assert [(r.vmMetadata.vmId, r.vmMetadata.metadata, fault_name(r)) for r in results] == [
        (vm_id(2), None, None), (vm_id(3), None, "trisk.fault.InvalidArgument"), (vm_id(1), None, None)]
    assert results[1].error.invalidProperty == "Unrecognized operation: add"
    assert kestan_calls() == ["Init",
                              "ListSetExtParams count=1 timeout=5 uris=quarn://" + home(2),
                              "ListSetExtParams count=1 timeout=5 uris=quarn://" + home(1),
                              "Exit"]
    assert quarnhostsim.ha_metadata() == {home(1): vm_id(1) + ";one", home(2): vm_id(2) + ";two"}


@pytest.mark.parametrize("timeout, sent", [(0, 30000), (-4, 30000), (5, 5)])
def test_the_timeout_reaches_the_library(vms, timeout, sent):
    PyQuarnMOProvider.UpdateVmMetadata([metadata_input("remove", vm_id(1))], timeout)
    assert kestan_calls()[1].startswith("ListSetExtParams count=1 timeout=%d " % sent)


def test_no_inputs_touch_nothing(vms):
    assert list(PyQuarnMOProvider.UpdateVmMetadata([], 0)) == []
    assert list(PyQuarnMOProvider.UpdateVmMetadata(None, 0)) == []
    assert kestan_calls() == []


def test_the_library_is_initialised_only_for_the_call(vms):
    before = quarnhostsim.kestan_init_count()
    PyQuarnMOProvider.UpdateVmMetadata([metadata_input("update", vm_id(1), "x")], 0)
    assert quarnhostsim.kestan_init_count() == before
    assert kestan_calls()[0] == "Init" and kestan_calls()[-1] == "Exit"


FAILING_HOLDER_START = """
quarnsim.set_setting('kestan.journalFile', %r)
import PyQuarnMOProvider, pynarwen
quarnsim.set_setting('ulkctl.containerIds', 'quarn:0011223344556677-8899aabbccddeeff')
update = pynarwen.DataObject("ostra.vm.MetadataManager.VmMetadataInput", operation="update")
for call in (lambda: PyQuarnMOProvider.UpdateVmMetadata([update], 0), lambda: PyQuarnMOProvider.ClearVmMetadata(0)):
    quarnsim.set_setting('kestan.Init', '1')
    call()
    print('initialisations open:', quarnhostsim.kestan_init_count())
"""


def test_a_failing_holder_start_leaves_the_daemons_library_started(tmp_path):
    journal = tmp_path / "kestan-journal.txt"
    done = run_script(str(tmp_path), "quarnperfsvc.py", FAILING_HOLDER_START % str(journal), "<config/>")
    assert done.returncode == 0, done.stderr
    assert done.stdout.count("initialisations open: 1") == 2
    # The exit clean-up closes the start-up's opening, once.
    assert journal.read_text().splitlines() == ["Init", "Init failed 0x50001", "Init failed 0x50001", "Exit"]


# (kind, error number) of the item's status -> the result's fault
@pytest.mark.parametrize("kind, number, fault", [
    (4, 110, "ostra.fault.Timedout"),
    (9, 0, "ostra.fault.Timedout"),
    (9, 5, "ostra.fault.Timedout"),
    (4, 2, "ostra.fault.NotFound"),
    (5, 2, "ostra.fault.VmMetadataOpFailedRetry"),
    (4, 5, "ostra.fault.VmMetadataOpFailedRetry"),
    (1, 110, "ostra.fault.VmMetadataOpFailedRetry"),
])
def test_item_statuses_map_to_faults(vms, kind, number, fault):
    quarnhostsim.set_kestan_item_status(home(1), kind, number)
    [result] = PyQuarnMOProvider.UpdateVmMetadata([metadata_input("update", vm_id(1), "x")], 0)
    assert fault_name(result) == fault
    assert result.vmMetadata.vmId == vm_id(1)


def test_a_whole_call_failure_is_a_system_error_with_its_text(vms):
    quarnsim.set_setting("kestan.ListSetExtParams", "1")
    quarnsim.set_setting("kestan.ListSetExtParams.status", str(4 | (5 << 16)))
    results = PyQuarnMOProvider.UpdateVmMetadata(
        [metadata_input("update", vm_id(1), "x"), metadata_input("update", vm_id(2), "y")], 0)
    assert fault_name(results[0]) == "trisk.fault.SystemError"
    assert results[0].error.reason == quarnhostsim.kestan_status_text(4, 5)
    assert fault_name(results[1]) is None


def test_deleted_and_inaccessible_home_objects_are_refused(vms):
    quarnhostsim.remove_cluster_entry(None, 23, home(2), "0a000000-0000-4000-8000-000000000001")
    put_status(3, 0x7 | 0x20)
    put_status(4, 0x1)
    results = PyQuarnMOProvider.UpdateVmMetadata(
        [metadata_input("update", vm_id(n), "x") for n in (2, 3, 4, 1)], 0)
    assert [fault_name(r) for r in results] == [
        "ostra.fault.NotFound", "ostra.fault.CannotAccessFile", "ostra.fault.CannotAccessFile", None]
    assert results[1].error.file == home(3)
    assert len(kestan_calls()) == 3


def test_an_update_without_metadata_removes_it(vms):
    PyQuarnMOProvider.UpdateVmMetadata([metadata_input("update", vm_id(1), "x")], 0)
    PyQuarnMOProvider.UpdateVmMetadata([metadata_input("update", vm_id(1))], 0)
    assert quarnhostsim.ha_metadata() == {}


@pytest.mark.parametrize("make, fault, prop", [
    (lambda: metadata_input("update", vm_id(1).replace("vm1", "a;b"), "x"), "trisk.fault.InvalidArgument", "vmId"),
    (lambda: pynarwen.DataObject("ostra.vm.MetadataManager.VmMetadataInput", operation="update"),
     "trisk.fault.InvalidArgument", "vmMetadata"),
    (lambda: metadata_input("update", "no path", "x"), "trisk.fault.InvalidArgument", None),
    (lambda: metadata_input("update", vm_id(1, "quarn:9999999999999999-9999999999999999"), "x"),
     "ostra.fault.InvalidDatastore", None),
])
def test_inputs_that_cannot_be_written_get_a_fault_and_the_rest_go_on(vms, make, fault, prop):
    results = PyQuarnMOProvider.UpdateVmMetadata([make(), metadata_input("update", vm_id(2), "two")], 0)
    assert fault_name(results[0]) == fault
    if prop is not None:
        assert results[0].error.invalidProperty == prop
    assert fault_name(results[1]) is None
    assert quarnhostsim.ha_metadata() == {home(2): vm_id(2) + ";two"}


def test_a_list_of_something_else_is_refused_before_any_work(vms):
    with pytest.raises(pynarwen.faults.RuntimeFault, match="TypeMismatchException"):
        PyQuarnMOProvider.UpdateVmMetadata(["text"], 0)
    with pytest.raises(TypeError):
        PyQuarnMOProvider.UpdateVmMetadata([], "0")
    assert kestan_calls() == []


def test_metadata_round_trips_through_the_list_and_all_forms(vms):
    other = vm_id(3, OTHER_CONTAINER)
    PyQuarnMOProvider.UpdateVmMetadata([metadata_input("update", vm_id(1), "abc;def"),
                                        metadata_input("update", other, "elsewhere")], 0)
    quarnhostsim.put_ha_metadata(home(2), "no-semicolon")
    listed = PyQuarnMOProvider.QueryVmMetadata([vm_id(1), vm_id(4)], None)
    assert [(r.vmMetadata.vmId, r.vmMetadata.metadata, fault_name(r)) for r in listed] == [
        (vm_id(1), "abc;def", None), (vm_id(4), None, "ostra.fault.NotFound")]
    every = sorted((r.vmMetadata.vmId, r.vmMetadata.metadata) for r in PyQuarnMOProvider.QueryVmMetadata([], None))
    assert every == sorted([(vm_id(1), "abc;def"), (other, "elsewhere"), ("no-semicolon", "no-semicolon")])
    complete = "MDMgr : RetrieveAllMetadata: Complete (3 results)"
    before = len(log_lines(complete))
    narrowed = PyQuarnMOProvider.QueryVmMetadata(None, "/dalk/volumes/%s/some/path" % CONTAINER)
    assert [(r.vmMetadata.vmId, r.vmMetadata.metadata) for r in narrowed] == [(vm_id(1), "abc;def")]
    assert len(log_lines(complete)) == before + 1
    assert log_lines("MDMgr : DsUrlToId: Datastore URL: /dalk/volumes/%s/some/path" % CONTAINER)
    cleared = PyQuarnMOProvider.ClearVmMetadata(250)
    assert sorted(r.vmMetadata.vmId for r in cleared) == sorted([vm_id(1), other, "no-semicolon"])
    assert all(r.error is None for r in cleared)
    assert kestan_calls()[-2].startswith("ListSetExtParams count=3 timeout=250 ")
    assert quarnhostsim.ha_metadata() == {}
    assert list(PyQuarnMOProvider.QueryVmMetadata(None, None)) == []


def test_inaccessible_objects_read_as_faults_in_the_list_form_and_not_at_all_in_the_all_form(vms):
    quarnhostsim.put_ha_metadata(home(1), vm_id(1) + ";one")
    quarnhostsim.put_ha_metadata(home(2), vm_id(2) + ";two")
    quarnhostsim.set_object_accessible(home(2), False)
    listed = PyQuarnMOProvider.QueryVmMetadata([vm_id(2), vm_id(1)], None)
    assert [fault_name(r) for r in listed] == ["ostra.fault.VmMetadataInaccessibleFault", None]
    assert [r.vmMetadata.vmId for r in PyQuarnMOProvider.QueryVmMetadata(None, None)] == [vm_id(1)]
    cleared = PyQuarnMOProvider.ClearVmMetadata(0)
    assert [r.vmMetadata.vmId for r in cleared] == [vm_id(1)]
    assert quarnhostsim.ha_metadata() == {home(2): vm_id(2) + ";two"}


@pytest.mark.parametrize("url", ["/dalk/volumes/ds1/x", "/other/quarn:00", "dalk/volumes/quarn:0011"])
def test_a_datastore_url_without_a_container_is_refused(vms, url):
    with pytest.raises(pynarwen.faults.InvalidArgument) as raised:
        PyQuarnMOProvider.QueryVmMetadata(None, url)
    assert raised.value.invalidProperty == "Bad datastore URL: " + url


@pytest.mark.parametrize("setting, text", [
    ("norvex.NORVEX_FindFullEntryByQuery", "Error getting HAMD entry: "),
    ("norvex.NORVEX_ForEachEntry", "Error retrieving all metadata: "),
])
def test_directory_failures_end_the_whole_query(vms, setting, text):
    quarnhostsim.put_ha_metadata(home(1), vm_id(1) + ";one")
    quarnsim.set_setting(setting, "1")
    with pytest.raises(pynarwen.faults.SystemError) as raised:
        PyQuarnMOProvider.QueryVmMetadata([vm_id(1)] if "Query" in setting else None, None)
    assert raised.value.reason.startswith(text)
    assert log_lines(raised.value.reason)


def test_an_undecodable_entry_ends_the_list_query(vms):
    quarnhostsim.put_cluster_entry(None, 22, home(1), "0a000000-0000-4000-8000-000000000001", b"garbage")
    with pytest.raises(pynarwen.faults.SystemError, match="") as raised:
        PyQuarnMOProvider.QueryVmMetadata([vm_id(1)], None)
    assert raised.value.reason.startswith("Error unmarshaling HA metadata: ")


def test_clearing_nothing_asks_the_library_nothing(vms):
    assert list(PyQuarnMOProvider.ClearVmMetadata(0)) == []
    assert "ListSetExtParams" not in " ".join(kestan_calls())
    assert log_lines("MDMgr : ClearMetadata: Complete: no entries found")


def test_a_failed_clear_call_reports_every_item_not_carried_out(vms):
    quarnhostsim.put_ha_metadata(home(1), vm_id(1) + ";one")
    quarnhostsim.put_ha_metadata(home(2), vm_id(2) + ";two")
    quarnhostsim.set_kestan_item_status(home(2), 4, 2)
    quarnsim.set_setting("kestan.ListSetExtParams", "1")
    results = PyQuarnMOProvider.ClearVmMetadata(0)
    by_vm = {r.vmMetadata.vmId: r for r in results}
    assert fault_name(by_vm[vm_id(1)]) == "trisk.fault.SystemError"
    assert by_vm[vm_id(1)].error.reason == quarnhostsim.kestan_status_text(1, 5)
    assert fault_name(by_vm[vm_id(2)]) == "ostra.fault.NotFound"
    assert len(quarnhostsim.ha_metadata()) == 2


@pytest.mark.parametrize("call, error", [
    (lambda: PyQuarnMOProvider.QueryVmMetadata("one id", None), pynarwen.faults.RuntimeFault),
    (lambda: PyQuarnMOProvider.QueryVmMetadata([vm_id(1)], 5), TypeError),
    (lambda: PyQuarnMOProvider.QueryVmMetadata([vm_id(1)]), TypeError),
    (lambda: PyQuarnMOProvider.ClearVmMetadata("0"), TypeError),
    (lambda: PyQuarnMOProvider.ClearVmMetadata(), TypeError),
    (lambda: PyQuarnMOProvider.UpdateVmMetadata(metadata_input("update", vm_id(1), "x"), 0),
     pynarwen.faults.RuntimeFault),
])
def test_bad_arguments_raise_before_any_work(vms, call, error):
    with pytest.raises(error):
        call()
    assert kestan_calls() == []


def test_a_vm_named_by_its_datastore_link_is_found_through_it(vms):
    quarnhostsim.link_datastore("ds1", CONTAINER)
    named = "[ds1] %s/vm1.kcf" % home(1)
    [result] = PyQuarnMOProvider.UpdateVmMetadata([metadata_input("update", named, "linked")], 0)
    assert fault_name(result) is None
    assert quarnhostsim.ha_metadata() == {home(1): named + ";linked"}
    [read] = PyQuarnMOProvider.QueryVmMetadata(None, "/dalk/volumes/%s" % CONTAINER)
    assert (read.vmMetadata.vmId, read.vmMetadata.metadata) == (named, "linked")
    assert list(PyQuarnMOProvider.QueryVmMetadata(None, "/dalk/volumes/%s" % OTHER_CONTAINER)) == []

# QueryQuarnTovoStats as the daemon calls it: the block is decoded with struct, the directory
# holds the objects' configuration trees and their components' capacity entries.
import os
import struct
import sys

import pytest

import PyQuarnMOProvider
import pynarwen
import quarnhostsim
import quarnsim
from conftest import LOG_DIR

SELF = "5e1f0000-0000-0000-0000-00000000000a"
CLUSTER = "c1c1c1c1-0000-0000-0000-000000000001"
A = "a0000000-0000-0000-0000-00000000000a"
B = "b0000000-0000-0000-0000-00000000000b"
C = "c0000000-0000-0000-0000-00000000000c"
OUTSIDE = "d0000000-0000-0000-0000-00000000000d"
VM1 = "11111111-0000-0000-0000-000000000001"
VM2 = "22222222-0000-0000-0000-000000000002"
GIB = 1 << 30


@pytest.fixture
def directory(host):
    quarnhostsim.reset_directory()
    quarnsim.set_setting("norvex.delivery", "sync")
    quarnhostsim.set_local_cluster(CLUSTER)
    quarnhostsim.set_self_uuid(SELF)
    yield
    quarnhostsim.reset_directory()
    for key in ("norvex.delivery", "norvex.capacityBytes", "norvex.capacityUsedBytes"):
        quarnsim.erase_setting(key)


def object_uuid(n):
    return "0b000000-0000-0000-0000-%012x" % n


def component_uuid(n, i):
    return "c0b00000-0000-0000-%04x-%012x" % (i, n)


def put_object(n, components):
    """components: (owner host, bytes, state) of each component of object n."""
    nodes = []
    for i, (owner, used, state) in enumerate(components):
        nodes.append({"uuid": component_uuid(n, i), "state": state})
        quarnhostsim.put_entry("TARSK_OBJECT", component_uuid(n, i), owner, {"physCapacityUsed": used})
    quarnhostsim.put_raw_entry(13, object_uuid(n), A, quarnhostsim.vexo_object_payload(nodes))
    return object_uuid(n)


def vm(key, objects):
    return pynarwen.DataObject("trisk.KeyAnyValue", key=key, value=objects)


def counted_calls():
    """The calls counted while Quarn is disabled, as the accounting logs each of them."""
    with open(os.path.join(LOG_DIR, "quarnmgmt-tools.log")) as log:
        return sum(1 for line in log
                   if "PyQueryQuarnTovoStats is called" in line and "times without QUARN enabled" in line)


def decode(stats):
    capacity, used, v, h = struct.unpack_from("<QQII", stats, 0)
    assert len(stats) == 24 + v * (20 + h)
    records = []
    for k in range(v):
        offset = 24 + k * (20 + h)
        uuid, kib = struct.unpack_from("<16sI", stats, offset)
        records.append((uuid.hex(), kib, list(stats[offset + 20:offset + 20 + h])))
    return (capacity, used, v, h), records


def hexed(text):
    return text.replace("-", "")


def two_vms():
    """VM1: 2 GiB on A, 1 GiB on B (one object each side); VM2: 1 GiB each on A, B and C."""
    o1 = put_object(1, [(A, 2 * GIB, 5)])
    o2 = put_object(2, [(B, GIB, 5)])
    o3 = put_object(3, [(A, GIB, 5), (B, GIB, 5), (C, GIB, 5)])
    return [vm(VM1, [o1, o2]), vm(VM2, [o3])]


# (case, hosts, objects built by the case, expected records as (kib, host bytes))
def case_no_member_host():
    return [], two_vms(), None


def case_missing_and_empty_lists():
    put_object(1, [(A, GIB, 5)])
    return [A, B], [vm(VM1, None), vm(VM2, [])], [(0, [0, 0]), (0, [0, 0])]


def case_two_hosts():
    return [A, B], two_vms()[:1], [(3 * GIB >> 10, [170, 85])]


def case_three_hosts():
    return [A, B, C], two_vms(), [(3 * GIB >> 10, [170, 85, 0]), (3 * GIB >> 10, [85, 85, 85])]


def case_owner_outside_the_list():
    o = put_object(1, [(A, GIB, 5), (OUTSIDE, GIB, 5)])
    return [A, B], [vm(VM1, [o])], [(2 * GIB >> 10, [127, 0])]


def case_host_listed_twice():
    # The last position of a host counts.
    return [A, B, A], two_vms()[:1], [(3 * GIB >> 10, [0, 85, 170])]


def case_inactive_components():
    o = put_object(1, [(A, GIB, 5), (B, 5 * GIB, 6)])
    return [A, B], [vm(VM1, [o])], [(GIB >> 10, [255, 0])]


def case_object_the_directory_lacks():
    o = put_object(1, [(B, GIB, 5)])
    return [A, B], [vm(VM1, [object_uuid(99), o, "not-a-uuid"])], [(GIB >> 10, [0, 255])]


def case_a_component_without_its_entry_is_skipped_and_the_others_count():
    o = put_object(1, [(A, GIB, 5), (B, 4 * GIB, 5), (B, GIB, 5)])
    quarnhostsim.remove_entry(12, component_uuid(1, 1), B)
    return [A, B], [vm(VM1, [o])], [(2 * GIB >> 10, [127, 127])]


def case_a_vm_of_4_tib_or_more_saturates():
    o = put_object(1, [(A, 5 << 40, 5)])
    return [A], [vm(VM1, [o])], [(4294967295, [255])]


CASES = [case_no_member_host, case_missing_and_empty_lists, case_two_hosts, case_three_hosts,
         case_owner_outside_the_list, case_host_listed_twice, case_inactive_components,
         case_object_the_directory_lacks, case_a_component_without_its_entry_is_skipped_and_the_others_count,
         case_a_vm_of_4_tib_or_more_saturates]


@pytest.mark.parametrize("case", CASES, ids=[c.__name__[5:] for c in CASES])
def test_the_block_of_each_case(directory, case):
    quarnsim.set_setting("norvex.capacityBytes", str(10 * GIB))
    quarnsim.set_setting("norvex.capacityUsedBytes", str(3 * GIB))
    hosts, vms, expected = case()
    result = PyQuarnMOProvider.QueryQuarnTovoStats(hosts, vms)
    assert repr(result.host) == "ManagedObjectReference('ostra.HostSystem', 'ha-host')"
    header, records = decode(result.stats)
    assert header == (10 * GIB >> 10, 3 * GIB >> 10, len(vms), len(hosts))
    if expected is None:
        assert records == [("00" * 16, 0, [])] * len(vms)
        return
    keys = [hexed(v.key) for v in vms]
    assert records == [(key, kib, shares) for key, (kib, shares) in zip(keys, expected)]


def test_a_key_that_is_no_uuid_leaves_zeros(directory):
    result = PyQuarnMOProvider.QueryQuarnTovoStats([A], [vm("vm-1", [])])
    assert decode(result.stats)[1] == [("00" * 16, 0, [0])]


def test_none_for_either_list_counts_as_empty(directory):
    assert decode(PyQuarnMOProvider.QueryQuarnTovoStats(None, None).stats) == ((0, 0, 0, 0), [])
    assert decode(PyQuarnMOProvider.QueryQuarnTovoStats([A], None).stats) == ((0, 0, 0, 1), [])
    assert decode(PyQuarnMOProvider.QueryQuarnTovoStats(None, [vm(VM1, [])]).stats)[0] == (0, 0, 1, 0)


def test_a_failing_capacity_read_leaves_zeros_in_the_header(directory):
    quarnsim.set_setting("norvex.capacityBytes", str(10 * GIB))
    quarnsim.set_setting("norvex.Quarn_GetCapacityWithCondition", "1")
    o = put_object(1, [(A, GIB, 5)])
    header, records = decode(PyQuarnMOProvider.QueryQuarnTovoStats([A], [vm(VM1, [o])]).stats)
    assert header == (0, 0, 1, 1)
    assert records == [(hexed(VM1), GIB >> 10, [255])]


DISK = pynarwen.DataObject("ostra.host.ScsiDisk", canonicalName="h0")

WRONG = [
    ((5, []), "TypeMismatchException"),
    (([DISK], []), "TypeMismatchException"),
    (([A], [DISK]), "TypeMismatchException"),
    (([A], "text"), "TypeMismatchException"),
]


@pytest.mark.parametrize("args, text", WRONG)
def test_a_wrong_type_in_either_argument_is_a_runtime_fault(directory, args, text):
    quarnsim.clear_events()
    counted = counted_calls()
    with pytest.raises(pynarwen.faults.RuntimeFault) as raised:
        PyQuarnMOProvider.QueryQuarnTovoStats(*args)
    assert text in str(raised.value)
    # Refused before it is counted or the provider is called.
    assert counted_calls() == counted
    assert quarnsim.events("norvex.capacity") == []


def test_a_call_is_counted_also_while_quarn_is_disabled(directory):
    counted = counted_calls()
    PyQuarnMOProvider.QueryQuarnTovoStats([A], [])
    assert counted_calls() == counted + 1


def test_a_vm_value_that_is_no_list_of_texts_ends_the_whole_query(directory):
    o = put_object(1, [(A, GIB, 5)])
    quarnsim.clear_events()
    with pytest.raises(pynarwen.faults.RuntimeFault) as raised:
        PyQuarnMOProvider.QueryQuarnTovoStats([A], [vm(VM1, [o]), vm(VM2, 7)])
    assert "TypeMismatchException" in str(raised.value)


def test_wrong_argument_counts_are_python_errors(directory):
    with pytest.raises(TypeError):
        PyQuarnMOProvider.QueryQuarnTovoStats([A])
    with pytest.raises(TypeError):
        PyQuarnMOProvider.QueryQuarnTovoStats([A], [], [])


def test_reference_counts_stay_stable_over_a_thousand_calls(directory):
    o = put_object(1, [(A, GIB, 5), (B, GIB, 5)])
    hosts = [A, B]
    vms = [vm(VM1, [o]), vm(VM2, [])]
    PyQuarnMOProvider.QueryQuarnTovoStats(hosts, vms)
    before = (sys.getrefcount(hosts), sys.getrefcount(vms), sys.getrefcount(vms[0]), sys.getrefcount(A))
    for _ in range(1000):
        PyQuarnMOProvider.QueryQuarnTovoStats(hosts, vms)
    after = (sys.getrefcount(hosts), sys.getrefcount(vms), sys.getrefcount(vms[0]), sys.getrefcount(A))
    assert after == before

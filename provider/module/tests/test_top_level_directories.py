# GetTopLevelDirectories as the management daemon calls it.
import pytest

import PyQuarnMOProvider
import pynarwen
import quarnhostsim
import quarnsim
from vm_metadata_host import leave_host, log_lines, use_host

CONTAINER_ID = "quarn:0011223344556677-8899aabbccddeeff"
CONTAINER = "00112233-4455-6677-8899-aabbccddeeff"
CLUSTER = "c1000000-0000-4000-8000-000000000001"
ZERO = "00000000-0000-0000-0000-000000000000"
OWNER = "0a000000-0000-4000-8000-000000000001"


def directory_object(n):
    return "0d000000-0000-4000-8000-%012x" % n


def put_namespace(cluster, n, name, container):
    quarnhostsim.put_cluster_entry(cluster, 20, directory_object(n), OWNER,
                           quarnhostsim.structure([("ufn", 23, name), ("cid", 4, container)]))
    quarnhostsim.put_cluster_entry(cluster, 13, directory_object(n), OWNER, quarnhostsim.vexo_configuration())


@pytest.fixture
def namespaces(host):
    use_host()
    quarnhostsim.set_container_cluster(CONTAINER, CLUSTER)
    put_namespace(CLUSTER, 1, "alpha", CONTAINER)
    put_namespace(CLUSTER, 2, "beta", CLUSTER)
    put_namespace(None, 3, "local", ZERO)
    yield
    leave_host()


def pairs(result):
    return [(kv.key, kv.value) for kv in result]


def test_a_containers_directories_come_from_its_cluster(namespaces):
    assert pairs(PyQuarnMOProvider.GetTopLevelDirectories(CONTAINER_ID)) == [("alpha", directory_object(1))]
    assert log_lines("GetTopLevelDirectories for yelt container %s (quarnUuid %s) subClusterUuid %s"
                     % (CONTAINER_ID, CONTAINER, CLUSTER))


def test_none_lists_the_default_container_of_the_local_cluster(namespaces):
    assert pairs(PyQuarnMOProvider.GetTopLevelDirectories(None)) == [("local", directory_object(3))]
    assert log_lines("GetTopLevelDirectories for yelt container default (quarnUuid %s) subClusterUuid %s"
                     % (ZERO, ZERO))


def test_the_clusters_own_container_lists_the_default_container(namespaces):
    quarnhostsim.set_container_cluster(CLUSTER, CLUSTER)
    put_namespace(CLUSTER, 4, "own", ZERO)
    own_id = "quarn:c100000000004000-8000000000000001"
    assert pairs(PyQuarnMOProvider.GetTopLevelDirectories(own_id)) == [("own", directory_object(4))]


def test_a_container_without_directories_lists_nothing(namespaces):
    other = "quarn:1111111111111111-2222222222222222"
    quarnhostsim.set_container_cluster("11111111-1111-1111-2222-222222222222", CLUSTER)
    assert list(PyQuarnMOProvider.GetTopLevelDirectories(other)) == []


@pytest.mark.parametrize("args, text", [
    ((5,), "Unable to parse yelt container ID!"),
    ((), "Unable to parse yelt container ID!"),
    (("quarn:0011223344556677-8899aabbccddee",), "Invalid container UUID!"),
    (("yelt:0011223344556677-8899aabbccddeeff",), "Invalid container UUID!"),
    (("",), "Invalid container UUID!"),
    (("quarn:9999999999999999-9999999999999999",), "Invalid subCluster UUID!"),
])
def test_bad_container_ids_are_runtime_errors(namespaces, args, text):
    with pytest.raises(RuntimeError, match="^%s$" % text.replace("!", "\\!")):
        PyQuarnMOProvider.GetTopLevelDirectories(*args)


def test_a_listing_failure_is_a_system_error(namespaces):
    quarnsim.set_setting("norvex.NORVEX_FindEntryForCluster", "1")
    quarnsim.set_setting("norvex.NORVEX_FindEntryForCluster.status", "0xbad0021")
    with pytest.raises(pynarwen.faults.SystemError) as raised:
        PyQuarnMOProvider.GetTopLevelDirectories(None)
    assert raised.value.reason == "Error reading directory entries: Timeout"

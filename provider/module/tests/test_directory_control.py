# quarnhostsim's control of the cluster directory, as the object-service tests use it.
import pytest

import quarnhostsim

OBJECT = "0b1ec700-0000-4000-8000-000000000001"
OWNER = "0a000000-0000-4000-8000-000000000001"
CLUSTER = "c1000000-0000-4000-8000-000000000001"


@pytest.fixture
def directory(host):
    quarnhostsim.reset_directory()
    yield
    quarnhostsim.reset_directory()


def test_a_peers_entry_is_put_replaced_and_removed(directory):
    payload = quarnhostsim.attribute_list([("state", 1, 0x87)], "QuarnConfigurationPolicyState")
    assert quarnhostsim.put_cluster_entry(CLUSTER, 23, OBJECT, OWNER, payload) == 0
    assert quarnhostsim.put_cluster_entry(CLUSTER, 23, OBJECT, OWNER, payload, owner_healthy=False) == 1
    [entry] = quarnhostsim.directory_entries(23)
    assert entry == {"cluster": CLUSTER, "type": 23, "uuid": OBJECT, "owner": OWNER, "revision": 1,
                     "owner_healthy": False, "payload": payload}
    assert quarnhostsim.directory_entries(21) == []
    assert quarnhostsim.remove_cluster_entry(CLUSTER, 23, OBJECT, OWNER) is True
    assert quarnhostsim.remove_cluster_entry(CLUSTER, 23, OBJECT, OWNER) is False
    quarnhostsim.overflow(CLUSTER)
    assert quarnhostsim.directory_writes() == []


def test_payloads_are_built_from_triples():
    attributes = quarnhostsim.attribute_list([
        ("brimoProfileId", 22, "profile-a"), ("brimoProfileGenerationNumber", 24, 2 ** 32 + 5),
        ("affinity", 3, ["n1", "n2"]), ("protectionCgUuid", 4, OBJECT), ("readOPS", 6, b"12345678"),
        ("state", 1, 7, 0x3)])
    assert attributes.startswith(b"XAL1")
    assert quarnhostsim.structure([("ufn", 23, "vm-1"), ("cid", 4, OBJECT)]).startswith(b"XST1")
    assert quarnhostsim.attribute_list([]) == b"XAL1\0\0\0\0"


@pytest.mark.parametrize("triples, error", [
    ([("x", 99, 1)], ValueError),
    ([("x", 22, 5)], TypeError),
    ([("x", 1, "text")], TypeError),
    ([("x", 6, b"short")], ValueError),
    ([("x", 3, [1])], TypeError),
    (["not a tuple"], TypeError),
    (5, TypeError),
])
def test_bad_triples_are_refused_with_a_python_error(triples, error):
    with pytest.raises(error):
        quarnhostsim.attribute_list(triples)


@pytest.mark.parametrize("uuid", ["not-a-uuid", "0b1ec700-0000-4000-8000-00000000000g", 7])
def test_bad_uuids_are_refused(directory, uuid):
    with pytest.raises((ValueError, TypeError)):
        quarnhostsim.put_cluster_entry(None, 23, uuid, OWNER, b"")


def test_self_uuid_containers_and_subscriptions(directory):
    quarnhostsim.set_self_uuid(OWNER)
    assert quarnhostsim.self_uuid() == OWNER
    quarnhostsim.set_container_cluster("c0ffee00-0000-4000-8000-000000000001", CLUSTER)
    assert quarnhostsim.subscriptions() == []
    with pytest.raises(ValueError):
        quarnhostsim.put_cluster_entry(None, 200, OBJECT, OWNER, b"")

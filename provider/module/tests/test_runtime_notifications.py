# What the directory's membership and host-name changes tell the host daemon when they come
# together: the newer change's notification takes the waiting one's place.
import pytest

import PyQuarnMOProvider
import quarnhostsim
import quarnmosk
import quarnsim
from conftest import HOST, run_all

SELF = "5e1f0000-0000-0000-0000-00000000000a"
CLUSTER = "c1c1c1c1-0000-0000-0000-000000000001"
PEER = "5e1f0000-0000-0000-0000-00000000000b"
MEMBERSHIP, HOSTNAME = 14, 29


def load(enabled):
    quarnhostsim.load_host(HOST + "cluster enabled=%d uuid=%s node=%s\n" % (int(enabled), CLUSTER, SELF))


@pytest.fixture
def following(host):
    quarnhostsim.reset_directory()
    quarnsim.set_setting("norvex.delivery", "sync")
    quarnhostsim.set_local_cluster(CLUSTER)
    quarnhostsim.set_self_uuid(SELF)
    quarnhostsim.set_node_type(0)
    load(True)
    PyQuarnMOProvider.RefreshQuarnSystem()
    run_all()
    quarnmosk.reset()
    yield
    load(False)
    PyQuarnMOProvider.RefreshQuarnSystem()
    run_all()
    quarnhostsim.reset_directory()
    quarnsim.erase_setting("norvex.delivery")


def published():
    return [call["args"][0] for call in quarnmosk.calls("updateQuarnProperty")]


def test_a_hostname_change_replacing_a_waiting_membership_change_publishes_once_without_a_refresh(following):
    quarnhostsim.put_raw_entry(MEMBERSHIP, PEER, PEER, b"member")
    quarnhostsim.put_raw_entry(HOSTNAME, PEER, PEER, b"host-b")
    run_all()
    assert published() == ["runtime.quarnRuntimeInfo"]
    assert quarnmosk.calls("refreshQuarnDatastore") == []

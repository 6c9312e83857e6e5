# What the directory's membership and host-name changes tell the host daemon when they come
# together: the newer change's notification takes the waiting one's place.
import pytest

import PyQuarnMOProvider
import quarnhostsim
import quarnmosk
import quarnsim
from conftest import run_all
from data_node import SELF, data_node, load

PEER = "5e1f0000-0000-0000-0000-00000000000b"
MEMBERSHIP, HOSTNAME = 14, 29


@pytest.fixture
def following(host):
    with data_node():
        load(True)
        PyQuarnMOProvider.RefreshQuarnSystem()
        run_all()
        quarnmosk.reset()
        yield


def published():
    return [call["args"][0] for call in quarnmosk.calls("updateQuarnProperty")]


def test_a_hostname_change_replacing_a_waiting_membership_change_publishes_once_without_a_refresh(following):
    quarnhostsim.put_raw_entry(MEMBERSHIP, PEER, PEER, b"member")
    quarnhostsim.put_raw_entry(HOSTNAME, PEER, PEER, b"host-b")
    run_all()
    assert published() == ["runtime.quarnRuntimeInfo"]
    assert quarnmosk.calls("refreshQuarnDatastore") == []

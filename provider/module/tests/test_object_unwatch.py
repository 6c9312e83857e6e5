# A watch ends in the cluster it was made in, whatever container the unwatch names.
import json

import pytest

from conftest import run_script

DAEMON = r'''
import json
import PyQuarnMOProvider, pynarwen, quarnmosk  # noqa: F401

OWNER = "0a000000-0000-4000-8000-000000000001"
CLUSTER = "c1000000-0000-4000-8000-000000000001"
CONTAINER = "01234567-89ab-cdef-fedc-ba9876543210"
CID = "0123456789abcdef-fedcba9876543210"
OBJECT = "0b1ec700-0000-4000-8000-000000000001"


def native(method, args):
    handled, result = pynarwen.invoke_native("ostra.host.QuarnSystemEx", "quarnSystemEx", method, args)
    assert handled
    return result


def subscriptions():
    return len([s for s in quarnhostsim.subscriptions() if s["type"] == 23])


def changes():
    return [{item.key: list(item.value) for item in c["args"][1]}
            for c in quarnmosk.calls("updateQuarnProperty") if c["args"][0] == "vm.objectMonitor.objStatusChanged"]


out = {}
quarnhostsim.set_container_cluster(CONTAINER, CLUSTER)
quarnhostsim.put_cluster_entry(CLUSTER, 23, OBJECT, OWNER,
                               quarnhostsim.attribute_list([("state", 1, 0x87)], "QuarnConfigurationPolicyState"))
native("VmMonitorWatchObjects", [[OBJECT], CID])
advance(5000000)
native("VmMonitorUnwatchObjects", [[OBJECT], None])
run_all()
out["subscriptions after unwatch"] = subscriptions()
quarnhostsim.remove_cluster_entry(CLUSTER, 23, OBJECT, OWNER)
advance(5000000)
out["changes"] = changes()
native("VmMonitorWatchObjects", [[OBJECT], CID])
run_all()
out["subscriptions after a new watch"] = subscriptions()
print("OUTCOME " + json.dumps(out))
'''


@pytest.fixture(scope="module")
def outcome(tmp_path_factory):
    folder = tmp_path_factory.mktemp("object-unwatch")
    done = run_script(str(folder), "quarnperfsvc.py", DAEMON, "<config><log><level>7</level></log></config>")
    assert done.returncode == 0, done.stderr
    [line] = [line for line in done.stdout.splitlines() if line.startswith("OUTCOME ")]
    return json.loads(line[len("OUTCOME "):])


def test_an_unwatch_without_a_container_ends_a_watch_made_with_one(outcome):
    assert outcome["subscriptions after unwatch"] == 0
    # The object's removal after the unwatch is not published.
    assert outcome["changes"] == [{"0b1ec700-0000-4000-8000-000000000001": [True, True, False, False, False]}]
    assert outcome["subscriptions after a new watch"] == 1

# The object services as the storage product's daemon uses them: remote clients reach the
# natives of "quarnSystemEx" through the bridge, the daemon calls the module functions, and the
# object-state monitor publishes to the host daemon on the virtual clock.
import json

import pytest

import PyQuarnMOProvider
from conftest import read_log, run_script

# What a daemon script of the object services starts from: its names and helpers.
OBJECT_SERVICES = r'''
import json
import PyQuarnMOProvider, pynarwen, quarnmosk, quarnsim

SELF = "00000002-0000-0000-0000-000000000000"
OWNER = "0a000000-0000-4000-8000-000000000001"
CLUSTER = "c1000000-0000-4000-8000-000000000001"
CONTAINER = "01234567-89ab-cdef-fedc-ba9876543210"
CID = "0123456789abcdef-fedcba9876543210"
SECOND = 1000000


def obj(n):
    return "0b1ec700-0000-4000-8000-%012x" % n


def policy(profile, generation):
    return quarnhostsim.attribute_list([("brimoProfileId", 22, profile),
                                        ("brimoProfileGenerationNumber", 24, generation)],
                                       "QuarnConfigurationPolicy")


def put_state(n, state):
    quarnhostsim.put_cluster_entry(CLUSTER, 23, obj(n), OWNER,
                           quarnhostsim.attribute_list([("state", 1, state)], "QuarnConfigurationPolicyState"))


def native(method, args):
    handled, result = pynarwen.invoke_native("ostra.host.QuarnSystemEx", "quarnSystemEx", method, args)
    assert handled
    return result

'''

DAEMON = OBJECT_SERVICES + r'''

def published(path):
    return [c["args"][1] for c in quarnmosk.calls("updateQuarnProperty") if c["args"][0] == path]


def changes():
    return [{item.key: list(item.value) for item in batch} for batch in published("vm.objectMonitor.objStatusChanged")]


out = {}
run_all()
out["init"] = len(published("vm.objectMonitor.init"))

for n, profile, generation in [(1, "gold", 1), (2, "gold", 1), (3, "silver", 2), (4, "gold", 2)]:
    quarnhostsim.put_cluster_entry(None, 21, obj(n), SELF, policy(profile, generation))
profiles = native("QuarnGetAssociatedBrimoProfile", [[obj(3), obj(1), obj(9), obj(1)]])
out["profiles"] = [(p.quarnObjectUuid, p.brimoProfileId, p.brimoProfileGenerationNum) for p in profiles]
out["no profiles"] = native("QuarnGetAssociatedBrimoProfile", [None])
pages = []
start = None
while True:
    page = PyQuarnMOProvider.GetAssociatedObjects("gold", None, start, 2)
    pages.append([(d.brimoProfileGenerationNum, list(d.quarnObjects or [])) for d in page.data])
    if page.offset == -1:
        break
    start = page.offset
out["pages"] = pages
remote = native("QuarnGetAssociatedObjects", ["gold", 2, None, None])
out["remote page"] = [(d.brimoProfileGenerationNum, list(d.quarnObjects)) for d in remote.data]
quarnhostsim.put_cluster_entry(None, 21, obj(5), SELF, policy("gold", 1))
run_all()
out["after add"] = [p.brimoProfileId for p in PyQuarnMOProvider.GetAssociatedBrimoProfile([obj(5)])]

hook_calls = []
assert PyQuarnMOProvider.SetObjStatusCallback(None) is True
assert PyQuarnMOProvider.SetObjStatusCallback(lambda: hook_calls.append(len(changes()))) is True
quarnhostsim.set_container_cluster(CONTAINER, CLUSTER)
put_state(1, 0x87)
put_state(2, 0x87)
out["watch"] = native("VmMonitorWatchObjects", [[obj(1), "not-a-uuid", obj(2)], CID])
put_state(1, 0x23)
put_state(1, 0x27)
advance(5 * SECOND)
quarnhostsim.remove_cluster_entry(CLUSTER, 23, obj(2), OWNER)
advance(5 * SECOND)
native("VmMonitorWatchObjects", [[obj(1)], CID])
advance(5 * SECOND)
out["subscriptions"] = len([s for s in quarnhostsim.subscriptions() if s["type"] == 23])
out["hook calls"] = list(hook_calls)

def raising():
    raise ValueError("callback broke")

PyQuarnMOProvider.SetObjStatusCallback(raising)
quarnsim.set_setting("mosk.updateQuarnProperty", "1")
put_state(1, 0x1)
advance(5 * SECOND)
put_state(2, 0x7)
advance(5 * SECOND)
put_state(1, 0x87)
advance(5 * SECOND)
out["changes"] = changes()
native("VmMonitorUnwatchObjects", [[obj(1), obj(2)], CID])
run_all()
out["subscriptions after unwatch"] = len([s for s in quarnhostsim.subscriptions() if s["type"] == 23])
try:
    native("VmMonitorWatchObjects", [[obj(1)], "0123456789abcdef-0000000000000000"])
except Exception as error:
    out["unknown container"] = [type(error).__name__, getattr(error, "name", None)]
try:
    native("VmMonitorWatchObjects", [[obj(1)], "nothex"])
except Exception as error:
    out["bad container"] = [type(error).__name__, getattr(error, "invalidProperty", None)]
print("OUTCOME " + json.dumps(out))
'''

CONFIG = "<config><log><level>7</level></log></config>"


@pytest.fixture(scope="module")
def daemon(tmp_path_factory):
    folder = tmp_path_factory.mktemp("object-services")
    done = run_script(str(folder), "quarnperfsvc.py", DAEMON, CONFIG)
    assert done.returncode == 0, done.stderr
    [line] = [line for line in done.stdout.splitlines() if line.startswith("OUTCOME ")]
    return json.loads(line[len("OUTCOME "):]), read_log(str(folder))


def obj(n):
    return "0b1ec700-0000-4000-8000-%012x" % n


def test_a_daemon_mode_import_sends_the_monitors_init_message(daemon):
    out, _ = daemon
    assert out["init"] == 1


def test_profiles_of_objects_come_from_the_cache_in_request_order(daemon):
    out, log = daemon
    assert out["profiles"] == [[obj(3), "silver", 2], [obj(1), "gold", 1], [obj(9), "", -1], [obj(1), "gold", 1]]
    assert out["no profiles"] is None
    assert out["after add"] == ["gold"]
    assert "_cache is empty" in log


def test_a_profiles_objects_come_page_by_page_grouped_by_generation(daemon):
    out, _ = daemon
    assert out["pages"] == [[[1, [obj(1), obj(2)]]], [[2, [obj(4)]]]]
    assert out["remote page"] == [[2, [obj(4)]]]


def test_watched_objects_publish_their_changes_in_batches(daemon):
    out, log = daemon
    assert out["watch"] is None
    assert "Failed to watch object 'not-a-uuid'" in log
    healthy, gone = [True, True, False, False, False], [False, False, True, True, True]
    batches = out["changes"]
    # Three changes within the first window go out once, with the last status of each object.
    assert batches[0] == {obj(1): [False, True, False, True, False], obj(2): healthy}
    assert batches[1] == {obj(2): gone}
    # A second watch publishes the current status again without a second subscription.
    assert batches[2] == {obj(1): [False, True, False, True, False]}
    assert out["subscriptions"] == 2
    assert out["subscriptions after unwatch"] == 0


def test_the_python_callback_runs_after_each_publish_and_a_raising_one_is_logged(daemon):
    out, log = daemon
    assert out["hook calls"] == [1, 2, 3]
    assert log.count("Failed to invoke object status change callback: ValueError: callback broke") == 2


def test_a_refused_batch_goes_out_with_the_next(daemon):
    out, log = daemon
    batches = out["changes"]
    assert "Failed to publish object status changes" in log
    assert batches[3] == {obj(1): [False, False, False, False, False]}
    assert batches[4] == {obj(1): [False, False, False, False, False], obj(2): [True, True, False, False, False]}
    assert batches[5] == {obj(1): [True, True, False, False, False]}


def test_container_errors_fail_the_watch(daemon):
    out, _ = daemon
    assert out["unknown container"] == ["InvalidDatastore", "quarn:0123456789abcdef-0000000000000000"]
    assert out["bad container"] == ["InvalidArgument", "quarn:nothex"]


@pytest.mark.parametrize("call, error, text", [
    (lambda: PyQuarnMOProvider.SetObjStatusCallback(5), RuntimeError, "Callback should be None or a callable object."),
    (lambda: PyQuarnMOProvider.SetObjStatusCallback(), TypeError, ""),
    (lambda: PyQuarnMOProvider.GetAssociatedObjects("gold"), TypeError, ""),
    (lambda: PyQuarnMOProvider.GetAssociatedObjects(5, None, None, None), TypeError, ""),
    (lambda: PyQuarnMOProvider.GetAssociatedObjects("gold", "one", None, None), Exception, ""),
    (lambda: PyQuarnMOProvider.GetAssociatedBrimoProfile(), TypeError, ""),
    (lambda: PyQuarnMOProvider.GetAssociatedBrimoProfile(7), Exception, ""),
])
def test_bad_arguments_raise_python_errors(host, call, error, text):
    with pytest.raises(error, match=text):
        call()


def test_an_empty_or_missing_list_has_no_profiles(host):
    assert PyQuarnMOProvider.GetAssociatedBrimoProfile([]) is None
    assert PyQuarnMOProvider.GetAssociatedBrimoProfile(None) is None
    assert PyQuarnMOProvider.SetObjStatusCallback(None) is True


def test_outside_daemon_mode_no_native_method_is_registered(host):
    import pynarwen
    handled, result = pynarwen.invoke_native("ostra.host.QuarnSystemEx", "quarnSystemEx",
                                             "QuarnGetAssociatedBrimoProfile", [[obj(1)]])
    assert (handled, result) == (False, None)

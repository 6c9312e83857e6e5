# Update as the management daemon calls it: the configuration applied as a whole through a
# host-daemon task, with the interfaces' extra settings from its options.
import re

import pytest

import PyQuarnMOProvider
import pynarwen
import quarnhostsim
import quarnmosk
import quarnsim
from conftest import LOG_DIR, settle

NODE = "52c1aaaa-0000-0000-0000-000000000001"
DISABLED_HOST = "cluster enabled=0 node=%s\nnic name=vmk9\n" % NODE
TASK_SUCCESS, TASK_ERROR = 2, 3
CHANGING = ("Set", "Join", "Leave", "Remove", "Add", "Update", "Reset", "Disable", "Enable")


def log_lines(text):
    with open(LOG_DIR + "/quarnmgmt-tools.log") as log:
        return [line for line in log if text in line]


def request(enabled=None, devices=(), fault_domain=None):
    fields = {}
    if enabled is not None:
        fields["enabled"] = enabled
    if devices:
        fields["networkInfo"] = pynarwen.DataObject(
            "ostra.quarn.host.ConfigInfo.NetworkInfo",
            port=[pynarwen.DataObject("ostra.quarn.host.ConfigInfo.NetworkInfo.PortConfig", device=device)
                  for device in devices])
    if fault_domain is not None:
        fields["faultDomainInfo"] = pynarwen.DataObject("ostra.quarn.host.ConfigInfo.FaultDomainInfo",
                                                        name=fault_domain)
    return pynarwen.DataObject("ostra.quarn.host.ConfigInfo", **fields)


def update(config, options, task_id="task-1"):
    quarnmosk.add_task(task_id)
    assert PyQuarnMOProvider.Update(config, task_id, options) is None
    settle()
    return quarnmosk.get_task(task_id)


def methods():
    return [call["method"] for call in quarnmosk.calls() if call["method"] != "storageDeviceInfo"]


def changing_plugin_calls():
    return [call for call in quarnhostsim.plugin_calls() if call.startswith(CHANGING)]


def published():
    return [call["args"][0] for call in quarnmosk.calls("updateQuarnProperty")]


def enable(options=None):
    """Enables the disabled host with two interfaces and a fault domain; the joined UUID."""
    before = len(log_lines("Join generated subcluster UUID"))
    task = update(request(True, ("vmk1", "vmk2"), "rack-a"),
                  {"port": [{"ulknicName": "vmk1"}, {"ulknicName": "vmk2", "witnessTraffic": True}]}
                  if options is None else options)
    assert task["state"] == TASK_SUCCESS, task["fault"]
    [line] = log_lines("Join generated subcluster UUID")[before:]
    return re.search(r"Join generated subcluster UUID: '([0-9a-f-]{36})'", line).group(1)


@pytest.fixture
def disabled_host(host):
    quarnhostsim.reset_directory()
    quarnhostsim.load_host(DISABLED_HOST)
    quarnsim.clear_events()
    PyQuarnMOProvider.RefreshQuarnSystem()
    settle()
    quarnmosk.reset()
    quarnsim.clear_events()
    yield
    quarnhostsim.reset_directory()


def test_an_absent_configuration_succeeds_and_changes_nothing(disabled_host):
    before = PyQuarnMOProvider.GetConfig()
    task = update(None, {})
    assert task["state"] == TASK_SUCCESS and task["fault"] is None and task["result"] is None
    assert [call["args"][0] for call in quarnmosk.calls("updateProgress")] == [0]
    assert changing_plugin_calls() == []
    assert published() == []
    after = PyQuarnMOProvider.GetConfig()
    assert (after.enabled, after.clusterInfo) == (before.enabled, before.clusterInfo)


def test_enabling_a_disabled_host_joins_a_new_cluster_and_publishes_its_configuration(disabled_host):
    assert quarnhostsim.subscriptions() == []
    uuid = enable()
    # Progress 0 first, the datastore refresh before the task's success.
    assert methods().index("updateProgress") < methods().index("refreshQuarnDatastore")
    assert methods().index("refreshQuarnDatastore") < len(methods()) - 1 - methods()[::-1].index("setTaskState")
    assert quarnhostsim.plugin_calls("JoinCluster") == ["JoinCluster uuid=%s number=0 text= flag=1 values=0,0" % uuid]
    assert quarnhostsim.subscriptions() != []
    assert "config.quarnHostConfig" in published()
    refreshed = quarnmosk.calls("refreshQuarnDatastore")[-1]["args"][0]
    assert refreshed.enabled and refreshed.clusterInfo.clusterUuid == uuid
    config = PyQuarnMOProvider.GetConfig()
    assert config.enabled and config.clusterInfo.clusterUuid == uuid
    assert sorted(port.device for port in config.networkInfo.port) == ["vmk1", "vmk2"]


def test_leaving_the_last_cluster_warns_of_the_unmount_and_drops_the_subscriptions(disabled_host):
    uuid = enable()
    quarnmosk.reset()
    quarnmosk.set_datastores([("datastore-1", "quarn"), ("datastore-2", "lfs")])
    quarnsim.clear_events()
    task = update(request(False), {}, "task-2")
    assert task["state"] == TASK_SUCCESS, task["fault"]
    [notice] = quarnmosk.calls("notifyDatastoreUnmount")
    event, references = notice["args"][0], notice["args"][1]
    assert event == "PreUnmount" and len(references) == 1
    assert ("ulkctl.util", "DisableQuarnServices perf skaf") in quarnsim.events("ulkctl.util")
    assert quarnhostsim.plugin_calls("LeaveCluster") == ["LeaveCluster uuid=%s value=1" % uuid]
    assert quarnhostsim.subscriptions() == []
    assert not PyQuarnMOProvider.GetConfig().enabled


def test_a_device_named_twice_ends_the_task_with_the_duplicate_interface_fault(disabled_host):
    before = len(log_lines("Error occurs when updating QUARN with method fault"))
    task = update(request(True, ("vmk1", "vmk1")), {"port": [{"ulknicName": "vmk1"}]})
    assert task["state"] == TASK_ERROR
    assert task["fault"]._wireName == "ostra.fault.DuplicateQuarnNetworkInterface"
    assert task["fault"].device == "vmk1"
    assert len(log_lines("Error occurs when updating QUARN with method fault")) == before + 1
    assert changing_plugin_calls() == []
    assert "refreshQuarnDatastore" in methods()


def test_a_platform_exception_during_a_leave_ends_the_task(disabled_host):
    enable()
    quarnmosk.reset()
    quarnhostsim.fail_plugin_call("DisableQuarnServices", message="services went away", kind="halvek")
    try:
        task = update(request(False), {}, "task-2")
    finally:
        quarnsim.erase_setting("ulkctl.DisableQuarnServices")
    assert task["state"] == TASK_ERROR
    [message] = task["fault"].faultMessage
    assert message.message == "N6Halvek9ExceptionE: services went away"
    assert log_lines("Error occurs when updating QUARN with method fault: N6Halvek9ExceptionE: services went away")


# The plug-in keeps IPv6 groups in their short form.
DEFAULT_VMK1 = ("SetUlkNicConfig2 name=vmk1 agent=224.2.3.4 master=224.1.2.3 agentV6=ff19::2:3:4 "
                "masterV6=ff19::1:2:3 agentPort=23451 masterPort=12345 unicastPort=12321 ttl=5 uuid= "
                "quarn=1 witness=0")
REMOVE_VMK9 = ["RemoveUlknic name=vmk9 flag=0 traffic=quarn", "RemoveUlknic name=vmk9 flag=0 traffic=witness"]


@pytest.mark.parametrize("options, calls", [
    ({}, []),
    ({"port": []}, REMOVE_VMK9),
    ({"port": [{"ulknicName": "vmk1"}]}, [DEFAULT_VMK1] + REMOVE_VMK9),
    ({"port": [{"ulknicName": "vmk1"}, {"upstreamPort": 1}]}, []),
    ({"port": [{"ulknicName": "vmk1"}, "vmk2"]}, []),
    ({"port": [{"ulknicName": "vmk1", "upstreamIpV4Address": "224.5.5.5", "upstreamPort": 2 ** 32 + 9,
                "quarnTraffic": 0, "witnessTraffic": 1}]},
     [DEFAULT_VMK1.replace("master=224.1.2.3", "master=224.5.5.5").replace("masterPort=12345", "masterPort=9")
      .replace("quarn=1 witness=0", "quarn=0 witness=1")] + REMOVE_VMK9),
], ids=["no-port-key", "empty-list", "name-only", "second-unnamed", "entry-not-a-dict", "given-values"])
def test_the_port_entries_reach_the_interfaces(disabled_host, options, calls):
    task = update(None, options)
    assert task["state"] == TASK_SUCCESS, task["fault"]
    assert [call for call in changing_plugin_calls() if "Ulknic" in call or "UlkNic" in call] == calls

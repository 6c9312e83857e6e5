# The host's status, runtime information, configuration and storage interfaces, read as the
# management daemon reads them.
import pytest

import PyQuarnMOProvider
import pynarwen
import quarnhostsim
import quarnmosk
import quarnsim
from conftest import SCRATCH, read_log, run_all, run_script

CLUSTER = "52c10000-0000-0000-0000-000000000001"
WITNESSED = "52c10000-0000-0000-0000-0000000000b1"

MEMBER_HOST = """
cluster enabled=1 uuid=%s node=n1 role=%%s health=%%s members=n1:host-1,w1:witness-1,n2:host-2
witness node=w1 host=witness-1
nic name=vmk1 quarn=1 witness=1
nic name=vmk2 quarn=1
nic name=vmk3 quarn=0 witness=0
""" % CLUSTER


def load(role="AGENT", health="HEALTHY", extra=""):
    quarnhostsim.load_host(MEMBER_HOST % (role, health) + extra)


def log_text():
    return read_log(SCRATCH)


@pytest.mark.parametrize("role, health, state, health_state", [
    ("DISCOVERY", "HEALTHY", "starting", "healthy"),
    ("JOINING", "UNHEALTHY", "starting", "unhealthy"),
    ("AGENT", "UNKNOWN", "agent", "unknown"),
    ("MASTER", "HEALTHY", "master", "healthy"),
    ("BACKUP", "HEALTHY", "backup", "healthy"),
    ("STANDALONE", "HEALTHY", "stopping", "healthy"),
    ("LEADER", "SICK", "error", "unknown"),
])
def test_role_and_health_texts(host, role, health, state, health_state):
    load(role, health)
    status = PyQuarnMOProvider.QueryHostStatus()
    assert (status.nodeState.state, status.health) == (state, health_state)
    assert status.uuid == CLUSTER and status.nodeUuid == "n1"
    assert list(status.memberUuid) == ["n1", "w1", "n2"]


def test_a_disabled_cluster_has_no_uuids_and_no_member_array(host):
    quarnhostsim.load_host("cluster enabled=0 uuid=%s node=n1 role=MASTER health=HEALTHY members=n1:h1\n" % CLUSTER)
    status = PyQuarnMOProvider.QueryHostStatus()
    assert (status.nodeState.state, status.health) == ("disabled", "unknown")
    assert status.uuid is None and status.nodeUuid is None
    # No member array: the bridge shows an absent array as an empty one.
    assert not status.memberUuid


@pytest.mark.parametrize("args", [(), (None,), ([],)])
def test_status_ex_without_uuids_asks_the_plugin_for_the_hosts_clusters(host, args):
    load()
    before = len(quarnhostsim.plugin_calls("GetClusterUuids"))
    statuses = PyQuarnMOProvider.QueryHostStatusEx(*args)
    assert len(quarnhostsim.plugin_calls("GetClusterUuids")) == before + 1
    assert [s.uuid for s in statuses] == [CLUSTER]


def test_status_ex_without_any_cluster_is_an_empty_list(host):
    assert PyQuarnMOProvider.QueryHostStatusEx() == []


def test_status_ex_asks_the_provider_once_per_uuid_in_order(host):
    load(extra="subcluster uuid=%s node=n1 role=BACKUP health=HEALTHY\n" % WITNESSED)
    quarnsim.clear_events()
    statuses = PyQuarnMOProvider.QueryHostStatusEx([WITNESSED, "52c10000-0000-0000-0000-0000000000ff", CLUSTER])
    assert quarnhostsim.plugin_calls("IsMemberOfSubCluster") == [
        "IsMemberOfSubCluster uuid=" + WITNESSED, "IsMemberOfSubCluster uuid=52c10000-0000-0000-0000-0000000000ff",
        "IsMemberOfSubCluster uuid=" + CLUSTER]
    # The cluster the host is not in adds nothing.
    assert [(s.uuid, s.nodeState.state) for s in statuses] == [(WITNESSED, "backup"), (CLUSTER, "agent")]


def test_status_ex_stops_at_the_first_failing_uuid(host):
    load()
    quarnhostsim.fail_plugin_call("GetClusterInfo", message="cluster state gone")
    with pytest.raises(pynarwen.faults.SystemError):
        PyQuarnMOProvider.QueryHostStatusEx([CLUSTER, CLUSTER])


def test_runtime_info_leaves_the_witnesses_out(host):
    load()
    info = PyQuarnMOProvider.GetQuarnRuntimeInfo()
    assert [(m.nodeUuid, m.hostname) for m in info.membershipList] == [("n1", "host-1"), ("n2", "host-2")]
    assert list(info.diskIssues) == []
    assert info.accessGenNo is not None


def test_resync_iops_with_its_switch_off_is_none_and_logs_its_unset_result(host):
    load(extra="settings resyncThroughput=321\n")
    quarnsim.set_setting("ulkctl.feature.17", "0")
    assert PyQuarnMOProvider.GetResyncIops() is None
    assert quarnhostsim.plugin_calls("GetResyncThroughput") == []
    lines = log_text().split("GetResyncIops is called")[-1].splitlines()
    assert [line for line in lines if "PyGetResyncIops" in line][0].endswith("] PyGetResyncIops: null")
    quarnsim.set_setting("ulkctl.feature.17", "1")
    try:
        assert PyQuarnMOProvider.GetResyncIops().resyncIops == 321
    finally:
        quarnsim.erase_setting("ulkctl.feature.17")


@pytest.mark.parametrize("traffic_type, expected", [
    ("", [("quarn", ["vmk1", "vmk2"]), ("witness", ["vmk1"])]),
    ("quarn", [("quarn", ["vmk1", "vmk2"])]),
    ("witness", [("witness", ["vmk1"])]),
])
def test_interface_names_by_traffic_type(host, traffic_type, expected):
    load()
    result = PyQuarnMOProvider.GetQuarnNicConfigs(traffic_type)
    assert [(entry.key, list(entry.value)) for entry in result] == expected


def test_an_unknown_traffic_type_is_an_invalid_argument(host):
    load()
    with pytest.raises(pynarwen.faults.InvalidArgument) as raised:
        PyQuarnMOProvider.GetQuarnNicConfigs("Quarn")
    assert raised.value.invalidProperty == "trafficType"
    assert quarnhostsim.plugin_calls("GetUlkNicConfigs2") == []


def test_witness_names_on_a_host_without_witness_interfaces_are_an_empty_list(host):
    quarnhostsim.load_host("nic name=vmk1\n")
    assert PyQuarnMOProvider.GetQuarnNicConfigs("witness") == []


@pytest.mark.parametrize("name, refreshed", [(None, ["vmk1", "vmk2", "vmk3"]), ("vmk1", ["vmk1"])])
def test_refreshing_interfaces_returns_none_also_when_the_plugin_fails(host, name, refreshed):
    load()
    assert PyQuarnMOProvider.RefreshQuarnUlknics(name) is None
    assert quarnhostsim.plugin_calls("RefreshUlknic") == ["RefreshUlknic name=" + n for n in refreshed]
    quarnhostsim.fail_plugin_call("RefreshUlknic", message="interface went away")
    assert PyQuarnMOProvider.RefreshQuarnUlknics(name) is None


def test_metrics_configuration_ignores_its_arguments(host):
    load(extra="metrics instance=i1 token=t1\nmetrics instance=i2 token=t2\n")
    profiles = PyQuarnMOProvider.GetQuarnMetricsConfig(1, 2).profiles
    assert [p.authToken for p in profiles] == ["t1", "t2"]


def test_config_lists_ports_with_traffic_types_and_the_fault_domain(host):
    load(extra="faultDomain name=rack-a\n")
    # The read answers from the cache until the provider learns of a change.
    PyQuarnMOProvider.RefreshQuarnSystem()
    run_all()
    config = PyQuarnMOProvider.GetConfig()
    assert config.enabled and config.clusterInfo.clusterUuid == CLUSTER
    assert [(p.device, list(p.trafficTypes)) for p in config.networkInfo.port] == [
        ("vmk1", ["quarn", "witness"]), ("vmk2", ["quarn"]), ("vmk3", [])]
    assert config.faultDomainInfo.name == "rack-a"


def test_a_sync_configuration_callback_publishes_sync_config(host):
    load()
    # What loading the host set off in the directory is delivered and published first.
    quarnhostsim.wait_for_deliveries()
    run_all()
    quarnmosk.reset()
    quarnhostsim.publish_disks()
    quarnhostsim.fire_sync_configuration()
    run_all()
    paths = [call["args"][0] for call in quarnmosk.calls("updateQuarnProperty")]
    assert paths == ["syncConfig"]


CONFIG_LEVEL_7 = "<config><log><level>7</level></log></config>"

SECRET_READ = """
quarnhostsim.load_host("cluster enabled=1 uuid=%s node=n1\\nencryption enabled=1 clientKey=the-client-key\\n")
import PyQuarnMOProvider
PyQuarnMOProvider.GetConfig()
""" % CLUSTER


def test_the_level_7_config_line_hides_the_client_key(tmp_path):
    done = run_script(str(tmp_path), "reader.py", SECRET_READ, CONFIG_LEVEL_7)
    assert done.returncode == 0, done.stderr
    [line] = [l for l in read_log(str(tmp_path)).splitlines() if "PyGetConfig - config:" in l]
    assert "(secret)" in line and "the-client-key" not in line


FIRST_READ_FAILS = """
quarnhostsim.load_host("cluster enabled=1 uuid=%s node=n1\\n")
quarnhostsim.fail_plugin_call("Refresh", kind="SystemError", message="plug-in gone")
import PyQuarnMOProvider, pynarwen
try:
    PyQuarnMOProvider.GetConfig()
except pynarwen.faults.SystemError as e:
    print("fault", e.reason)
""" % CLUSTER


def test_a_first_read_that_fails_gives_a_system_error(tmp_path):
    done = run_script(str(tmp_path), "reader.py", FIRST_READ_FAILS)
    assert done.returncode == 0, done.stderr
    assert "fault Failed to get _hostConfigInfoCache" in done.stdout

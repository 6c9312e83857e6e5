# Cluster join and leave, preferred fault domains, the configuration generation, the shared
# secret and the cloud credentials: module functions that call the plug-in and library directly.
import pytest

import PyQuarnMOProvider
import pynarwen
import quarnhostsim
import quarnsim
from conftest import read_log, run_script

CLUSTER = "52c10000-0000-0000-0000-000000000001"
OTHER = "52c10000-0000-0000-0000-000000000002"


@pytest.fixture
def member(host):
    quarnhostsim.load_host("cluster enabled=1 uuid=%s node=n1\n" % CLUSTER)
    quarnsim.clear_events()


def calls(operation):
    return quarnhostsim.plugin_calls(operation)


def generation(num=7):
    return pynarwen.DataObject("ostra.cluster.QuarnConfigGeneration", mrdUuid="mrd-1", genNum=num, genTime=99)


def test_the_current_cluster_is_asked_only_when_none_is_given(member):
    PyQuarnMOProvider.SetPreferredFaultDomain("fd-a")
    assert calls("GetCurrentClusterUuid") == ["GetCurrentClusterUuid "]
    assert calls("SetPreferredFaultDomain") == ["SetPreferredFaultDomain name=fd-a uuid=%s" % CLUSTER]
    quarnsim.clear_events()
    PyQuarnMOProvider.SetPreferredFaultDomain("fd-b", OTHER)
    PyQuarnMOProvider.GetPreferredFaultDomain(OTHER)
    PyQuarnMOProvider.UpdateConfigGeneration(generation(), OTHER)
    assert calls("GetCurrentClusterUuid") == []
    assert calls("UpdateConfigGeneration") == ["UpdateConfigGeneration mrd=mrd-1 num=7 time=99 uuid=%s value=0" % OTHER]


def test_the_preferred_fault_domain_reads_back_as_two_texts(member):
    PyQuarnMOProvider.SetPreferredFaultDomain("fd-a")
    assert PyQuarnMOProvider.GetPreferredFaultDomain() == ["fd-a", ""]


def test_update_config_generation_of_none_calls_no_plugin(member):
    with pytest.raises(pynarwen.faults.RuntimeFault):
        PyQuarnMOProvider.UpdateConfigGeneration(None)
    with pytest.raises(pynarwen.faults.RuntimeFault, match="TypeMismatchException"):
        PyQuarnMOProvider.UpdateConfigGeneration(pynarwen.DataObject("ostra.quarn.host.DiskMapping"))
    assert calls("") == []


def test_join_and_leave_keep_the_enable_state_in_step(host):
    quarnhostsim.load_host("")
    PyQuarnMOProvider.JoinCluster(CLUSTER, 3, "text", 1)
    assert calls("JoinCluster") == ["JoinCluster uuid=%s number=3 text=text flag=1 values=0,0" % CLUSTER]
    assert quarnsim.get_setting("ulkctl.quarnEnabled") == "1"
    # Positional arguments of a leave are ignored.
    PyQuarnMOProvider.LeaveCluster(1, 2)
    assert calls("LeaveCluster") == ["LeaveCluster value=0"]
    assert quarnsim.get_setting("ulkctl.quarnEnabled") == "0"


def test_a_second_join_adds_a_sub_cluster(member):
    PyQuarnMOProvider.JoinCluster(OTHER, 0, "", 0)
    statuses = PyQuarnMOProvider.QueryHostStatusEx([CLUSTER, OTHER])
    assert [s.uuid for s in statuses] == [CLUSTER, OTHER]


def test_an_unparsable_cluster_uuid_is_a_runtime_fault_never_a_join(member):
    with pytest.raises(pynarwen.faults.RuntimeFault, match="Invalid Quarn UUID: not-a-uuid"):
        PyQuarnMOProvider.JoinCluster("not-a-uuid", 0, "", 0)
    assert calls("JoinCluster") == []
    with pytest.raises(TypeError):
        PyQuarnMOProvider.JoinCluster(CLUSTER, "x", "", 0)


def test_a_failing_plugin_call_is_a_runtime_fault(member):
    quarnhostsim.fail_plugin_call("SetPreferredFaultDomain", message="refused")
    with pytest.raises(pynarwen.faults.RuntimeFault, match="refused"):
        PyQuarnMOProvider.SetPreferredFaultDomain("fd-a", CLUSTER)


def test_a_missing_region_reads_as_empty_text(member):
    quarnsim.set_setting("ulkctl.aws.accessKeyId", "AKID")
    quarnsim.set_setting("ulkctl.aws.secretAccessKey", "SAK")
    credentials = PyQuarnMOProvider.QueryQuarnAwsCredentials(1, 2)
    assert credentials.accessKeyId == "AKID" and credentials.secretAccessKey == "SAK"
    assert credentials.region == "" and credentials.sessionToken == ""


def test_the_shared_secret_is_a_text_and_stays_the_same(member):
    first = PyQuarnMOProvider.FetchQuarnSharedSecret()
    assert isinstance(first, str) and len(first) == 32
    assert PyQuarnMOProvider.FetchQuarnSharedSecret("ignored") == first
    assert quarnsim.events("ulkctl.util")[-1][1] == "FetchQuarnSharedSecret flag=1"


SECRETS_AT_LEVEL_7 = """
quarnhostsim.load_host("cluster enabled=1 uuid=%s node=n1\\n")
quarnsim.set_setting("ulkctl.sharedSecret", "the-shared-secret")
quarnsim.set_setting("ulkctl.aws.accessKeyId", "the-access-key")
quarnsim.set_setting("ulkctl.aws.secretAccessKey", "the-secret-key")
quarnsim.set_setting("ulkctl.aws.sessionToken", "the-session-token")
import PyQuarnMOProvider
print(PyQuarnMOProvider.FetchQuarnSharedSecret())
print(PyQuarnMOProvider.QueryQuarnAwsCredentials().secretAccessKey)
""" % CLUSTER


def test_at_level_7_no_secret_reaches_the_log(tmp_path):
    done = run_script(str(tmp_path), "secrets.py", SECRETS_AT_LEVEL_7, "<config><log><level>7</level></log></config>")
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["the-shared-secret", "the-secret-key"]
    log = read_log(str(tmp_path))
    assert "PyFetchQuarnSharedSecret - callCounter[21] = 1" in log
    assert "Complete dumping QuarnSystem APIs calling counter" in log
    for secret in ("the-shared-secret", "the-access-key", "the-secret-key", "the-session-token"):
        assert secret not in log

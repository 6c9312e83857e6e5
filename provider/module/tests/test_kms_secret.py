# The KMS password goes with an update to the disk manager; a read of the configuration
# never hands it back.
import PyQuarnMOProvider
import pynarwen
import quarnhostsim
import quarnmosk
from conftest import run_all, settle

CLUSTER = "52c10000-0000-0000-0000-0000000000c1"
NODE = "52c10000-0000-0000-0000-0000000000d1"
TASK_SUCCESS = 2


def kms_server(password):
    return pynarwen.DataObject(
        "ostra.encryption.KmipServerSpec",
        clusterId=pynarwen.DataObject("ostra.encryption.KeyProviderId", id="kms-cluster"),
        info=pynarwen.DataObject("ostra.encryption.KmipServerInfo", name="kms-a", address="10.2.2.2", port=5696,
                                 userName="admin"),
        password=password)


def test_a_read_after_an_update_with_a_kms_password_has_no_password(host):
    quarnhostsim.load_host("cluster enabled=1 uuid=%s node=%s\nencryption enabled=1\n" % (CLUSTER, NODE))
    PyQuarnMOProvider.RefreshQuarnSystem()
    run_all()
    # Turned off in the same update, so that no host key is asked for.
    encryption = pynarwen.DataObject("ostra.quarn.host.EncryptionInfo", enabled=False,
                                     kmipServers=[kms_server("the-kms-password")])
    quarnmosk.add_task("task-kms")
    assert PyQuarnMOProvider.Update(pynarwen.DataObject("ostra.quarn.host.ConfigInfoEx", encryptionInfo=encryption),
                                    "task-kms", {}) is None
    settle()
    task = quarnmosk.get_task("task-kms")
    assert task["state"] == TASK_SUCCESS, task["fault"]
    assert quarnhostsim.plugin_calls("SetKmsServers") == ["SetKmsServers count=1 kmsReplaced=0"]
    PyQuarnMOProvider.RefreshQuarnSystem()
    run_all()
    [server] = PyQuarnMOProvider.GetConfig().encryptionInfo.kmipServers
    assert (server.info.address, server.info.userName) == ("10.2.2.2", "admin")
    assert server.password is None

# Reports to a host-daemon task are sent without waiting for the daemon: one it refuses ends no
# work, and the task still reaches its end.
import pynarwen
import PyQuarnMOProvider
import quarnhostsim
import quarnmosk
from conftest import settle

TASK_SUCCESS, TASK_ERROR = 2, 3
CLUSTER = "cluster enabled=1 uuid=52c10000-0000-0000-0000-000000000001 node=n1 members=n1:h1,n2:h2,n3:h3\n"


def maintenance_spec(action):
    return pynarwen.DataObject("ostra.host.MaintenanceSpec", quarnMode=pynarwen.DataObject(
        "ostra.quarn.host.DecommissionMode", objectAction=action))


def test_a_refused_description_still_lets_enter_maintenance_mode_end_its_task(host):
    quarnhostsim.load_host(CLUSTER)
    quarnhostsim.clear_directory()
    quarnhostsim.answer_node_decom_write(1, [{"state": 6, "job_type": 2, "version": 1, "delay": 0}])
    quarnmosk.add_task("emm-1", 1, "HostSystem.enterMaintenanceMode")
    quarnmosk.fail_method("setTaskDescription", pynarwen.DataObject("trisk.fault.SystemError", reason="daemon busy"), 1)
    assert PyQuarnMOProvider.EnterMaintenanceMode(maintenance_spec("noAction"), 0, "emm-1") is None
    settle()
    task = quarnmosk.get_task("emm-1")
    assert task["state"] == TASK_SUCCESS and task["fault"] is None
    assert quarnhostsim.escaped_exceptions() == []


def test_a_refused_description_still_lets_a_refused_mode_fail_its_task(host):
    quarnmosk.add_task("emm-2", 1, "HostSystem.enterMaintenanceMode")
    quarnmosk.fail_method("setTaskDescription", pynarwen.DataObject("trisk.fault.SystemError", reason="daemon busy"), 1)
    PyQuarnMOProvider.EnterMaintenanceMode(maintenance_spec("somethingElse"), 0, "emm-2")
    settle()
    task = quarnmosk.get_task("emm-2")
    assert task["state"] == TASK_ERROR
    assert task["fault"]._wireName == "trisk.fault.InvalidArgument"
    assert quarnhostsim.escaped_exceptions() == []

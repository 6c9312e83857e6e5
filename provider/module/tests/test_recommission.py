# Recommissioning the host as the daemon drives it: the call returns None at once, the work item
# runs on the virtual clock and completes the host-daemon task.
import PyQuarnMOProvider
import quarnhostsim
import quarnmosk
from conftest import run_all, run_script

TASK_SUCCESS, TASK_ERROR = 2, 3


def bad_param_arguments(fault):
    [message] = fault.faultMessage
    return message.key, {arg.key: arg.value for arg in message.arg}


def test_a_host_that_is_not_decommissioned_is_refused_through_the_task(host):
    quarnmosk.add_task("task-1")
    assert PyQuarnMOProvider.RecommissionNode("task-1") is None
    assert quarnhostsim.node_decom_writes() == []
    run_all()
    task = quarnmosk.get_task("task-1")
    assert task["state"] == TASK_ERROR
    assert task["fault"]._wireName == "trisk.fault.InvalidArgument"
    assert bad_param_arguments(task["fault"]) == (
        "ostra.mosk.quarnDecommissioning.badParam", {"expected": "Decommissioned", "current": "Not Decommissioned"})
    assert quarnhostsim.node_decom_writes() == []


RECOMMISSION = """
import PyQuarnMOProvider, quarnmosk
quarnsim.set_setting('ulkctl.quarnEnabled', '1')
quarnhostsim.clear_directory()
quarnhostsim.put_node_decom_entry(6, job_type=2, version=4)
quarnhostsim.set_persisted_decom_state('true', '3', '4')

def run(task):
    quarnmosk.add_task(task)
    PyQuarnMOProvider.RecommissionNode(task)
    while quarnhostsim.pending_count() and quarnhostsim.run_pending():
        pass
    done = quarnmosk.get_task(task)
    fault = done["fault"]
    print(task, done["state"], done["progress"], fault._wireName if fault is not None else None)
    if fault is not None:
        [message] = fault.faultMessage
        print(task, message.key, sorted((arg.key, arg.value) for arg in message.arg))

run("task-1")
print("entry", quarnhostsim.node_decom_entry())
print("writes", [w["state"] for w in quarnhostsim.node_decom_writes()])
print("persisted", quarnhostsim.persisted_decom_state())
run("task-2")
print("writes", [w["state"] for w in quarnhostsim.node_decom_writes()])
"""


def test_a_decommissioned_host_is_recommissioned_and_a_second_call_is_refused(tmp_path):
    done = run_script(str(tmp_path), "quarnperfsvc.py", RECOMMISSION)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert "task-1 %d 100 None" % TASK_SUCCESS in lines
    assert "writes [0]" in lines
    assert "persisted ('false', '0', '0')" in lines
    entry = [line for line in lines if line.startswith("entry ")][0]
    assert "'state': 0" in entry and "'job_type': 0" in entry
    assert "task-2 %d None trisk.fault.InvalidArgument" % TASK_ERROR in lines
    assert ("task-2 ostra.mosk.quarnDecommissioning.badParam "
            "[('current', 'Not Decommissioned'), ('expected', 'Decommissioned')]") in lines
    assert lines[-1] == "writes [0]"

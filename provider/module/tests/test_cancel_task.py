# "QuarnCancelTask" on the task tracker is served natively in daemon mode: the daemon's task is
# cancelled and Python's dispatch never sees the call.
import json

import PyQuarnMOProvider
import quarnhostsim
from conftest import run_script

CANCEL = """
import json
import PyQuarnMOProvider, pynarwen, quarnmosk

def cancel(arg):
    try:
        handled, result = pynarwen.invoke_native(
            "ostra.host.QuarnTaskTracker", "ha-quarn-task-tracker", "QuarnCancelTask", [arg])
        return {"handled": handled, "result": result}
    except Exception as error:
        return {"error": type(error).__name__}

quarnmosk.add_task("task-1")
quarnmosk.add_task("task-2")
outcome = {
    "existing": cancel(pynarwen.ManagedObjectReference("ostra.Task", "task-1")),
    "missing": cancel(pynarwen.ManagedObjectReference("ostra.Task", "task-9")),
    "text": cancel("task-2"),
    "none": cancel(None),
    "cancelled": [quarnmosk.get_task(t)["cancelled"] for t in ("task-1", "task-2")],
    "contexts": [c["context"].get("realUser") for c in quarnmosk.calls("cancelTask")],
}
print("OUTCOME " + json.dumps(outcome))
"""


def outcome(tmp_path, script_name):
    done = run_script(str(tmp_path), script_name, CANCEL, "<config><log><level>7</level></log></config>")
    assert done.returncode == 0, done.stderr
    [line] = [line for line in done.stdout.splitlines() if line.startswith("OUTCOME ")]
    return json.loads(line[len("OUTCOME "):]), done


def test_in_daemon_mode_the_daemons_task_is_cancelled_natively(tmp_path):
    result, _ = outcome(tmp_path, "quarnperfsvc.py")
    assert result["existing"] == {"handled": True, "result": None}
    assert result["cancelled"] == [True, False]
    # One daemon call per reference, made as the daemon's real user.
    assert result["contexts"] == ["quarnmgmtd", "quarnmgmtd"]
    with open(tmp_path / "log" / "quarnmgmt-tools.log") as log:
        assert "task task-1 canceled." in log.read()


def test_a_task_the_daemon_does_not_know_passes_the_daemons_fault_back(tmp_path):
    result, _ = outcome(tmp_path, "quarnperfsvc.py")
    assert result["missing"] == {"error": "ManagedObjectNotFound"}
    with open(tmp_path / "log" / "quarnmgmt-tools.log") as log:
        assert "task task-9 canceled." not in log.read()


def test_a_text_or_no_task_instead_of_a_reference_cancels_nothing(tmp_path):
    result, _ = outcome(tmp_path, "quarnperfsvc.py")
    assert result["text"] == {"error": "TypeError"}
    assert result["none"] == {"error": "InvalidArgument"}
    assert result["cancelled"][1] is False


def test_outside_daemon_mode_nothing_intercepts_the_call(tmp_path):
    result, _ = outcome(tmp_path, "other-tool.py")
    assert result["existing"] == {"handled": False, "result": None}
    assert result["cancelled"] == [False, False]
    assert result["contexts"] == []


def test_a_cancelled_task_without_a_registered_callback_is_only_logged(host):
    assert PyQuarnMOProvider.QuarnAsyncTaskCancelledCB("task-7") is None
    assert quarnhostsim.pending_count() == 0

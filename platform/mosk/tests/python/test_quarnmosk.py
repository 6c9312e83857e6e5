import pytest

import quarnmosk


@pytest.fixture(autouse=True)
def fresh_daemon():
    quarnmosk.reset()
    yield
    quarnmosk.reset()


def test_tasks_are_kept_scripted_and_read_back():
    quarnmosk.add_task("task-1")
    task = quarnmosk.get_task("task-1")
    assert (task["state"], task["cancelled"], task["progress"], task["fault"]) == (1, False, None, None)
    quarnmosk.set_task_state("task-1", 3)
    quarnmosk.set_task_cancelled("task-1")
    quarnmosk.script_task_states("task-1", [0, 2])
    task = quarnmosk.get_task("task-1")
    assert task["state"] == 3 and task["cancelled"] is True
    quarnmosk.remove_task("task-1")
    with pytest.raises(KeyError, match="no task"):
        quarnmosk.get_task("task-1")


def test_a_fault_to_raise_must_be_a_fault():
    import pynarwen
    quarnmosk.fail_method("updateQuarnProperty", pynarwen.DataObject("trisk.fault.SystemError", reason="busy"), 2)
    with pytest.raises(TypeError, match="needs a fault"):
        quarnmosk.fail_method("updateQuarnProperty", pynarwen.DataObject("mosk.ScrivelManager.LogInfo"))
    assert quarnmosk.calls() == []


def test_datastores_are_set_with_their_types():
    quarnmosk.set_datastores([("ds-1", "quarn"), ("ds-2", "lfs", "local")])
    with pytest.raises(TypeError, match="tuples"):
        quarnmosk.set_datastores(["ds-1"])
    with pytest.raises(TypeError):
        quarnmosk.set_datastores([("ds-1",)])
    assert quarnmosk.calls() == []

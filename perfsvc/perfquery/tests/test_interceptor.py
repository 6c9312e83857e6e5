import os

import pytest

import QuarnPerfQuery
from conftest import stats_db

MANAGER_TYPE = "ostra.cluster.QuarnPerformanceManager"
MANAGER_ID = "quarn-performance-manager"


@pytest.fixture
def bridge(module):
    import pynarwen
    return pynarwen


def query(bridge, *ids):
    specs = bridge.TypedArray("ostra.cluster.QuarnPerfQuerySpec",
                              [bridge.DataObject("ostra.cluster.QuarnPerfQuerySpec", entityRefId=i) for i in ids])
    return bridge.invoke_native(MANAGER_TYPE, MANAGER_ID, "QuarnPerfQueryPerf", [specs, None])


@pytest.fixture
def db(tmp_path):
    return stats_db(tmp_path / "stats.db")


def test_a_wildcard_query_is_answered_from_the_callback_files(bridge, db, tmp_path):
    spec = {"disk:*": {"sqlList": [(db, "SELECT t, nodeId, iops FROM stats ORDER BY t")]}}
    calls = []

    def callback(specs, cluster):
        calls.append(([s.entityRefId for s in specs], cluster))
        return [QuarnPerfQuery.ExecEntityQuery(spec, 4, str(tmp_path)) for _ in range(2)]

    QuarnPerfQuery.RegisterInterceptor(callback)
    handled, answer = query(bridge, "disk:1", "disk:*")
    assert handled
    assert calls == [(["disk:1", "disk:*"], None)]
    expected = list(QuarnPerfQuery.ExecEntityQuery(spec, 1))
    assert list(answer) == expected + expected
    assert not [f for f in os.listdir(str(tmp_path)) if f.startswith("quarnperfquery-")]


@pytest.mark.parametrize("ids", [("disk:1",), ("*",), ("disk:node:*",), ()])
def test_a_query_without_wildcard_passes_through(bridge, ids):
    QuarnPerfQuery.RegisterInterceptor(lambda specs, cluster: pytest.fail("callback called"))
    handled, _ = query(bridge, *ids)
    assert not handled


def test_an_empty_or_none_answer_is_an_empty_array(bridge):
    for answer in ([], None):
        QuarnPerfQuery.RegisterInterceptor(lambda specs, cluster, answer=answer: answer)
        handled, result = query(bridge, "disk:*")
        assert handled and list(result) == []


def test_a_failing_callback_gives_a_fault(bridge):
    def callback(specs, cluster):
        raise ValueError("no statistics today")

    QuarnPerfQuery.RegisterInterceptor(callback)
    with pytest.raises(bridge.MethodFault) as error:
        query(bridge, "disk:*")
    assert "no statistics today" in str(error.value)


def test_a_none_callback_gives_a_fault(bridge):
    QuarnPerfQuery.RegisterInterceptor(None)
    with pytest.raises(bridge.MethodFault):
        query(bridge, "disk:*")


def test_a_callback_answer_that_is_not_paths_gives_a_fault(bridge):
    QuarnPerfQuery.RegisterInterceptor(lambda specs, cluster: 5)
    with pytest.raises((bridge.MethodFault, RuntimeError)) as error:
        query(bridge, "disk:*")
    assert "Type mismatch" in str(error.value)


def test_every_named_file_is_deleted_even_when_one_cannot_be_read(bridge, db, tmp_path):
    spec = {"disk:1": {"sqlList": [(db, "SELECT t, iops FROM stats")]}}
    broken = tmp_path / "broken"
    broken.write_text("<not soap")
    missing = tmp_path / "missing"

    def callback(specs, cluster):
        return [str(broken), str(missing), QuarnPerfQuery.ExecEntityQuery(spec, 4, str(tmp_path))]

    QuarnPerfQuery.RegisterInterceptor(callback)
    handled, answer = query(bridge, "disk:*")
    assert handled and [o.entityRefId for o in answer] == ["disk:1"]
    assert not broken.exists()
    assert not [f for f in os.listdir(str(tmp_path)) if f.startswith("quarnperfquery-")]


def test_paths_that_are_not_regular_files_with_content_are_skipped(bridge, db, tmp_path):
    spec = {"disk:1": {"sqlList": [(db, "SELECT t, iops FROM stats")]}}
    folder = tmp_path / "folder"
    folder.mkdir()
    empty = tmp_path / "empty"
    empty.write_text("")
    fifo = tmp_path / "fifo"
    os.mkfifo(str(fifo))  # reading it would wait for a writer that never comes

    def callback(specs, cluster):
        return [str(folder), str(empty), str(fifo), QuarnPerfQuery.ExecEntityQuery(spec, 4, str(tmp_path))]

    QuarnPerfQuery.RegisterInterceptor(callback)
    handled, answer = query(bridge, "disk:*")
    assert handled and [o.entityRefId for o in answer] == ["disk:1"]
    assert not empty.exists() and not fifo.exists()


def test_files_are_deleted_before_a_wrong_file_fails_the_call(bridge, tmp_path):
    wrong = tmp_path / "wrong"
    good = tmp_path / "good"

    def callback(specs, cluster):
        # A whole-object file of something other than an entity-metric array: one of its elements.
        text = read(QuarnPerfQuery.ExecEntityQuery({"x:1": {}}, 4, str(tmp_path)))
        good.write_text(text)
        wrong.write_text(text[:text.index("xsi:type=")] + 'xsi:type="QuarnPerfMetricId"><label>x</label></object>')
        return [str(wrong), str(good)]

    QuarnPerfQuery.RegisterInterceptor(callback)
    with pytest.raises((bridge.MethodFault, RuntimeError)) as error:
        query(bridge, "disk:*")
    assert "Type mismatch" in str(error.value)
    assert not good.exists() and not wrong.exists()


def read(path):
    with open(path) as f:
        return f.read()


def test_a_refused_callback_keeps_the_previous_one(bridge):
    QuarnPerfQuery.RegisterInterceptor(lambda specs, cluster: [])
    with pytest.raises(TypeError):
        QuarnPerfQuery.RegisterInterceptor(5)
    handled, result = query(bridge, "disk:*")
    assert handled and list(result) == []

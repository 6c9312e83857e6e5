import ast

import pytest

import QuarnPerfQuery
from conftest import make_db, rows, run_python, stats_db

INVALID = "Invalid parameters Please check log file for details"


def test_five_functions_with_their_documentation():
    expected = {
        "Init": "Initialize perfsvc query module",
        "ExecNormalQuery": "Query normal tables to return string separated with comma",
        "ExecEntityQuery": "Query entities to return soap string or TRISK object",
        "ExecStatement": "Execute statements to perfsvc statsdb",
        "RegisterInterceptor": "Register Interceptor and add callback for QueryQuarnPerf()",
    }
    for name, doc in expected.items():
        assert getattr(QuarnPerfQuery, name).__doc__ == doc


def test_init_sets_and_restores_the_collect_interval(module, tmp_path):
    db = stats_db(tmp_path / "stats.db")
    spec = {"disk:1": {"sqlList": [(db, "SELECT t, iops FROM stats WHERE t = 1")]}}

    def sample_time():
        return module.ExecEntityQuery(spec, 1)[0].sampleInfo

    assert sample_time() == "1970-01-01 00:05:00"
    module.Init(collectInterval=60)
    assert sample_time() == "1970-01-01 00:01:00"
    module.Init()
    assert sample_time() == "1970-01-01 00:05:00"


def test_init_with_text_is_refused_and_keeps_the_interval(module, tmp_path):
    db = stats_db(tmp_path / "stats.db")
    module.Init(collectInterval=60)
    with pytest.raises(RuntimeError) as error:
        module.Init(collectInterval="sixty")
    assert str(error.value) == INVALID
    spec = {"disk:1": {"sqlList": [(db, "SELECT t, iops FROM stats WHERE t = 1")]}}
    assert module.ExecEntityQuery(spec, 1)[0].sampleInfo == "1970-01-01 00:01:00"


@pytest.mark.parametrize("call, expected, table", [
    ("QuarnPerfQuery.ExecNormalQuery(db, 'SELECT x FROM t ORDER BY x')", [("x",), ("1",)], [(1,)]),
    ("QuarnPerfQuery.ExecStatement(db, ['INSERT INTO t VALUES (3)'], 1)", 0, [(1,), (3,)]),
    ("QuarnPerfQuery.ExecEntityQuery(spec, 2)", None, [(1,)]),
])
def test_every_function_works_when_called_first(module, tmp_path, call, expected, table):
    db = make_db(tmp_path / "first.db", "CREATE TABLE t(x); INSERT INTO t VALUES (1);")
    spec = {"e:1": {"sqlList": [(db, "SELECT x, x AS y FROM t")]}}
    out = run_python("import QuarnPerfQuery\ndb = %r\nspec = %r\nprint(repr(%s))" % (db, spec, call))
    if expected is None:
        # The same text as a call in a process whose set-up has run.
        expected = module.ExecEntityQuery(spec, 2)
        assert expected.startswith("<returnval><entityRefId>e:1</entityRefId>")
    assert ast.literal_eval(out.strip()) == expected
    assert rows(db, "SELECT x FROM t ORDER BY x") == table


def test_register_interceptor_refuses_what_is_not_callable(module):
    with pytest.raises(TypeError):
        module.RegisterInterceptor(5)
    assert module.RegisterInterceptor(None) is None
    with pytest.raises(TypeError):
        module.RegisterInterceptor()

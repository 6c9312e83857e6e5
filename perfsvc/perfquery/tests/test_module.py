import pytest

import QuarnPerfQuery
from conftest import make_db, run_python, stats_db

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


@pytest.mark.parametrize("call", [
    "QuarnPerfQuery.ExecNormalQuery(db, 'SELECT x FROM t ORDER BY x')",
    "QuarnPerfQuery.ExecStatement(db, ['INSERT INTO t VALUES (3)'], 1)",
    "QuarnPerfQuery.ExecEntityQuery({'e:1': {'sqlList': [(db, 'SELECT x, x AS y FROM t')]}}, 2)",
])
def test_every_function_works_when_called_first(tmp_path, call):
    db = make_db(tmp_path / "first.db", "CREATE TABLE t(x); INSERT INTO t VALUES (1);")
    out = run_python("import QuarnPerfQuery\ndb = %r\nprint(repr(%s))" % (db, call))
    assert out.strip()


def test_register_interceptor_refuses_what_is_not_callable(module):
    with pytest.raises(TypeError):
        module.RegisterInterceptor(5)
    assert module.RegisterInterceptor(None) is None
    with pytest.raises(TypeError):
        module.RegisterInterceptor()

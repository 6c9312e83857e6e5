import textwrap

from conftest import make_db, run_python

WILDCARD_QUERY = """
import pynarwen
specs = pynarwen.TypedArray("ostra.cluster.QuarnPerfQuerySpec",
                            [pynarwen.DataObject("ostra.cluster.QuarnPerfQuerySpec", entityRefId="disk:*")])
print(pynarwen.invoke_native("ostra.cluster.QuarnPerformanceManager", "quarn-performance-manager",
                             "QuarnPerfQueryPerf", [specs, None])[0])
"""


def test_a_failed_bridge_start_fails_the_set_up_and_the_next_call_retries_it():
    out = run_python(textwrap.dedent("""
        import quarnsim
        quarnsim.set_setting("pynarwen.init", "1")
        import QuarnPerfQuery
        try:
            QuarnPerfQuery.RegisterInterceptor(lambda specs, cluster: [])
        except RuntimeError as error:
            print(error)
        QuarnPerfQuery.RegisterInterceptor(lambda specs, cluster: [])
    """) + WILDCARD_QUERY)
    assert out.splitlines() == ["Failed to init env for quarn perf query.", "True"]


def perfquery_lines(log):
    """The module's log lines as (operation id, text)."""
    marker = "[QuarnPerfQuery opID="
    lines = []
    for line in log.splitlines():
        if marker in line:
            op_id, _, text = line.split(marker, 1)[1].partition("] ")
            lines.append((op_id, text))
    return lines


def test_in_a_process_whose_application_exists_the_set_up_only_adds_the_logger(tmp_path):
    """The management module made the application, with a log file; the set-up leaves it be."""
    (tmp_path / "log").mkdir()
    (tmp_path / "etc").mkdir()
    (tmp_path / "etc" / "quarnmgmt-config.xml").write_text("<config><log><level>7</level></log></config>")
    db = make_db(tmp_path / "stats.db", "CREATE TABLE t(x);")
    run_python(textwrap.dedent("""
        import quarnsim
        quarnsim.set_setting("halvek.path./var/log", %r)
        quarnsim.set_setting("halvek.path./etc/corvane/quarn", %r)
        import quarnhostsim
        quarnhostsim.use_manual_clock()
        import PyQuarnMOProvider
        import QuarnPerfQuery, pynarwen
        QuarnPerfQuery.RegisterInterceptor(None)
        QuarnPerfQuery.RegisterInterceptor(None)
        pynarwen.set_request_context({"operationID": "op-42"})
        QuarnPerfQuery.ExecEntityQuery({}, 1)
        QuarnPerfQuery.ExecStatement(%r, ["INSERT INTO t VALUES (1)"], 0)
    """ % (str(tmp_path / "log"), str(tmp_path / "etc"), db)))
    lines = perfquery_lines((tmp_path / "log" / "quarnmgmt-tools.log").read_text())
    assert lines[:2] == [("", "Init logger"), ("", "Halvek lib has been initialized")]
    assert not [text for _, text in lines[2:] if text in ("Init logger", "Halvek lib has been initialized")]
    assert not [text for _, text in lines if "was initialized" in text]
    entity = [op_id for op_id, text in lines if "query spec" in text]
    statement = [op_id for op_id, text in lines if "statement" in text.lower()]
    assert entity and set(entity) == {"op-42"}
    assert statement and set(statement) == {""}

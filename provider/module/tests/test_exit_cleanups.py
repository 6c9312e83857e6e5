# The daemon's process ends while module work runs on the pool, whichever module made the
# application: the exit cleanups stop that work before the process's exit handlers run.
import pytest

from conftest import run_script

PERF_QUERY_FIRST = """
import QuarnPerfQuery
QuarnPerfQuery.RegisterInterceptor(None)
import PyQuarnMOProvider
"""

PROVIDER_FIRST = """
import PyQuarnMOProvider
import QuarnPerfQuery
QuarnPerfQuery.RegisterInterceptor(None)
"""

# Four updates that enable the storage system; the first cluster join is held on its pool thread
# when the script ends.
UPDATES_IN_FLIGHT = """
import pynarwen, quarnmosk
quarnhostsim.load_host("cluster enabled=0 node=52c1aaaa-0000-0000-0000-000000000001\\nnic name=vmk9\\n")
quarnhostsim.hold_plugin_call("JoinCluster")
for number in range(4):
    quarnmosk.add_task("task-%d" % number)
    PyQuarnMOProvider.Update(pynarwen.DataObject(
        "ostra.quarn.host.ConfigInfo", enabled=True, networkInfo=pynarwen.DataObject(
            "ostra.quarn.host.ConfigInfo.NetworkInfo", port=[pynarwen.DataObject(
                "ostra.quarn.host.ConfigInfo.NetworkInfo.PortConfig", device="vmk9")])),
        "task-%d" % number, {})
print("held", quarnhostsim.wait_for_held_call(30))
"""


@pytest.mark.parametrize("imports", [PERF_QUERY_FIRST, PROVIDER_FIRST], ids=["perf-query-first", "provider-first"])
def test_the_process_exits_cleanly_with_module_work_running(tmp_path, imports):
    done = run_script(str(tmp_path), "quarnperfsvc.py", imports + UPDATES_IN_FLIGHT, "<config/>", manual_clock=False)
    assert done.stdout.splitlines() == ["held True"]
    assert "still running after the exit cleanups" not in done.stderr
    assert done.returncode == 0, done.stderr

# The daemon's process ends while module work runs on the pool, whichever module made the
# application: the exit cleanups stop that work before the process's exit handlers run.
import pytest

from conftest import THREE_NODE_CLUSTER, read_log, run_script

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


# The object manager would answer the host's decommission only after an hour.
MAINTENANCE_WAITING = THREE_NODE_CLUSTER + """
quarnhostsim.answer_node_decom_write(1, [{'state': 6, 'job_type': 2, 'version': 1, 'delay': 3600}])
quarnmosk.add_task('t', 1, 'host.QuarnSystem.EnterMaintenanceMode')
quarnhostsim.report_task_at_exit('t')
PyQuarnMOProvider.EnterMaintenanceMode(pynarwen.DataObject('ostra.host.MaintenanceSpec', quarnMode=pynarwen.DataObject(
    'ostra.quarn.host.DecommissionMode', objectAction='evacuateAllData')), 0, 't')
print('started', quarnhostsim.wait_for_write('NODE_DECOM_STATE', 3))
"""


def test_exit_ends_a_maintenance_decommission_waiting_for_the_object_manager(tmp_path):
    done = run_script(str(tmp_path), "quarnperfsvc.py", MAINTENANCE_WAITING, "<config/>", manual_clock=False,
                      timeout=5)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "started True",
        "task t: state 3, fault trisk.fault.SystemError: Operation not allowed because the Ulkos is shutting down"]
    log = read_log(str(tmp_path))
    # Nothing new is written: neither the entry's reset nor the cancel of the decommission.
    assert "Cleaning up" not in log
    assert "Canceling in-progress node decommissioning operation" not in log

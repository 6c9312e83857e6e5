# The daemon's process ends while module work runs on the pool, whichever module made the
# application: the exit cleanups stop that work before the process's exit handlers run.
import concurrent.futures

import pytest

from conftest import THREE_NODE_CLUSTER, read_log, run_script

# QuarnPerfQuery's environment set-up, the daemon's first step.
PERF_QUERY = """
import QuarnPerfQuery
QuarnPerfQuery.RegisterInterceptor(None)
"""

PERF_QUERY_FIRST = PERF_QUERY + "import PyQuarnMOProvider\n"

PROVIDER_FIRST = "import PyQuarnMOProvider\n" + PERF_QUERY

# (before the simulated host's control, after it)
IMPORT_ORDERS = {
    "perf-query-first": ("", PERF_QUERY_FIRST),
    # The daemon's own order: QuarnPerfQuery makes the application before the simulated host's
    # control is imported, so its cleanup is registered before the host's report.
    "perf-query-before-the-host": (PERF_QUERY, "import PyQuarnMOProvider\n"),
    "provider-first": ("", PROVIDER_FIRST),
}


def updates_in_flight(count):
    """`count` updates that enable the storage system; the first cluster join is held on its pool
    thread, holding the provider's lock."""
    return """
import pynarwen, quarnmosk
quarnhostsim.load_host("cluster enabled=0 node=52c1aaaa-0000-0000-0000-000000000001\\nnic name=vmk9\\n")
quarnhostsim.hold_plugin_call("JoinCluster")
for number in range(COUNT):
    quarnmosk.add_task("task-%d" % number)
    PyQuarnMOProvider.Update(pynarwen.DataObject(
        "ostra.quarn.host.ConfigInfo", enabled=True, networkInfo=pynarwen.DataObject(
            "ostra.quarn.host.ConfigInfo.NetworkInfo", port=[pynarwen.DataObject(
                "ostra.quarn.host.ConfigInfo.NetworkInfo.PortConfig", device="vmk9")])),
        "task-%d" % number, {})
print("held", quarnhostsim.wait_for_held_call(30))
""".replace("COUNT", str(count))


# The join is still held when the script ends.
UPDATES_IN_FLIGHT = updates_in_flight(4)

# A host in a cluster: the provider's start follows the directory, and the first membership
# update is held on the directory's thread when the script ends.
MEMBERSHIP_UPDATE_HELD = """
quarnhostsim.hold_directory_delivery(14)
quarnsim.set_setting('ulkctl.quarnEnabled', '1')
quarnhostsim.load_host("cluster enabled=1 uuid=52c10000-0000-0000-0000-000000000001 "
                       "node=52c1aaaa-0000-0000-0000-000000000001\\nnic name=vmk9\\n")
"""

# (before the imports, after them, what the script prints)
WORK_AT_EXIT = {
    "a-held-cluster-join": ("", UPDATES_IN_FLIGHT, ["held True"]),
    "a-held-membership-update": (MEMBERSHIP_UPDATE_HELD,
                                 'print("delivery held", quarnhostsim.wait_for_held_delivery(30))\n',
                                 ["delivery held True"]),
}


@pytest.mark.parametrize("work", sorted(WORK_AT_EXIT))
@pytest.mark.parametrize("order", sorted(IMPORT_ORDERS))
def test_the_process_exits_cleanly_with_module_work_running(tmp_path, order, work):
    before_host, imports = IMPORT_ORDERS[order]
    before_imports, body, printed = WORK_AT_EXIT[work]
    # An application made before the host's control runs real threads already.
    done = run_script(str(tmp_path), "quarnperfsvc.py", before_imports + imports + body, "<config/>",
                      manual_clock=None if before_host else False, before_host_sim=before_host)
    assert done.stdout.splitlines() == printed
    assert "still running after the exit cleanups" not in done.stderr
    assert done.returncode == 0, done.stderr


SHUTTING_DOWN = ("task t: state 3, fault trisk.fault.SystemError: "
                 "Operation not allowed because the Ulkos is shutting down")

# The object manager would answer the host's decommission only after an hour.
OBJECT_MANAGER_AFTER_AN_HOUR = """
quarnhostsim.answer_node_decom_write(1, [{'state': 6, 'job_type': 2, 'version': 1, 'delay': 3600}])
"""
# Another node's cancel is still being cleaned up: the request waits for it in 30 s passes.
ANOTHER_NODE_CANCELLING = """
quarnhostsim.put_node_decom_entry(9, job_type=2, node=2)
"""
WAIT_FOR_THE_ENTRY = """
print('started', quarnhostsim.wait_for_write('NODE_DECOM_STATE', 3))
"""


def maintenance_spec(action):
    return ("pynarwen.DataObject('ostra.host.MaintenanceSpec', quarnMode=pynarwen.DataObject("
            "'ostra.quarn.host.DecommissionMode', objectAction=%r))" % action)


def work_waiting_at_exit(directory, call, task_kind, action, wait):
    return THREE_NODE_CLUSTER + directory + """
quarnmosk.add_task('t', 1, %r)
quarnhostsim.report_task_at_exit('t')
PyQuarnMOProvider.%s(%s, 0, 't')
""" % (task_kind, call, maintenance_spec(action)) + wait


WAITING_AT_EXIT = {
    "maintenance-for-the-object-manager": (
        work_waiting_at_exit(OBJECT_MANAGER_AFTER_AN_HOUR, "EnterMaintenanceMode",
                             "host.QuarnSystem.EnterMaintenanceMode", "evacuateAllData", WAIT_FOR_THE_ENTRY),
        ["started True", SHUTTING_DOWN]),
    "evacuation-for-the-object-manager": (
        work_waiting_at_exit(OBJECT_MANAGER_AFTER_AN_HOUR, "EvacuateNode", "host.QuarnSystem.evacuateNode",
                             "evacuateAllData", WAIT_FOR_THE_ENTRY),
        ["started True", SHUTTING_DOWN]),
    "maintenance-for-another-nodes-cancel": (
        work_waiting_at_exit(ANOTHER_NODE_CANCELLING, "EnterMaintenanceMode",
                             "host.QuarnSystem.EnterMaintenanceMode", "noAction", ""),
        [SHUTTING_DOWN]),
}


@pytest.mark.parametrize("scenario", sorted(WAITING_AT_EXIT))
def test_exit_ends_decommission_work_that_waits_on_the_cluster(tmp_path, scenario):
    body, expected = WAITING_AT_EXIT[scenario]
    done = run_script(str(tmp_path), "quarnperfsvc.py", body, "<config/>", manual_clock=False, timeout=5)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == expected
    log = read_log(str(tmp_path))
    # Nothing new is written: neither the entry's reset nor the cancel of the decommission.
    assert "Cleaning up" not in log
    assert "Canceling in-progress node decommissioning operation" not in log


# On the manual pool, once the provider is up: the work item is queued, not yet started, when
# the script ends.
PROVIDER_UP = THREE_NODE_CLUSTER + """
while quarnhostsim.pending_count() and quarnhostsim.run_pending():
    pass
"""
DECOMMISSIONED = """
quarnhostsim.put_node_decom_entry(6, job_type=2, version=4)
quarnhostsim.set_persisted_decom_state('true', '3', '4')
"""

QUEUED_AT_EXIT = {
    "enter-maintenance-mode": ("", "PyQuarnMOProvider.EnterMaintenanceMode(%s, 0, 't')"
                               % maintenance_spec("noAction")),
    "evacuate-node": ("", "PyQuarnMOProvider.EvacuateNode(%s, 0, 't')" % maintenance_spec("noAction")),
    "exit-maintenance-mode": (DECOMMISSIONED, "PyQuarnMOProvider.ExitMaintenanceMode(0, 't')"),
    "recommission-node": (DECOMMISSIONED, "PyQuarnMOProvider.RecommissionNode('t')"),
}


@pytest.mark.parametrize("call", sorted(QUEUED_AT_EXIT))
def test_exit_runs_decommission_work_still_queued_before_the_connection_closes(tmp_path, call):
    state, request = QUEUED_AT_EXIT[call]
    body = PROVIDER_UP + state + """
quarnmosk.add_task('t', 1)
quarnhostsim.report_task_at_exit('t')
""" + request + "\n"
    done = run_script(str(tmp_path), "quarnperfsvc.py", body, "<config/>", timeout=5)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [SHUTTING_DOWN]
    assert "Cleaning up" not in read_log(str(tmp_path))


# The host leaves maintenance mode as the script ends: the entry's reset has reached the directory,
# whose answers wait on its thread behind the held membership update until the exit ends the
# subscriptions.
EXIT_MAINTENANCE_WITH_ITS_ANSWER_HELD = "quarnsim.set_setting('ulkctl.kivoConf.path', KIVO)\n" + \
    MEMBERSHIP_UPDATE_HELD + DECOMMISSIONED + "import PyQuarnMOProvider, quarnmosk\n" + """
print("delivery held", quarnhostsim.wait_for_held_delivery(30))
quarnmosk.add_task('t', 1, 'host.QuarnSystem.ExitMaintenanceMode')
quarnhostsim.report_task_at_exit('t')
PyQuarnMOProvider.ExitMaintenanceMode(0, 't')
print("written", quarnhostsim.wait_for_write('NODE_DECOM_STATE', 30))
print("entry", quarnhostsim.node_decom_entry()['state'])
"""


def test_a_reset_sent_before_the_exit_ends_its_task_and_its_copy_as_the_directory_holds_it(tmp_path):
    kivo = str(tmp_path / "kivo.conf")
    body = EXIT_MAINTENANCE_WITH_ITS_ANSWER_HELD.replace("KIVO", repr(kivo))
    done = run_script(str(tmp_path), "quarnperfsvc.py", body, "<config/>", manual_clock=False, timeout=8)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["delivery held True", "written True", "entry 0", "task t: state 2, fault None"]
    with open(kivo) as copy:
        kept = copy.read().splitlines()
    assert {"decomState.decommissioned = false", "decomState.mode = 0", "decomState.version = 0"} <= set(kept)


# The maintenance request's work item waits for the provider's lock behind the held join, which
# never returns while the pool runs: the exit ends its task once its bound (5 s on the real
# clock here) has passed, and the item that runs after the pool's shutdown reports nothing more.
MAINTENANCE_BEHIND_THE_HELD_JOIN = """
import PyQuarnMOProvider
""" + updates_in_flight(1) + """
quarnmosk.add_task('t', 1, 'host.QuarnSystem.EnterMaintenanceMode')
quarnhostsim.report_task_at_exit('t')
PyQuarnMOProvider.EnterMaintenanceMode(None, 0, 't')
"""


def test_exit_ends_a_maintenance_task_held_behind_a_plugin_call_that_does_not_return(tmp_path):
    done = run_script(str(tmp_path), "quarnperfsvc.py", MAINTENANCE_BEHIND_THE_HELD_JOIN, "<config/>",
                      manual_clock=False, timeout=30)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["held True", SHUTTING_DOWN]
    assert "Maintenance work still held after 5 seconds of the exit" in read_log(str(tmp_path))


# A host whose object manager has not written the status entries of new disk entries of the host
# yet: each entry's capacity update waits for its status entry on a pool thread.
def disks_without_status_entries(count):
    return """
quarnsim.set_setting('ulkctl.quarnEnabled', '1')
quarnhostsim.load_host("cluster enabled=1 uuid=52c10000-0000-0000-0000-000000000001 "
                       "node=52c1aaaa-0000-0000-0000-000000000001\\ndisk name=h0\\ndisk name=s0 ssd=1\\n")
IMPORTS
import quarnmosk
print("subscribed", quarnhostsim.wait_for_subscription("DISK", 30))
SELF = quarnhostsim.self_uuid()
for number in range(COUNT):
    quarnhostsim.put_entry("DISK", "d15c0000-0000-0000-0000-%012d" % number, SELF,
                           {"capacity": 1 << 40, "isSsd": False})
print("waiting", quarnhostsim.wait_for_entry_waits(4, 30))
quarnmosk.add_task("add")
PyQuarnMOProvider.AddDisks(quarnhostsim.host_disks(["s0", "h0"]), "add")
print("added", quarnmosk.wait_for_task_end("add", 2))
quarnhostsim.report_time_at_exit()
""".replace("COUNT", str(count))


@pytest.mark.parametrize("count", [16, 40])
@pytest.mark.parametrize("order", ["perf-query-before-the-host", "provider-first"])
def test_capacity_waits_hold_up_neither_other_work_nor_the_exit(tmp_path, order, count):
    before_host, imports = IMPORT_ORDERS[order]
    body = disks_without_status_entries(count).replace("IMPORTS", imports)
    done = run_script(str(tmp_path), "quarnperfsvc.py", body, "<config/>",
                      manual_clock=None if before_host else False, before_host_sim=before_host, timeout=60)
    assert done.returncode == 0, done.stderr
    printed = done.stdout.splitlines()
    assert printed[:3] == ["subscribed True", "waiting True", "added True"]
    [exit_line] = printed[3:]
    assert exit_line.startswith("exit after ")
    assert float(exit_line.split()[2]) < 8
    assert "still running after the exit cleanups" not in done.stderr


# The host daemon cannot be reached: the maintenance task, held behind the refresh's plug-in call,
# cannot be told of its end once the bound has passed, and the rest of the exit still runs.
MAINTENANCE_WITH_THE_DAEMON_UNREACHABLE = """
quarnsim.set_setting('pynarwen.connect', '1000000')
import PyQuarnMOProvider, quarnmosk
quarnhostsim.hold_plugin_call("Refresh")
PyQuarnMOProvider.RefreshQuarnSystem()
print("held", quarnhostsim.wait_for_held_call(30))
quarnmosk.add_task('t', 1, 'host.QuarnSystem.EnterMaintenanceMode')
PyQuarnMOProvider.EnterMaintenanceMode(None, 0, 't')
"""


def test_exit_goes_on_when_a_held_task_cannot_be_reported(tmp_path):
    done = run_script(str(tmp_path), "quarnperfsvc.py", MAINTENANCE_WITH_THE_DAEMON_UNREACHABLE, "<config/>",
                      manual_clock=False, timeout=15)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["held True"]
    assert "still running after the exit cleanups" not in done.stderr
    assert "Failed to end task t as the service stops" in read_log(str(tmp_path))


# The management daemon serves requests on Python threads: when its script ends such a thread can
# be inside any module call. Each call below loops on daemon threads while the script ends.
VM_ID = "[]/dalk/volumes/01234567-89ab-cdef-fedc-ba9876543210/x/vm1.kcf"
PERF_QUERY_SPECS = """
import pynarwen
specs = pynarwen.TypedArray("ostra.cluster.QuarnPerfQuerySpec", [
    pynarwen.DataObject("ostra.cluster.QuarnPerfQuerySpec", entityRefId="disk:*")])
"""

# The callback of the interceptor blocks until the interpreter finalizes: the modules go then, and
# an object of one of them lets the callback go on, on a thread that the interpreter ends.
CALLBACK_HELD_UNTIL_THE_INTERPRETER_ENDS = """
import _thread, sys, threading, types
inside = threading.Event()
finalizing = _thread.allocate_lock()
finalizing.acquire()


class LetsTheCallbackGoOn:
    def __init__(self, lock):
        self.lock = lock

    def __del__(self):
        self.lock.release()


sys.modules["lets_the_callback_go_on"] = types.ModuleType("lets_the_callback_go_on")
sys.modules["lets_the_callback_go_on"].keeper = LetsTheCallbackGoOn(finalizing)


def callback(specs, cluster):
    inside.set()
    finalizing.acquire()


QuarnPerfQuery.RegisterInterceptor(callback)
"""

# None of the threads ever returns from its loop.
CALL_LOOPS = """
import threading

def loop(called):
    while True:
        CALL
        called.set()

calls = [threading.Event() for _ in range(THREADS)]
for called in calls:
    threading.Thread(target=loop, args=(called,), daemon=True).start()
print("looping", READY)
"""
# Each thread has made one call.
ALL_CALLED = "all(called.wait(60) for called in calls)"

# (threads, set-up, call, what holds when the script ends)
CALLS_AT_EXIT = {
    "invoke-native-with-a-callback-inside": (1, PERF_QUERY_SPECS + CALLBACK_HELD_UNTIL_THE_INTERPRETER_ENDS,
                                             'pynarwen.invoke_native("ostra.cluster.QuarnPerformanceManager", '
                                             '"quarn-performance-manager", "QuarnPerfQueryPerf", [specs, None])',
                                             "inside.wait(60)"),
    "query-vm-metadata": (8, "paths = [%r] * 20000\n" % VM_ID, "PyQuarnMOProvider.QueryVmMetadata(paths, None)",
                          ALL_CALLED),
    "update-vm-metadata": (8, """
import pynarwen
inputs = [pynarwen.DataObject("ostra.vm.MetadataManager.VmMetadataInput", operation="update",
                              vmMetadata=pynarwen.DataObject("ostra.vm.MetadataManager.VmMetadata", vmId=%r,
                                                             metadata="m"))] * 20000
""" % VM_ID, "PyQuarnMOProvider.UpdateVmMetadata(inputs, 0)", ALL_CALLED),
    "exec-normal-query": (8, """
import sqlite3
db = quarnsim.scratch_dir() + "/stats.db"
with sqlite3.connect(db) as made:
    made.executescript("CREATE TABLE stats(t INTEGER, iops INTEGER);" +
                       "".join("INSERT INTO stats VALUES (%d, %d);" % (t, t) for t in range(500)))
""", 'QuarnPerfQuery.ExecNormalQuery(db, "SELECT t, iops FROM stats")', ALL_CALLED),
    "smart-stats": (8, """
import pyQuarnHealth
for name in ("dev.1", "dev.2"):
    quarnsim.set_setting("smeld.device." + name, "8:35:20:70:7")
""", 'pyQuarnHealth.GetSmartStats(["dev.1", "dev.2"])', ALL_CALLED),
    "components-health": (8, """
import pyQuarnHealth
tree = quarnsim.scratch_dir() + "/tarsk-host.txt"
with open(tree, "w") as lines:
    lines.write("".join("disk dev.%d capacity\\ncomponent dev.%d components c%d 10 52f0c1a0-%04d\\n" % (n, n, n, n)
                        for n in range(20)))
quarnsim.set_setting("zeph.fixture", tree)
""", "pyQuarnHealth.GetQuarnComponentsHealth()", ALL_CALLED),
    "policy-store": (8, """
import libpybrimo
quarnsim.set_setting("telmic.path", quarnsim.scratch_dir() + "/telmic.db")
quarnsim.set_setting("ulkctl.configFile.path", quarnsim.scratch_dir() + "/host-config")
libpybrimo.Init()
""", "libpybrimo.ListPolicyInfo()", ALL_CALLED),
}


@pytest.mark.parametrize("call", sorted(CALLS_AT_EXIT))
@pytest.mark.parametrize("order", sorted(IMPORT_ORDERS))
def test_the_process_exits_cleanly_whatever_call_a_python_thread_is_in(tmp_path, order, call):
    before_host, imports = IMPORT_ORDERS[order]
    threads, set_up, calling, ready = CALLS_AT_EXIT[call]
    body = imports + set_up + CALL_LOOPS.replace("CALL", calling).replace("THREADS", str(threads)).replace(
        "READY", ready)
    done = run_script(str(tmp_path), "quarnperfsvc.py", body, "<config/>",
                      manual_clock=None if before_host else False, before_host_sim=before_host, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["looping True"]


# An object that goes as the interpreter finalizes its modules: its __del__ makes CALL on the
# finalizing thread and tells whether the call was served and left the Python depth and the
# references to WATCHED as it found them.
CALL_AS_THE_INTERPRETER_FINALIZES = """
import os, sys, types


def depth_left():
    def down(level):
        try:
            return down(level + 1)
        except RecursionError:
            return level
    return down(0)


def kept(before, after):
    return "kept" if before == after else "changed by %d" % (after - before)


class CallsAsTheInterpreterFinalizes:
    def __del__(self):
        depth, references = depth_left(), sys.getrefcount(WATCHED)
        try:
            CALL
            outcome = "served"
        except Exception as error:
            outcome = type(error).__name__
        os.write(1, ("%s, depth %s, references %s\\n" % (
            outcome, kept(depth, depth_left()), kept(references, sys.getrefcount(WATCHED)))).encode())


sys.modules["calls_as_the_interpreter_finalizes"] = types.ModuleType("calls_as_the_interpreter_finalizes")
sys.modules["calls_as_the_interpreter_finalizes"].keeper = CallsAsTheInterpreterFinalizes()
"""

# (set-up, call, watched, what the __del__ tells)
CALLS_AS_THE_INTERPRETER_FINALIZES = {
    "a-conversion-that-counts-its-depth": ("""
inputs = [pynarwen.DataObject("ostra.vm.MetadataManager.VmMetadataInput", operation="update",
                              vmMetadata=pynarwen.DataObject("ostra.vm.MetadataManager.VmMetadata", vmId=%r,
                                                             metadata="m"))] * 100
""" % VM_ID, "PyQuarnMOProvider.UpdateVmMetadata(inputs, 0)", "inputs", "served, depth kept, references kept"),
    "invoke-native-served-by-the-interceptor": (PERF_QUERY_SPECS + """
QuarnPerfQuery.RegisterInterceptor(lambda specs, cluster: None)
""", 'pynarwen.invoke_native("ostra.cluster.QuarnPerformanceManager", "quarn-performance-manager", '
     '"QuarnPerfQueryPerf", [specs, None])', "specs", "served, depth kept, references kept"),
    "port-configuration-that-fails": ("""
port = [{"ulknicName": "vmk1", "upstreamPort": "not a number"}]
""", 'PyQuarnMOProvider.Update(None, "t", {"port": port})', "port", "TypeError, depth kept, references kept"),
}


@pytest.mark.parametrize("call", sorted(CALLS_AS_THE_INTERPRETER_FINALIZES))
def test_a_call_as_the_interpreter_finalizes_is_served_and_leaves_what_it_found(tmp_path, call):
    set_up, calling, watched, told = CALLS_AS_THE_INTERPRETER_FINALIZES[call]
    body = PROVIDER_FIRST + "import pynarwen\n" + set_up + CALL_AS_THE_INTERPRETER_FINALIZES.replace(
        "CALL", calling).replace("WATCHED", watched)
    done = run_script(str(tmp_path), "quarnperfsvc.py", body, "<config/>", manual_clock=False, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [told], done.stderr


# The interpreter's table of exit functions is full before the first module call.
EXIT_TABLE_FILLED = """
import PyQuarnMOProvider, QuarnPerfQuery
import ctypes
harmless = ctypes.cast(ctypes.CDLL(None).getpid, ctypes.c_void_p)
for _ in range(40):
    ctypes.pythonapi.Py_AtExit(harmless)
"""
EXIT_TABLE_RUNS = 8


def test_the_exit_waits_for_the_calls_in_flight_though_the_exit_table_is_full(tmp_path):
    threads, set_up, calling, ready = CALLS_AT_EXIT["query-vm-metadata"]
    body = EXIT_TABLE_FILLED + set_up + CALL_LOOPS.replace("CALL", calling).replace(
        "THREADS", str(threads)).replace("READY", ready)
    with concurrent.futures.ThreadPoolExecutor(EXIT_TABLE_RUNS) as runs:
        done = list(runs.map(lambda run: run_script(str(tmp_path / str(run)), "quarnperfsvc.py", body, "<config/>",
                                                    manual_clock=False, timeout=60), range(EXIT_TABLE_RUNS)))
    assert [(run.returncode, run.stdout.splitlines()) for run in done] == [(0, ["looping True"])] * EXIT_TABLE_RUNS

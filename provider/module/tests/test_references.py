# Over many calls the module keeps no reference to what it is given or returns, and native
# memory stays flat.
import gc
import sys

import PyQuarnMOProvider
import pynarwen
import quarnhostsim
import quarnmosk
import quarnsim
from conftest import run_all

CALLS = 1000


def resident_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def run_calls(action):
    for i in range(CALLS):
        action()
        if i % 100 == 0:
            run_all()
            quarnmosk.reset()
            quarnsim.clear_events()
            quarnmosk.add_task("task-1")
    run_all()
    gc.collect()


def repeat(action):
    """Resident growth over a second round of calls; the first warms the caches up."""
    run_calls(action)
    before = resident_kib()
    run_calls(action)
    growth = resident_kib() - before
    print("resident growth over %d calls: %d KiB" % (CALLS, growth))
    return growth


def test_sync_query_keeps_no_references(host):
    names = ["h0", "s0"]
    results = []

    def query():
        result = PyQuarnMOProvider.QueryDisksForQuarn(names)
        results.append(sys.getrefcount(result))

    names_before = sys.getrefcount(names)
    growth = repeat(query)
    assert sys.getrefcount(names) == names_before
    assert set(results) == {results[0]}
    assert growth < 1024


def test_task_operation_keeps_no_references(host):
    quarnmosk.add_task("task-1")
    disks = quarnhostsim.host_disks(["h2"])
    task = "task-1"
    disks_before, task_before = sys.getrefcount(disks), sys.getrefcount(task)
    growth = repeat(lambda: PyQuarnMOProvider.AddDisks(disks, task))
    assert (sys.getrefcount(disks), sys.getrefcount(task)) == (disks_before, task_before)
    assert growth < 1024


def test_refused_calls_keep_no_references(host):
    wrong = ["h0"]
    wrong_before = sys.getrefcount(wrong)

    def refused():
        try:
            PyQuarnMOProvider.AddDisks(wrong, "task-1")
        except pynarwen.MethodFault:
            pass

    growth = repeat(refused)
    assert sys.getrefcount(wrong) == wrong_before
    assert growth < 1024

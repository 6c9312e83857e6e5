# Over many calls the module keeps no reference to what it is given or returns, and native
# memory stays flat.
import gc
import sys

import pytest

import PyQuarnMOProvider
import pynarwen
import quarnhostsim
import quarnmosk
import quarnsim
from conftest import run_all, settle

CALLS = 1000
# The pool keeps a cancelled timer until its time has come; a removal's time-out timer is one.
CANCELLED_TIMER_HORIZON_US = 3600 * 1000000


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
            settle()
            quarnhostsim.advance_clock(CANCELLED_TIMER_HORIZON_US)
            quarnmosk.reset()
            quarnsim.clear_events()
            quarnmosk.add_task("task-1")
    settle()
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


def evacuation_spec():
    mode = pynarwen.DataObject("ostra.quarn.host.DecommissionMode", objectAction="evacuateAllData")
    return pynarwen.DataObject("ostra.host.MaintenanceSpec", quarnMode=mode)


# (function, the arguments before the task id)
TASK_FUNCTIONS = [
    ("AddDisks", lambda: (quarnhostsim.host_disks(["h2"]),)),
    ("InitializeDisks", lambda: ([pynarwen.DataObject("ostra.quarn.host.DiskMapping")],)),
    ("UnmountDiskMapping", lambda: ([pynarwen.DataObject("ostra.quarn.host.DiskMapping")],)),
    ("RemoveDisk", lambda: (quarnhostsim.host_disks(["h2"]), evacuation_spec(), 600)),
    ("RemoveDiskMapping", lambda: ([pynarwen.DataObject("ostra.quarn.host.DiskMapping")], evacuation_spec(), 0)),
    ("UnmountDiskMappingEx", lambda: ([pynarwen.DataObject("ostra.quarn.host.DiskMapping")], None, 0)),
    ("QuarnAsyncTaskCancelledCB", lambda: ()),
]


@pytest.mark.parametrize("name, arguments", TASK_FUNCTIONS, ids=[row[0] for row in TASK_FUNCTIONS])
def test_task_operation_keeps_no_references(host, name, arguments):
    quarnmosk.add_task("task-1")
    function = getattr(PyQuarnMOProvider, name)
    args = arguments() + ("".join(["task-", "1"]),)
    # Small ints and None are shared with the whole interpreter: their counts say nothing.
    watched = [arg for arg in args if arg is not None and not isinstance(arg, int)]
    before = [sys.getrefcount(arg) for arg in watched]
    growth = repeat(lambda: function(*args))
    assert [sys.getrefcount(arg) for arg in watched] == before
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

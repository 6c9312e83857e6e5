# A daemon forks (to daemonize, to run a helper) while its threads are inside module calls. The
# child has none of those threads, and the locks they held stay held there: each module refuses
# the child's calls at once with a RuntimeError that says so, and the child's exit leaves what the
# parent started alone, so that it ends at once, whatever the parent's threads were doing.
import re

import pytest

from conftest import run_script
from test_exit_cleanups import updates_in_flight
from test_object_services import OBJECT_SERVICES

VM_ID = "[]/dalk/volumes/01234567-89ab-cdef-fedc-ba9876543210/x/vm1.kcf"

# The four modules as the daemon uses them, and one call of each.
MODULES = """
import os, sqlite3, sys, threading
import PyQuarnMOProvider, QuarnPerfQuery, libpybrimo, pyQuarnHealth, quarnmosk
quarnhostsim.load_host("cluster enabled=0 node=52c1aaaa-0000-0000-0000-000000000001\\nnic name=vmk9\\n")
scratch = quarnsim.scratch_dir()
quarnsim.set_setting("telmic.path", os.path.join(scratch, "telmic.db"))
quarnsim.set_setting("smeld.device.d0", "1:100:100:10:1")
DB = os.path.join(scratch, "stats.db")
connection = sqlite3.connect(DB)
connection.executescript("CREATE TABLE t(x); INSERT INTO t VALUES (1);")
connection.commit()
connection.close()
VM_ID = %r
CALLS = {
    "PyQuarnMOProvider": lambda: PyQuarnMOProvider.QueryVmMetadata([VM_ID], None),
    "PyQuarnMOProvider.GetConfig": lambda: PyQuarnMOProvider.GetConfig(),
    "QuarnPerfQuery": lambda: QuarnPerfQuery.ExecNormalQuery(DB, "SELECT x FROM t"),
    "libpybrimo": lambda: libpybrimo.ListPolicyInfo(),
    "pyQuarnHealth": lambda: pyQuarnHealth.GetSmartStats(["d0"]),
}
for call in CALLS.values():
    call()
""" % VM_ID

# Threads of the parent that stay inside calls of every module (logging, SQLite queries, SMART
# reads, the provider's lock among them), one call after the other, while it forks.
THREADS_INSIDE_CALLS = """
def loop(call, called):
    while True:
        call()
        called.set()

loops = [threading.Event() for _ in range(2 * len(CALLS))]
for number, called in enumerate(loops):
    call = list(CALLS.values())[number % len(CALLS)]
    threading.Thread(target=loop, args=(call, called), daemon=True).start()
assert all(called.wait(60) for called in loops)
"""

# A capacity update of a new disk of this host waits on a pool thread for the disk's status entry.
CAPACITY_WAIT = """
quarnsim.set_setting('ulkctl.quarnEnabled', '1')
quarnhostsim.load_host("cluster enabled=1 uuid=52c10000-0000-0000-0000-000000000001 "
                       "node=52c1aaaa-0000-0000-0000-000000000001\\ndisk name=h0\\n")
PyQuarnMOProvider.RefreshQuarnSystem()
assert quarnhostsim.wait_for_subscription("DISK", 30)
quarnhostsim.put_entry("DISK", "d15c0000-0000-0000-0000-000000000001", quarnhostsim.self_uuid(),
                       {"capacity": 1 << 40, "isSsd": False})
assert quarnhostsim.wait_for_entry_waits(1, 30)
"""

# fork_a_child() returns True in the child, which reports its outcome and leaves; the parent
# waits for the report and the exit, each with a bound, and says what it saw (say() prints).
FORK_A_CHILD = """
import select, signal, time
child_pipe = []

def say(*words):
    print(*words)

def outcome_of(call):
    if call is None:
        return "no call"
    try:
        call()
    except RuntimeError as error:
        text = str(error)
        refusal = "which had other threads when it forked; its forked child (process %d) cannot use it" % os.getpid()
        return "refused" if text.startswith("The module was started by process ") and text.endswith(refusal) \\
            else "raised " + text
    except BaseException as error:
        return "raised %s: %s" % (type(error).__name__, error)
    return "answered"

def leave(how):
    if how == "os._exit":
        os._exit(0)
    if how == "threads":
        threads = [threading.Thread(target=outcome_of, args=(call,)) for call in CALLS.values()]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    sys.exit(0)

def report(text):
    os.write(child_pipe[0], (text + "\\n").encode())

def fork_a_child():
    read_end, write_end = os.pipe()
    sys.stdout.flush()
    child = os.fork()
    if child == 0:
        os.close(read_end)
        child_pipe.append(write_end)
        return True
    os.close(write_end)
    ended = os.pidfd_open(child)
    if not select.select([read_end], [], [], 30)[0]:
        say("child hangs in its call")
    else:
        say(os.read(read_end, 200).decode().strip())
        exit_began = time.monotonic()
        if select.select([ended], [], [], 30)[0]:
            say("child exit", os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]),
                "prompt" if time.monotonic() - exit_began < 10 else "slow")
        else:
            say("child hangs at exit")
    if not select.select([ended], [], [], 0)[0]:
        os.kill(child, signal.SIGKILL)
        os.waitpid(child, 0)
    os.close(read_end)
    os.close(ended)
    return False
"""

# Each child makes one call, of each module or none, and leaves in each way.
CHILD_WORK = [(call, how) for call in [None, "PyQuarnMOProvider", "PyQuarnMOProvider.GetConfig", "QuarnPerfQuery",
                                       "libpybrimo", "pyQuarnHealth"]
              for how in ["sys.exit", "os._exit", "threads"]]

FORK_EACH_CHILD = """
for call, how in %r:
    if fork_a_child():
        report(outcome_of(CALLS.get(call)))
        leave(how)
""" % CHILD_WORK

# A fork from Python code that a call runs: the provider's argument when it is iterated, a disk
# name of the SMART read when the result takes it as a key. The call goes on in the child, where it
# is refused before its next native work.
FORK_INSIDE_A_CALL = """
class ForksOnIteration(list):
    def __iter__(self):
        forks_inside.append(fork_a_child())
        return list.__iter__(self)

class ForksOnHash(str):
    def __hash__(self):
        if not forks_inside:
            forks_inside.append(fork_a_child())
        return str.__hash__(self)

CALLS_THAT_FORK = [lambda: PyQuarnMOProvider.QueryVmMetadata(ForksOnIteration([VM_ID]), None),
                   lambda: pyQuarnHealth.GetSmartStats([ForksOnHash("d0"), "d1"])]
for call in CALLS_THAT_FORK:
    for how in ["sys.exit", "os._exit"]:
        forks_inside = []
        outcome = outcome_of(call)
        if forks_inside[0]:
            report(outcome)
            leave(how)
"""

# A fork from the performance query's callback, once it has written the result files: both
# processes return their paths. The child's call is refused before it reads them, so the parent's
# call, which goes on once the child has left, gets every entry.
FORK_INSIDE_A_CALLBACK = """
import pynarwen
SPEC = {"disk:1": {"sqlList": [(DB, "SELECT x AS t, x AS iops FROM t")]}}

def forking_callback(specs, cluster):
    paths = [QuarnPerfQuery.ExecEntityQuery(SPEC, 4, scratch) for _ in range(2)]
    forks_inside.append(fork_a_child())
    return paths

def wildcard_query():
    specs = pynarwen.TypedArray("ostra.cluster.QuarnPerfQuerySpec",
                                [pynarwen.DataObject("ostra.cluster.QuarnPerfQuerySpec", entityRefId="disk:*")])
    handled, answer = pynarwen.invoke_native("ostra.cluster.QuarnPerformanceManager", "quarn-performance-manager",
                                             "QuarnPerfQueryPerf", [specs, None])
    entries.append("%s, %d entries" % ("handled" if handled else "not handled", len(answer)))

QuarnPerfQuery.RegisterInterceptor(forking_callback)
for how in ["sys.exit", "os._exit"]:
    forks_inside = []
    entries = []
    outcome = outcome_of(wildcard_query)
    if forks_inside[0]:
        report(outcome)
        leave(how)
    say("parent", outcome, *entries)
QuarnPerfQuery.RegisterInterceptor(None)
"""

# A pool thread holds the provider's lock in a cluster join that the plug-in holds.
PROVIDER_LOCK_HELD = updates_in_flight(1)

# (what the parent's threads do at the fork, what that prints, rounds of forks, the forks)
PARENTS = {
    "after-a-call-of-each-module": ("", [], 1, FORK_EACH_CHILD),
    "with-threads-inside-calls": (THREADS_INSIDE_CALLS, [], 3, FORK_EACH_CHILD),
    "with-a-pool-thread-holding-the-provider-lock": (PROVIDER_LOCK_HELD, ["held True"], 1, FORK_EACH_CHILD),
    "with-a-capacity-wait": (CAPACITY_WAIT, [], 1, FORK_EACH_CHILD),
    "inside-a-call": ("", [], 1, FORK_INSIDE_A_CALL),
    "inside-a-callback": ("", [], 1, FORK_INSIDE_A_CALLBACK),
}


def child_lines(fork, answer):
    if fork == FORK_INSIDE_A_CALL:
        return [answer, "child exit 0 prompt"] * 4
    if fork == FORK_INSIDE_A_CALLBACK:
        # A child that is served reads the files, and deletes them, before the parent can.
        parent = "parent answered handled, %d entries" % (2 if answer == "refused" else 0)
        return [answer, "child exit 0 prompt", parent] * 2
    return [line for call, _ in CHILD_WORK for line in ("no call" if call is None else answer, "child exit 0 prompt")]


def forking_script(set_up, rounds, fork):
    return (MODULES + set_up + FORK_A_CHILD + "for _ in range(%d):\n" % rounds +
            "".join("    " + line + "\n" for line in fork.strip().splitlines()))


@pytest.mark.parametrize("parent", sorted(PARENTS))
def test_a_forked_child_is_refused_every_call_and_exits_at_once(tmp_path, parent):
    set_up, printed, rounds, fork = PARENTS[parent]
    done = run_script(str(tmp_path), "quarnperfsvc.py", forking_script(set_up, rounds, fork), "<config/>",
                      manual_clock=False, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == printed + child_lines(fork, "refused") * rounds, done.stderr


# On the virtual clock the process has no other thread when it forks: the child finds everything
# whole and is served.
@pytest.mark.parametrize("fork", [FORK_EACH_CHILD, FORK_INSIDE_A_CALL, FORK_INSIDE_A_CALLBACK],
                         ids=["a-call-in-the-child", "inside-a-call", "inside-a-callback"])
def test_a_child_of_a_process_without_other_threads_is_served(tmp_path, fork):
    done = run_script(str(tmp_path), "quarnperfsvc.py", forking_script("", 1, fork), "<config/>", timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == child_lines(fork, "answered"), done.stderr


# The daemon made the application with QuarnPerfQuery; its child imports the provider first.
FIRST_IMPORT_IN_THE_CHILD = """
import os, sys, threading
import QuarnPerfQuery
QuarnPerfQuery.RegisterInterceptor(None)
""" + FORK_A_CHILD + """
if fork_a_child():
    report(outcome_of(lambda: __import__("PyQuarnMOProvider")))
    leave("sys.exit")
"""


def test_a_forked_child_cannot_start_the_provider_on_the_parents_application(tmp_path):
    done = run_script(str(tmp_path), "quarnperfsvc.py", FIRST_IMPORT_IN_THE_CHILD, "<config/>", manual_clock=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["refused", "child exit 0 prompt"], done.stderr


# The object-state monitor's callback runs where the pool's work runs (here the thread that drives
# the virtual clock), with no call of its own waiting for it. Where it forks, the child's thread
# has nothing of its own to go back to: the child reports the refusal and ends there.
STATUS_CALLBACK_FORKS = OBJECT_SERVICES + r'''
import os, threading
threading.Thread(target=threading.Event().wait, daemon=True).start()  # as a daemon's threads
parent = os.getpid()
children = []

def forking_callback():
    sys.stdout.flush()
    child = os.fork()
    if child:
        children.append(child)

run_all()
PyQuarnMOProvider.SetObjStatusCallback(forking_callback)
quarnhostsim.set_container_cluster(CONTAINER, CLUSTER)
put_state(1, 0x87)
native("VmMonitorWatchObjects", [[obj(1)], CID])
put_state(1, 0x23)
advance(5 * SECOND)
if os.getpid() != parent:
    print("the child went on")
    os._exit(0)
print("children", len(children), "exit", os.waitstatus_to_exitcode(os.waitpid(children[0], 0)[1]))
'''


def test_a_child_forked_by_the_object_status_callback_ends_with_the_refusal(tmp_path):
    done = run_script(str(tmp_path), "quarnperfsvc.py", STATUS_CALLBACK_FORKS, "<config/>")
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["children 1 exit 1"], done.stderr
    assert re.search(r"RuntimeError: The module was started by process \d+, which had other threads when it "
                     r"forked; its forked child \(process \d+\) cannot use it", done.stderr), done.stderr

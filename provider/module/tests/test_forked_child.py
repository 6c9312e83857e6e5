# A daemon forks after module calls (to daemonize, to run a helper): the child answers a module
# call of its own and its exit ends at once, also when a thread of the parent was inside a call at
# the fork.
import pytest

from conftest import run_script

VM_ID = "[]/dalk/volumes/01234567-89ab-cdef-fedc-ba9876543210/x/vm1.kcf"

CALL = "PyQuarnMOProvider.QueryVmMetadata(PATHS, None)"

# Threads of the parent that stay inside calls, one after the other, while it forks.
PARENT_THREADS_IN_CALLS = """
import threading

def loop(called):
    while True:
        PyQuarnMOProvider.QueryVmMetadata([VM_ID] * 20000, None)
        called.set()

calls = [threading.Event() for _ in range(8)]
for called in calls:
    threading.Thread(target=loop, args=(called,), daemon=True).start()
assert all(called.wait(60) for called in calls)
"""

# fork_a_child() returns True in the child; the parent waits for the child's answer and exit, each
# with a bound, and prints what the child did. The child tells its answer in child_ends().
FORK_A_CHILD = """
import os, select, signal, sys, time
child_pipe = []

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
        print("child hangs in its call")
    else:
        print(os.read(read_end, 100).decode().strip())
        exit_began = time.monotonic()
        if select.select([ended], [], [], 30)[0]:
            print("child exit", os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]),
                  "prompt" if time.monotonic() - exit_began < 4 else "slow")
        else:
            print("child hangs at exit")
    if not select.select([ended], [], [], 0)[0]:
        os.kill(child, signal.SIGKILL)
        os.waitpid(child, 0)
    os.close(read_end)
    os.close(ended)
    return False

def child_ends():
    answered = CALL
    os.write(child_pipe[0], b"answered %d\\n" % len(answered))
    sys.exit(0)
"""

# A fork from Python code that a module call runs: the call goes on in the child.
FORK_INSIDE_A_CALL = """
class ForksOnIteration(list):
    in_child = False

    def __iter__(self):
        ForksOnIteration.in_child = fork_a_child()
        return list.__iter__(self)

PyQuarnMOProvider.QueryVmMetadata(ForksOnIteration(PATHS), None)
in_child = ForksOnIteration.in_child
"""

# (set-up before the fork, rounds of forks, the fork)
PARENTS = {
    "after-a-call": ("", 1, "in_child = fork_a_child()"),
    "with-parent-threads-inside-calls": (PARENT_THREADS_IN_CALLS, 5, "in_child = fork_a_child()"),
    "inside-a-call": ("", 1, FORK_INSIDE_A_CALL),
}


@pytest.mark.parametrize("parent", sorted(PARENTS))
def test_a_forked_child_answers_a_call_and_exits_at_once(tmp_path, parent):
    set_up, rounds, fork = PARENTS[parent]
    round_body = (fork + "\nif in_child:\n    child_ends()").strip().splitlines()
    body = ("import PyQuarnMOProvider\nVM_ID = %r\nPATHS = [VM_ID]\n" % VM_ID + CALL + "\n" + set_up +
            FORK_A_CHILD.replace("CALL", CALL) + "for _ in range(%d):\n" % rounds +
            "".join("    " + line + "\n" for line in round_body))
    done = run_script(str(tmp_path), "quarnperfsvc.py", body, "<config/>", manual_clock=False, timeout=240)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["answered 1", "child exit 0 prompt"] * rounds, done.stderr

# The daemon forks again and again while its threads call every module with plausible and hostile
# arguments: no child hangs or crashes, each exits at once with status 0, and the parent's threads
# still serve afterwards.
from conftest import run_script
from test_forked_child import FORK_A_CHILD, MODULES

FORKS = 300

# Each parent thread goes round its calls; a call that raises an ordinary error counts as served.
PARENT_THREADS = """
import itertools
HOSTILE = [None, 7, -2 ** 70, "x\\0y", "\\ud800", "t" * 100000, [None], {"k": object()}, b"\\xff"]
MIXES = [
    [CALLS["PyQuarnMOProvider"], CALLS["PyQuarnMOProvider.GetConfig"]] +
    [lambda value=value: PyQuarnMOProvider.QueryVmMetadata([VM_ID, value], None) for value in HOSTILE],
    [CALLS["QuarnPerfQuery"]] + [lambda value=value: QuarnPerfQuery.ExecNormalQuery(value, "SELECT 1") for value in HOSTILE],
    [CALLS["libpybrimo"]] + [lambda value=value: libpybrimo.GetQuarnPolicyBlobById(value) for value in HOSTILE],
    [CALLS["pyQuarnHealth"]] + [lambda value=value: pyQuarnHealth.GetSmartStats([value]) for value in HOSTILE] +
    [lambda value=value: pyQuarnHealth.BrimoToQuarnExpressionString(value) for value in HOSTILE],
]
served = [0] * 8
progress = threading.Condition()
unexpected = []

def serve(number):
    for call in itertools.cycle(MIXES[number % len(MIXES)]):
        try:
            call()
        except (TypeError, ValueError, OverflowError, UnicodeError, RuntimeError, IndexError):
            pass
        except Exception as error:
            if type(error).__module__ != "pynarwen.faults":
                unexpected.append(repr(error))
        with progress:
            served[number] += 1
            progress.notify_all()

for number in range(len(served)):
    threading.Thread(target=serve, args=(number,), daemon=True).start()
"""

# Outcomes of the children, counted; a child is told apart only by how it left.
FORK_MANY = """
names = sorted(CALLS)
for number in range(FORKS):
    call = CALLS[names[number % len(names)]]
    how = ["sys.exit", "os._exit", "threads"][number % 3]
    if fork_a_child():
        report(outcome_of(call))
        leave(how)
print("children done")
with progress:
    before = list(served)
    moved_on = progress.wait_for(lambda: all(now > then for now, then in zip(served, before)), 60)
print("every thread still serves", moved_on)
print("unexpected errors", unexpected[:3])
""".replace("FORKS", str(FORKS))


# What the parent says of each child is counted.
COUNT_WHAT_IS_SAID = """
import collections
said = collections.Counter()

def say(*words):
    said[" ".join(str(word) for word in words)] += 1
"""


def test_three_hundred_forks_while_threads_call_every_module(tmp_path):
    body = MODULES + PARENT_THREADS + FORK_A_CHILD + COUNT_WHAT_IS_SAID + FORK_MANY + "print(sorted(said.items()))\n"
    done = run_script(str(tmp_path), "quarnperfsvc.py", body, "<config/>", manual_clock=False, timeout=600)
    assert done.returncode == 0, done.stderr
    printed = done.stdout.splitlines()
    assert printed[:3] == ["children done", "every thread still serves True", "unexpected errors []"], done.stderr
    assert printed[3:] == [str(sorted({"child exit 0 prompt": FORKS, "refused": FORKS}.items()))], done.stderr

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
        served[number] += 1

for number in range(len(served)):
    threading.Thread(target=serve, args=(number,), daemon=True).start()
"""

# Outcomes of the children, counted; a child is told apart only by how it left.
FORK_MANY = """
import collections, random
random.seed(5)
seen = collections.Counter()
names = sorted(CALLS)
for number in range(FORKS):
    call = CALLS[names[number % len(names)]]
    how = ["sys.exit", "os._exit", "threads"][number % 3]
    if fork_a_child():
        report(outcome_of(call))
        leave(how)
print("children done")
before = list(served)
deadline = time.monotonic() + 60
while time.monotonic() < deadline and not all(now > then for now, then in zip(served, before)):
    time.sleep(0.05)
print("every thread still serves", all(now > then for now, then in zip(served, before)))
print("unexpected errors", unexpected[:3])
""".replace("FORKS", str(FORKS))


def test_three_hundred_forks_while_threads_call_every_module(tmp_path):
    body = MODULES + PARENT_THREADS + FORK_A_CHILD.replace("print(", "seen_line(") + \
        "lines = collections.Counter()\ndef seen_line(*words):\n    lines[' '.join(str(w) for w in words)] += 1\n" + \
        FORK_MANY + "print(sorted(lines.items()))\n"
    done = run_script(str(tmp_path), "quarnperfsvc.py", "import collections, time\n" + body, "<config/>",
                      manual_clock=False, timeout=600)
    assert done.returncode == 0, done.stderr
    printed = done.stdout.splitlines()
    assert printed[:3] == ["children done", "every thread still serves True", "unexpected errors []"], done.stderr
    assert printed[3:] == [str(sorted({"child exit 0 prompt": FORKS, "refused": FORKS}.items()))], done.stderr

"""Every public function of every module, called with wrong types, None, texts that cannot be
encoded, texts with a NUL, a 10 MB text, integers out of range and wrong numbers of arguments:
each call returns or raises an ordinary Python exception; none raises SystemError, kills its
process or hangs. Functions are found at run time, so new ones are covered without a table row.
Every function also meets values whose own Python code empties what holds them, under
PYTHONMALLOC=debug, which fills freed memory so that a use of it crashes.
The calls that once crashed or raised SystemError are replayed one per fresh interpreter."""
import json
import os
import subprocess
import sys

import pytest

import hostile_cases

HERE = os.path.dirname(os.path.abspath(__file__))

# Module -> number of workers its functions are spread over.
MODULES = {
    "PyQuarnMOProvider": 3,
    "QuarnPerfQuery": 1,
    "libpybrimo": 1,
    "pyQuarnHealth": 1,
    "pynarwen": 1,
    "quarnhostsim": 2,
    "quarnsim": 1,
    "quarnmosk": 1,
}

ARGUMENT_ERRORS = ("builtins.TypeError", "builtins.ValueError", "builtins.OverflowError",
                   "builtins.UnicodeEncodeError", "builtins.UnicodeDecodeError", "builtins.UnicodeError")


def run_workers(jobs, environment=None):
    """[(key, exit code or None when it did not finish in 300 s, output, error output)] of one
    worker per (key, worker arguments), all running at once."""
    started = [(key, subprocess.Popen([sys.executable, os.path.join(HERE, "hostile_worker.py")] + arguments,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment))
               for key, arguments in jobs]
    finished = []
    for key, worker in started:
        try:
            out, err = worker.communicate(timeout=300)
            code = worker.returncode
        except subprocess.TimeoutExpired:
            worker.kill()
            out, err = worker.communicate()
            code = None
        finished.append((key, code, out, err))
    return finished


def collect_outcomes(flags=(), environment=None):
    """module -> [(function, case, outcome)], from workers that all run at once."""
    jobs = [(module, list(flags) + [module, str(shard), str(shards)])
            for module, shards in MODULES.items() for shard in range(shards)]
    found = {module: [] for module in MODULES}
    failures = []
    for module, code, out, err in run_workers(jobs, environment):
        if code is None:
            failures.append("%s worker did not finish in 300 s" % module)
            continue
        if code != 0:
            failures.append("%s worker exited %d: %s" % (module, code, err[-2000:]))
            continue
        for line in out.splitlines():
            row = json.loads(line)
            found[module].append((row["function"], row["case"], row["outcome"]))
    assert failures == []
    return found


@pytest.fixture(scope="module")
def outcomes():
    return collect_outcomes()


@pytest.fixture(scope="module")
def emptying_outcomes():
    """As outcomes, for the values that empty their holder, with the allocator's debug hooks."""
    return collect_outcomes(["--emptying"], dict(os.environ, PYTHONMALLOC="debug"))


def is_crash(outcome):
    return outcome is None or outcome.startswith(("signal", "exit", "hung", "raised SystemError", "raised base"))


def meets(outcome, expectation):
    if expectation == hostile_cases.RETURNS_NONE:
        return outcome == "returned NoneType"
    if isinstance(expectation, tuple):
        _, cls, text = expectation
        return outcome.startswith("raised %s: " % cls) and text in outcome
    assert expectation == hostile_cases.TAKES_IT
    return not (outcome.startswith(tuple("raised " + name for name in ARGUMENT_ERRORS)) or
                "TypeMismatch" in outcome)


@pytest.mark.parametrize("module", sorted(MODULES))
@pytest.mark.parametrize("found", ["outcomes", "emptying_outcomes"])
def test_no_call_crashes(request, found, module):
    rows = request.getfixturevalue(found)[module]
    assert rows, "no function of %s was called" % module
    crashes = ["%s %s: %s" % row for row in rows if is_crash(row[2])]
    assert crashes == []


@pytest.mark.parametrize("module", sorted(MODULES))
def test_known_calls_give_their_answer(outcomes, module):
    by_call = {(function, case): outcome for function, case, outcome in outcomes[module]}
    wrong = []
    for (owner, function), _ in hostile_cases.KNOWN_CALLS.items():
        if owner != module:
            continue
        for case, args, expectation in hostile_cases.known_calls(owner, function):
            if (function, case) not in by_call:
                continue  # a function this build does not have yet
            outcome = by_call[(function, case)]
            if not meets(outcome, expectation):
                wrong.append("%s%r %s, but %s" % (function, args, expectation, outcome))
    assert wrong == []


@pytest.fixture(scope="module")
def reproduced():
    """case -> (exit code, JSON row of the worker, error output), each case in its own
    interpreter with the allocator's debug hooks, all at once."""
    jobs = [(case, ["--reproduce", case]) for case, *_ in hostile_cases.REPRODUCERS]
    found = {}
    for case, code, out, err in run_workers(jobs, dict(os.environ, PYTHONMALLOC="debug")):
        rows = [json.loads(line) for line in out.splitlines()]
        found[case] = (code, rows[0] if rows else None, err[-2000:])
    return found


@pytest.mark.parametrize("case, error, text, answer",
                         [(row[0], row[2], row[3], row[5]) for row in hostile_cases.REPRODUCERS])
def test_a_call_that_once_crashed_raises_a_plain_error_and_the_process_goes_on(reproduced, case, error, text,
                                                                               answer):
    returncode, row, err = reproduced[case]
    assert (returncode, row is not None) == (0, True), err
    if error is None:
        assert row["outcome"] == "returned " + text
    else:
        assert row["outcome"].startswith("raised builtins.%s: " % error) and text in row["outcome"], row["outcome"]
    assert row["after"] == repr(answer)

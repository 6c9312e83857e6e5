"""Calls every public function of one module with hostile arguments, each function in a forked
child of this process, and prints one JSON line per call: the case and its outcome.

Usage: hostile_worker.py [--emptying] <module> [<shard> <shards>]
       hostile_worker.py --reproduce <case>

With --emptying it calls every function with the values of hostile_cases.emptying_values().

With --reproduce it runs one row of hostile_cases.REPRODUCERS in this process and prints one JSON
line: the case, the outcome of its call and the repr of what the good call after it answers.

Outcomes: "returned <type>", "raised <module.class>: <text>", "signal <n>", "exit <code>" or
"hung". The child reports each call before and after it runs, so a call that kills its child is
named, and the next child goes on with the call after it.
"""
import json
import os
import select
import signal
import sys
import types

HANG_SECONDS = 20

HOST = """
disk name=s0 ssd=1
disk name=h0
"""


def prepare_host():
    """The simulated host as the daemon's modules expect it, in a scratch folder that goes
    with this process; the pool on the virtual clock, so nothing runs behind the calls."""
    import quarnsim
    scratch = quarnsim.scratch_dir()
    for system_path, name in (("/var/log", "log"), ("/etc/corvane/quarn", "etc"),
                              ("/var/run/log/quarnperfquery", "perfquery")):
        folder = os.path.join(scratch, name)
        os.makedirs(folder, exist_ok=True)
        quarnsim.set_setting("halvek.path." + system_path, folder)
    quarnsim.set_setting("telmic.path", os.path.join(scratch, "telmic.db"))
    quarnsim.set_setting("ulkctl.configFile.path", os.path.join(scratch, "host-config"))
    try:
        import quarnhostsim
    except ImportError:
        return
    quarnhostsim.use_manual_clock()
    quarnhostsim.load_host(HOST)
    # As in the daemon: the provider module starts the bridge that the other modules use.
    import PyQuarnMOProvider  # noqa: F401


def public_functions(module):
    names = []
    for name in sorted(dir(module)):
        value = getattr(module, name)
        if name.startswith("_") or isinstance(value, (type, types.ModuleType)) or not callable(value):
            continue
        names.append(name)
    return names


def outcome_of(call):
    try:
        result = call()
    except SystemError as error:
        return "raised SystemError: %s" % error
    except Exception as error:
        cls = type(error)
        return "raised %s.%s: %s" % (cls.__module__, cls.__qualname__, str(error)[:200])
    except BaseException as error:
        return "raised base %s: %s" % (type(error).__qualname__, str(error)[:200])
    return "returned %s" % type(result).__name__


def run_calls(function, calls, first, report):
    """In the forked child: runs calls[first:], reporting each; never returns."""
    for index in range(first, len(calls)):
        os.write(report, ("start %d\n" % index).encode())
        arguments = calls[index][1]
        outcome = outcome_of(lambda: function(*(arguments() if callable(arguments) else arguments)))
        os.write(report, ("done %d %s\n" % (index, outcome.replace("\n", " "))).encode())
    os._exit(0)


def read_lines(fd, buffer):
    chunk = os.read(fd, 65536)
    if not chunk:
        return None
    buffer.extend(chunk)
    lines = []
    while b"\n" in buffer:
        line, _, rest = bytes(buffer).partition(b"\n")
        buffer[:] = rest
        lines.append(line.decode(errors="replace"))
    return lines


def run_function(name, function, calls):
    """Outcome per call, each call run in a forked child."""
    outcomes = [None] * len(calls)
    first = 0
    while first < len(calls):
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read_end)
            try:
                run_calls(function, calls, first, write_end)
            finally:
                os._exit(70)
        os.close(write_end)
        started = None
        buffer = bytearray()
        hung = False
        while True:
            ready, _, _ = select.select([read_end], [], [], HANG_SECONDS)
            if not ready:
                hung = True
                os.kill(pid, signal.SIGKILL)
                break
            lines = read_lines(read_end, buffer)
            if lines is None:
                break
            for line in lines:
                word, _, rest = line.partition(" ")
                if word == "start":
                    started = int(rest)
                else:
                    index, _, outcome = rest.partition(" ")
                    outcomes[int(index)] = outcome
                    started = None
        os.close(read_end)
        _, status = os.waitpid(pid, 0)
        if started is None:
            if hung or all(o is not None for o in outcomes[first:]):
                break
            started = next(i for i in range(first, len(calls)) if outcomes[i] is None)
        if hung:
            outcomes[started] = "hung"
        elif os.WIFSIGNALED(status):
            outcomes[started] = "signal %d" % os.WTERMSIG(status)
        else:
            outcomes[started] = "exit %d" % os.WEXITSTATUS(status)
        first = started + 1
    return outcomes


def reproduce(hostile_cases, case):
    call, good = next((row[1], row[4]) for row in hostile_cases.REPRODUCERS if row[0] == case)
    outcome = outcome_of(call)
    try:
        after = repr(good())
    except BaseException as error:
        after = "raised %s: %s" % (type(error).__qualname__, str(error)[:200])
    print(json.dumps({"case": case, "outcome": outcome, "after": after}))
    sys.stdout.flush()


def main():
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import hostile_cases
    prepare_host()
    if sys.argv[1] == "--reproduce":
        reproduce(hostile_cases, sys.argv[2])
        return
    emptying = sys.argv[1] == "--emptying"
    words = sys.argv[2:] if emptying else sys.argv[1:]
    module_name = words[0]
    shard, shards = (int(words[1]), int(words[2])) if len(words) > 2 else (0, 1)
    module = __import__(module_name)
    for position, name in enumerate(public_functions(module)):
        if position % shards != shard:
            continue
        calls = hostile_cases.emptying_calls() if emptying else hostile_cases.calls_for(module_name, name)
        outcomes = run_function(name, getattr(module, name), calls)
        for (case, _), outcome in zip(calls, outcomes):
            print(json.dumps({"function": name, "case": case, "outcome": outcome}))
    sys.stdout.flush()


if __name__ == "__main__":
    main()

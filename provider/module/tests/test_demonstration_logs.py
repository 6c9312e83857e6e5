# A demonstration step's host goes with the step; the module log it names is the one kept in the
# run's log folder. Without a run's folder a step names no log.
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.normpath(os.path.join(HERE, "..", "..", "..", "examples"))
PREFIX = "Log of the module: "
SCRATCH = "Scratch folder: "
STEP = "demo-kept-log"

# What a step does with its host: prepare it, import the module (which opens its log), name the log.
SHORT_STEP = """
import sys
sys.path.insert(0, %r)
import demohost
scratch = demohost.prepare_host(%r)
import quarnhostsim
quarnhostsim.use_manual_clock()
import PyQuarnMOProvider  # noqa: F401
demohost.show_module_log()
print(%r + scratch)
""" % (EXAMPLES, STEP, SCRATCH)


def run_step(kept_logs):
    """Runs the step in its own process; returns the logs it named and its scratch folder."""
    env = dict(os.environ)
    env.pop("QUARN_DEMO_LOGS", None)
    if kept_logs is not None:
        env["QUARN_DEMO_LOGS"] = kept_logs
    done = subprocess.run([sys.executable, "-c", SHORT_STEP], capture_output=True, text=True, timeout=120, env=env)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    [scratch] = [line[len(SCRATCH):] for line in lines if line.startswith(SCRATCH)]
    assert not os.path.exists(scratch), "the step's host outlived the step"
    return [line[len(PREFIX):] for line in lines if line.startswith(PREFIX)]


def test_the_named_log_is_in_the_runs_folder_and_outlives_the_steps_host(tmp_path):
    [path] = run_step(str(tmp_path))
    with open(path) as log:
        assert log.read()
    assert os.path.dirname(path) == os.path.join(str(tmp_path), STEP)


def test_without_a_runs_folder_no_log_is_named():
    assert run_step(None) == []

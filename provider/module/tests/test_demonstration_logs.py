# The demonstration steps that name the module's log name one that is still there when the step
# has ended: the run's log folder. Without one, a step names no log.
import os
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
STEPS = os.path.join(HERE, "..", "..", "..", "examples", "steps")
PREFIX = "Log of the module: "


def run_step(step, kept_logs):
    env = dict(os.environ)
    env.pop("QUARN_DEMO_LOGS", None)
    if kept_logs is not None:
        env["QUARN_DEMO_LOGS"] = kept_logs
    done = subprocess.run([sys.executable, os.path.join(STEPS, step)], capture_output=True, text=True, timeout=120,
                          env=env)
    assert done.returncode == 0, done.stderr
    return [line[len(PREFIX):] for line in done.stdout.splitlines() if line.startswith(PREFIX)]


@pytest.mark.parametrize("step", ["20-claim-disks.py", "21-tags-and-wipe.py", "27-recommission.py",
                                  "28-maintenance-mode.py", "29-configuration-update.py"])
def test_a_named_log_outlives_its_step(tmp_path, step):
    [path] = run_step(step, str(tmp_path))
    assert os.path.dirname(os.path.dirname(path)) == str(tmp_path)
    with open(path) as log:
        assert log.read()
    assert run_step(step, None) == []

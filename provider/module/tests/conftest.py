# The module is used as the storage product's daemon uses it: imported once per process on a
# simulated host whose paths point at a scratch folder and whose pool runs on the virtual clock.
import os
import subprocess
import sys
import tempfile

import pytest

import quarnsim

HERE = os.path.dirname(os.path.abspath(__file__))

# Inside the simulated host's own scratch folder, which goes when the process ends (after the
# module's exit cleanup has written its last log lines).
SCRATCH = tempfile.mkdtemp(prefix="pyquarnmoprovider-", dir=quarnsim.scratch_dir())
LOG_DIR = os.path.join(SCRATCH, "log")
ETC_DIR = os.path.join(SCRATCH, "etc")
os.makedirs(LOG_DIR, exist_ok=True)
os.makedirs(ETC_DIR, exist_ok=True)

HOST = """
disk name=s0 ssd=1
disk name=s1 ssd=1
disk name=h0
disk name=h1
disk name=h2
"""


def point_host_paths(log_dir, etc_dir):
    quarnsim.set_setting("halvek.path./var/log", log_dir)
    quarnsim.set_setting("halvek.path./etc/corvane/quarn", etc_dir)


point_host_paths(LOG_DIR, ETC_DIR)

import quarnhostsim  # noqa: E402

quarnhostsim.use_manual_clock()

import PyQuarnMOProvider  # noqa: E402,F401
import pynarwen  # noqa: E402
import quarnmosk  # noqa: E402
from manual_pool import run_all  # noqa: E402


def settle(limit_seconds=600):
    """Runs what is queued, then moves the virtual clock on until no timer is left (the task
    monitor keeps one while it watches a task)."""
    run_all()
    for _ in range(limit_seconds):
        if not quarnhostsim.pending_count():
            return
        quarnhostsim.advance_clock(1000000)
        run_all()
    raise AssertionError("work is still pending after %d virtual seconds" % limit_seconds)


@pytest.fixture
def host():
    # Directory callbacks run on the directory's own thread: what an earlier test caused there
    # must have reached the pool and run before this test starts counting.
    quarnhostsim.wait_for_deliveries()
    settle()
    quarnmosk.reset()
    quarnsim.clear_events()
    quarnhostsim.load_host(HOST)
    quarnhostsim.escaped_exceptions()
    yield
    quarnhostsim.wait_for_deliveries()
    settle()
    assert quarnhostsim.escaped_exceptions() == []
    quarnmosk.reset()


# Script lines that make the host the first node of three in a cluster with the storage system
# on and an empty directory; it imports PyQuarnMOProvider, pynarwen and quarnmosk.
THREE_NODE_CLUSTER = """
quarnsim.set_setting('ulkctl.quarnEnabled', '1')
import PyQuarnMOProvider, pynarwen, quarnmosk
quarnhostsim.load_host('cluster enabled=1 uuid=52c10000-0000-0000-0000-000000000001 node=n1 '
                       'members=n1:h1,n2:h2,n3:h3\\n')
quarnhostsim.clear_directory()
"""


def run_script(folder, name, body, config_xml=None, manual_clock=True, timeout=120, before_host_sim=""):
    """Runs `body` as a script file named `name` in a fresh interpreter; returns the process.
    The script finds the host's paths set, the pool in its manual mode (unless `manual_clock` is
    false: real threads; None: as the application that `before_host_sim` made chose) and
    run_all / advance. `before_host_sim` runs once the paths are set, before quarnhostsim is
    imported."""
    os.makedirs(os.path.join(folder, "log"), exist_ok=True)
    os.makedirs(os.path.join(folder, "etc"), exist_ok=True)
    if config_xml is not None:
        with open(os.path.join(folder, "etc", "quarnmgmt-config.xml"), "w") as out:
            out.write(config_xml)
    prologue = (
        "import quarnsim\n"
        "quarnsim.set_setting('halvek.path./var/log', %r)\n"
        "quarnsim.set_setting('halvek.path./etc/corvane/quarn', %r)\n"
        "%s"
        "import quarnhostsim\n"
        "%s"
        "import sys\n"
        "sys.path.insert(0, %r)\n"
        "from manual_pool import advance, run_all  # noqa: E402,F401\n"
        % (os.path.join(folder, "log"), os.path.join(folder, "etc"), before_host_sim,
           "" if manual_clock is None else "quarnhostsim.use_manual_clock(%r)\n" % manual_clock, HERE))
    script = os.path.join(folder, name)
    with open(script, "w") as out:
        out.write(prologue + body)
    return subprocess.run([sys.executable, script], capture_output=True, text=True, timeout=timeout)


def read_log(folder):
    with open(os.path.join(folder, "log", "quarnmgmt-tools.log")) as log:
        return log.read()

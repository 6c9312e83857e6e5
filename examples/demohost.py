"""Helpers the demonstration steps share: a scratch host whose log and configuration folders
are the step's own, and waiting on the real clock for what the pool does."""
import os
import shutil
import time

import quarnsim


# The folder the demonstration's runner keeps the module logs of a whole run in (it removes the
# folder at the start of the next run). The scratch folder goes when the step ends.
KEPT_LOGS = "QUARN_DEMO_LOGS"


def prepare_host(name):
    """Forgets every setting and points the host's paths at a fresh scratch folder; returns it.
    The module's log goes to the run's log folder when there is one."""
    quarnsim.clear_settings()
    scratch = os.path.join(quarnsim.scratch_dir(), name)
    shutil.rmtree(scratch, ignore_errors=True)
    log = os.path.join(scratch, "log")
    if os.environ.get(KEPT_LOGS):
        log = os.path.join(os.environ[KEPT_LOGS], name)
        shutil.rmtree(log, ignore_errors=True)
    os.makedirs(log)
    os.makedirs(os.path.join(scratch, "etc"))
    quarnsim.set_setting("halvek.path./var/log", log)
    quarnsim.set_setting("halvek.path./etc/corvane/quarn", os.path.join(scratch, "etc"))
    return scratch


def show_module_log():
    """Names the module's log, when it outlives the step."""
    if os.environ.get(KEPT_LOGS):
        print("Log of the module: %s" % os.path.join(quarnsim.get_setting("halvek.path./var/log"),
                                                     "quarnmgmt-tools.log"))


def wait_for(condition, what, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.02)
    raise SystemExit("gave up waiting for %s" % what)


def wait_for_task(quarnmosk, task_id, seconds=30):
    """The host-daemon task's record once it has ended (success or error)."""
    wait_for(lambda: quarnmosk.get_task(task_id)["state"] in (2, 3), "the task %s" % task_id, seconds)
    return quarnmosk.get_task(task_id)

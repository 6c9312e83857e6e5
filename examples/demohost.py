"""Helpers the demonstration steps share: a scratch host whose log and configuration folders
are the step's own, and waiting on the real clock for what the pool does."""
import os
import shutil
import time

import quarnsim


def prepare_host(name):
    """Forgets every setting and points the host's paths at a fresh scratch folder; returns it."""
    quarnsim.clear_settings()
    scratch = os.path.join(quarnsim.scratch_dir(), name)
    shutil.rmtree(scratch, ignore_errors=True)
    for folder in ("log", "etc"):
        os.makedirs(os.path.join(scratch, folder))
    quarnsim.set_setting("halvek.path./var/log", os.path.join(scratch, "log"))
    quarnsim.set_setting("halvek.path./etc/corvane/quarn", os.path.join(scratch, "etc"))
    return scratch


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

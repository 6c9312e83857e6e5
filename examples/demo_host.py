"""Set-up shared by the demonstration steps that run the provider module in their own process:
a fresh scratch folder for the simulated host's fixed paths, and the wait for a host-daemon task."""
import os
import shutil
import time

import quarnsim


def prepare_scratch_host(name):
    """Clears the simulated host's settings and points its log and configuration folders at a
    new scratch folder of this name; returns the folder."""
    quarnsim.clear_settings()
    scratch = os.path.join(quarnsim.scratch_dir(), name)
    shutil.rmtree(scratch, ignore_errors=True)
    for folder in ("log", "etc"):
        os.makedirs(os.path.join(scratch, folder))
    quarnsim.set_setting("halvek.path./var/log", os.path.join(scratch, "log"))
    quarnsim.set_setting("halvek.path./etc/corvane/quarn", os.path.join(scratch, "etc"))
    return scratch


def wait_for_task(quarnmosk, task_id, seconds=30):
    """The task's record once it has ended (success or error); the demonstration runs on real
    threads, so this polls."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        task = quarnmosk.get_task(task_id)
        if task["state"] in (2, 3):
            return task
        time.sleep(0.02)
    raise SystemExit("the task %s did not finish" % task_id)

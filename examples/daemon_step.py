"""Runs a demonstration step's script as the storage product's daemon runs PyQuarnMOProvider:
as a main file named quarnperfsvc.py, in a fresh interpreter, with its scratch folder (holding
log/ and etc/) as its argument."""
import os
import shutil
import subprocess
import sys

import quarnsim


def run_daemon_step(title, scratch_name, script_text):
    try:
        import PyQuarnMOProvider  # noqa: F401  (built?)
    except ImportError as missing:
        print("== %s: skipped (%s) ==" % (title, missing))
        return
    print("== %s ==" % title)
    scratch = os.path.join(quarnsim.scratch_dir(), scratch_name)
    shutil.rmtree(scratch, ignore_errors=True)
    for folder in ("log", "etc"):
        os.makedirs(os.path.join(scratch, folder))
    script = os.path.join(scratch, "quarnperfsvc.py")
    with open(script, "w") as out:
        out.write(script_text)
    sys.stdout.flush()
    done = subprocess.run([sys.executable, script, scratch], timeout=120)
    if done.returncode != 0:
        raise SystemExit("the daemon-mode run failed")

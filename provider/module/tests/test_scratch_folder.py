# The scratch folder the tests' host uses goes away with the process that made it.
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

SESSION = """
import os, sys
sys.path.insert(0, %r)
import conftest
assert os.path.isdir(conftest.LOG_DIR)
print(conftest.SCRATCH)
""" % HERE


def test_the_scratch_folder_is_removed_when_the_process_ends():
    done = subprocess.run([sys.executable, "-c", SESSION], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    scratch = done.stdout.strip().splitlines()[-1]
    assert os.path.basename(scratch).startswith("pyquarnmoprovider-")
    assert not os.path.exists(scratch)

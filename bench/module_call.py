"""One synchronous PyQuarnMOProvider call against a bare C-API function in the same process.

QueryDisksForQuarn(["h0"]) goes through the dispatcher, the wrapper frame (conversion, lock
release, accounting, blocking bracket), the provider's disk query and the conversion of its
result; a refused call (wrong object-model type) shows the frame without the provider; the bare
function only parses its argument. The differences are the module's extra microseconds. The
module logs at level 4, as a host runs it."""
import atexit
import os
import shutil
import sys
import tempfile
import timeit

import quarnsim

scratch = tempfile.mkdtemp(prefix="bench-module-")
atexit.register(shutil.rmtree, scratch, True)
with open(os.path.join(scratch, "quarnmgmt-config.xml"), "w") as config:
    config.write("<config><log><level>4</level></log></config>")
quarnsim.set_setting("halvek.path./var/log", scratch)
quarnsim.set_setting("halvek.path./etc/corvane/quarn", scratch)

try:
    import PyQuarnMOProvider
    import pynarwen
    import quarnbenchbare
    import quarnhostsim
    import quarnmosk
except ImportError as missing:
    print("module call benchmark: skipped (%s)" % missing)
    sys.exit(0)

quarnmosk.reset()
quarnhostsim.load_host("disk name=s0 ssd=1\ndisk name=h0\ndisk name=h1\n")
NAMES = ["h0"]
WRONG = [1]


def refused():
    try:
        PyQuarnMOProvider.QueryDisksForQuarn(WRONG)
    except pynarwen.MethodFault:
        pass


def per_call_us(function, number):
    best = min(timeit.repeat(function, number=number, repeat=5))
    return best / number * 1e6


bare = per_call_us(lambda: quarnbenchbare.bare(NAMES), 200000)
query = per_call_us(lambda: PyQuarnMOProvider.QueryDisksForQuarn(NAMES), 2000)
refusal = per_call_us(refused, 20000)
print("bare C-API function:              %8.2f us per call" % bare)
print("QueryDisksForQuarn(['h0']):       %8.2f us per call (+%.2f us, x%.0f)" % (query, query - bare, query / bare))
print("refused call (wrong argument):    %8.2f us per call (+%.2f us, x%.1f of the served call)"
      % (refusal, refusal - bare, refusal / query))
os.sys.stdout.flush()

"""Object services: run PyQuarnMOProvider as the storage product's daemon does (its main file
is quarnperfsvc.py), ask which policy profile some objects are bound to, read one profile's
objects page by page, watch two objects' status as a remote client would, remove one object's
status entry, and show the change the host daemon was told and the Python callback's call."""
import os
import shutil
import subprocess
import sys

import quarnsim

DAEMON = r'''
import sys
import time

import quarnsim
scratch = sys.argv[1]
quarnsim.set_setting("halvek.path./var/log", scratch + "/log")
quarnsim.set_setting("halvek.path./etc/corvane/quarn", scratch + "/etc")
import quarnhostsim, quarnmosk, pynarwen
import PyQuarnMOProvider as provider

SELF = "00000002-0000-0000-0000-000000000000"
OWNER = "0a000000-0000-4000-8000-000000000001"
CLUSTER = "c1000000-0000-4000-8000-000000000001"
CONTAINER = "01234567-89ab-cdef-fedc-ba9876543210"
CID = "0123456789abcdef-fedcba9876543210"


def obj(n):
    return "0b1ec700-0000-4000-8000-%012x" % n


def policy(profile, generation):
    return quarnhostsim.attribute_list([("brimoProfileId", 22, profile),
                                        ("brimoProfileGenerationNumber", 24, generation)],
                                       "QuarnConfigurationPolicy")


def state(value):
    return quarnhostsim.attribute_list([("state", 1, value)], "QuarnConfigurationPolicyState")


def wait_for(what, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = what()
        if found:
            return found
        time.sleep(0.05)
    raise SystemExit("gave up waiting")


def published(path):
    return [c["args"][1] for c in quarnmosk.calls("updateQuarnProperty") if c["args"][0] == path]


def native(method, args):
    handled, result = pynarwen.invoke_native("ostra.host.QuarnSystemEx", "quarnSystemEx", method, args)
    return result


wait_for(lambda: published("vm.objectMonitor.init"))
print("In daemon mode the object-state monitor told the host daemon 'vm.objectMonitor.init'.")

provider.GetAssociatedBrimoProfile([obj(1)])  # the first query fills the cache and subscribes
for n in range(1, 6):
    quarnhostsim.put_cluster_entry(None, 21, obj(n), SELF, policy("gold", 1 if n < 5 else 2))
quarnhostsim.put_cluster_entry(None, 21, obj(6), SELF, policy("silver", 3))
wait_for(lambda: provider.GetAssociatedBrimoProfile([obj(6)])[0].brimoProfileId == "silver")
print("This node owns six objects: five bound to profile 'gold', one to 'silver'.")
print("GetAssociatedBrimoProfile([object 6, object 1, an unknown object]):")
for info in provider.GetAssociatedBrimoProfile([obj(6), obj(1), obj(9)]):
    print("  %s  profile %-8r generation %d" % (info.quarnObjectUuid, info.brimoProfileId,
                                               info.brimoProfileGenerationNum))
print("GetAssociatedObjects('gold', None, start, 2), page by page, 'offset' as the next start:")
start = None
while True:
    page = provider.GetAssociatedObjects("gold", None, start, 2)
    groups = "; ".join("generation %d: %s" % (g.brimoProfileGenerationNum,
                                               ", ".join(o[-2:] for o in (g.quarnObjects or [])) or "none")
                       for g in page.data)
    print("  start %-4s -> %s (objects by last digits), offset %d" % (start, groups, page.offset))
    if page.offset == -1:
        break
    start = page.offset

calls = []
provider.SetObjStatusCallback(lambda: calls.append("called"))
quarnhostsim.set_container_cluster(CONTAINER, CLUSTER)
quarnhostsim.put_cluster_entry(CLUSTER, 23, obj(1), OWNER, state(0x87))
quarnhostsim.put_cluster_entry(CLUSTER, 23, obj(2), OWNER, state(0x87))
print("A remote client watches objects 1 and 2 of datastore container %s:" % CID)
native("VmMonitorWatchObjects", [[obj(1), obj(2)], CID])
print("  the monitor follows %d status entries" % len([s for s in quarnhostsim.subscriptions() if s["type"] == 23]))
quarnhostsim.remove_cluster_entry(CLUSTER, 23, obj(2), OWNER)
print("Object 2's status entry is removed; within 5 seconds the batch goes out:")
[batch] = wait_for(lambda: published("vm.objectMonitor.objStatusChanged"))
for item in batch:
    flags = dict(zip(["compliant", "accessible", "deleted", "apd", "pdl"], item.value))
    print("  %s  %s" % (item.key, ", ".join(name for name, on in flags.items() if on) or "no flag"))
wait_for(lambda: calls)
print("The Python callback was called %d time(s) after the publish." % len(calls))
native("VmMonitorUnwatchObjects", [[obj(1), obj(2)], CID])
print("A watch naming a malformed container is refused:")
try:
    native("VmMonitorWatchObjects", [[obj(1)], "not-a-container"])
except pynarwen.MethodFault as fault:
    print("  %s, invalid property %r" % (type(fault).__name__, fault.invalidProperty))
sys.stdout.flush()
'''


def main():
    try:
        import PyQuarnMOProvider  # noqa: F401  (built?)
    except ImportError as missing:
        print("== Object services: skipped (%s) ==" % missing)
        return
    print("== Object services: policy profiles and the object-state monitor ==")
    scratch = os.path.join(quarnsim.scratch_dir(), "demo-object-services")
    shutil.rmtree(scratch, ignore_errors=True)
    for folder in ("log", "etc"):
        os.makedirs(os.path.join(scratch, folder))
    script = os.path.join(scratch, "quarnperfsvc.py")
    with open(script, "w") as out:
        out.write(DAEMON)
    sys.stdout.flush()
    done = subprocess.run([sys.executable, script, scratch], timeout=120)
    if done.returncode != 0:
        raise SystemExit("the daemon-mode run failed")


if __name__ == "__main__":
    main()

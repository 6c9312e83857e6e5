"""Claiming disks: as the storage product's daemon does, import PyQuarnMOProvider on a
simulated host with five disks, claim three of them into a disk group through AddDisks with a
host-daemon task, follow the task to its end, show the disks' state after it, remove one disk
again with its data evacuated through RemoveDisk, and show how a claim the kernel-control
plug-in refuses and calls with a wrong argument end."""
import os
import sys
import textwrap
import time

import quarnsim

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import demohost  # noqa: E402

HOST = """
disk name=flash0 ssd=1
disk name=flash1 ssd=1
disk name=hdd0
disk name=hdd1
disk name=hdd2
"""
TASK_STATES = {0: "queued", 1: "running", 2: "success", 3: "error"}


def prepare_host():
    return demohost.prepare_host("demo-claim-disks")


def show_disks(provider, title):
    print(title)
    for result in provider.QueryDisksForQuarn(None):
        print("  %-7s %-9s %s" % (result.disk.canonicalName, result.state, result.quarnUuid or "-"))


def follow_task(quarnmosk, task_id):
    seen = None
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        task = quarnmosk.get_task(task_id)
        finished = task["state"] in (2, 3)
        # A finished task shows its outcome; the progress figure belongs to the running one.
        now = (TASK_STATES.get(task["state"], task["state"]), None if finished else task["progress"])
        if now != seen:
            if finished:
                print("  task %s: %s" % (task_id, now[0]))
            else:
                print("  task %s: %s, progress %s" % (task_id, now[0], "-" if now[1] is None else "%d%%" % now[1]))
            seen = now
        if task["state"] in (2, 3):
            return task
        time.sleep(0.02)
    raise SystemExit("the task did not finish")


def show_refusal(fault):
    # The fault's text starts with the native exception's type name; the reader wants the rest.
    text = str(fault)
    print("  %s: %s" % (type(fault).__name__, text.split(": ", 1)[-1]))


def evacuation_spec(pynarwen):
    mode = pynarwen.DataObject("ostra.quarn.host.DecommissionMode", objectAction="evacuateAllData")
    return pynarwen.DataObject("ostra.host.MaintenanceSpec", quarnMode=mode)


def remove_one_disk(provider, quarnhostsim, quarnmosk, pynarwen):
    print("Removing hdd1 from its disk group, its data evacuated first:")
    pynarwen.set_request_context({"operationID": "demo-remove-1"})
    quarnmosk.add_task("task-remove-1")
    print("  RemoveDisk(['hdd1'], spec with object action 'evacuateAllData', 600, 'task-remove-1') returns %r"
          % provider.RemoveDisk(quarnhostsim.host_disks(["hdd1"]), evacuation_spec(pynarwen), 600, "task-remove-1"))
    task = follow_task(quarnmosk, "task-remove-1")
    for result in task["result"] or []:
        print("  removed %s: now %s%s" % (result.disk.canonicalName, result.state,
                                          "" if result.error is None else ", error %s" % result.error))
    for call in quarnhostsim.plugin_calls("RemoveDiskWithProgress"):
        print("  the plug-in was asked: %s" % " ".join(call.split()[:3]))
    for group in quarnhostsim.disk_groups():
        print("  disk group left: cache %s, capacity %s" % (group["cache"], ", ".join(group["capacity"])))
    show_disks(provider, "Disks after the removal:")
    print("A removal whose spec is a disk instead of a maintenance spec is refused before anything runs:")
    try:
        provider.RemoveDisk(quarnhostsim.host_disks(["hdd0"]), quarnhostsim.host_disks(["hdd0"])[0], 600,
                            "task-remove-2")
    except pynarwen.MethodFault as fault:
        show_refusal(fault)


def main():
    prepare_host()
    try:
        import quarnhostsim
        import quarnmosk
        import pynarwen
        import PyQuarnMOProvider as provider
    except ImportError as missing:
        print("== Claiming disks: skipped (%s) ==" % missing)
        return
    print("== Claiming disks into a disk group ==")
    quarnmosk.reset()
    quarnhostsim.load_host(HOST)
    names = [name for name in vars(provider) if not name.startswith("__")]
    print("PyQuarnMOProvider imported; its %d functions:" % len(names))
    print(textwrap.fill(", ".join(names), width=96, initial_indent="  ", subsequent_indent="  "))
    show_disks(provider, "Disks before:")

    pynarwen.set_request_context({"operationID": "demo-claim-1"})
    quarnmosk.add_task("task-claim-1")
    chosen = ["flash0", "hdd0", "hdd1"]
    print("AddDisks(%s, 'task-claim-1') returns %r at once; the work runs on the pool."
          % (chosen, provider.AddDisks(quarnhostsim.host_disks(chosen), "task-claim-1")))
    task = follow_task(quarnmosk, "task-claim-1")
    for mapping in task["result"] or []:
        print("  disk group: cache %s, capacity %s" %
              (mapping.mapping.ssd.canonicalName, ", ".join(d.canonicalName for d in mapping.mapping.nonSsd)))
    refreshes = [call for call in quarnmosk.calls("refreshQuarnDatastore")]
    print("  the host daemon was asked %d time(s) to refresh the Quarn datastore" % len(refreshes))
    show_disks(provider, "Disks after:")

    remove_one_disk(provider, quarnhostsim, quarnmosk, pynarwen)

    print("The kernel-control plug-in refuses the next group; the task ends with the fault:")
    quarnmosk.add_task("task-claim-2")
    quarnhostsim.fail_plugin_call("AddDiskMapping", message="disk group creation failed", disk="hdd2")
    provider.AddDisks(quarnhostsim.host_disks(["flash1", "hdd2"]), "task-claim-2")
    task = follow_task(quarnmosk, "task-claim-2")
    fault = task["fault"]
    print("  fault on the task: %s, reason %r" % (getattr(fault, "_wireName", type(fault).__name__),
                                                  getattr(fault, "reason", None)))
    show_disks(provider, "Disks after the refused claim:")

    print("A call with a wrong argument is refused:")
    try:
        provider.AddDisks(["hdd2"], "task-claim-2")
    except pynarwen.MethodFault as fault:
        show_refusal(fault)
    demohost.show_module_log()
    sys.stdout.flush()


if __name__ == "__main__":
    main()

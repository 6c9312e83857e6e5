"""Capacity-flash tags and the secure wipe: as the storage product's daemon does, import
PyQuarnMOProvider on a simulated host, tag a flash disk for capacity use and untag it, then
wipe two hard disks with the devices' sanitize command under a host-daemon task, follow the
task through the 30-second polls (on the simulated host's clock) to its outcome, and ask the
wipe status of the disks afterwards."""
import os
import sys

import quarnsim

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import demohost  # noqa: E402

HOST = """
disk name=flash0 ssd=1
disk name=hdd0
disk name=hdd1
disk name=hdd2 state=0
"""
TASK_STATES = {0: "queued", 1: "running", 2: "success", 3: "error"}
POLL = 30 * 1000000


def prepare_host():
    return demohost.prepare_host("demo-tags-and-wipe")


def run_all(quarnhostsim):
    while quarnhostsim.pending_count() and quarnhostsim.run_pending():
        pass


def show_tags(quarnhostsim):
    tags = ["%s%s" % (d["name"], " (capacity flash)" if d["capacityFlash"] else "") for d in quarnhostsim.plugin_disks()]
    print("  disks: %s" % ", ".join(tags))


def show_status(provider, names):
    for s in provider.QueryWipeDiskStatus(names):
        reason = s.ineligibleReason.key if s.ineligibleReason is not None else "-"
        print("  %-5s eligible %-5s state %-7s reason %s" % (s.disk, s.eligible, s.wipeState or "-", reason))


def main():
    prepare_host()
    try:
        import quarnhostsim
        quarnhostsim.use_manual_clock()
        import quarnmosk
        import pynarwen
        import PyQuarnMOProvider as provider
    except ImportError as missing:
        print("== Capacity-flash tags and secure wipe: skipped (%s) ==" % missing)
        return
    print("== Capacity-flash tags and secure wipe ==")
    quarnmosk.reset()
    quarnhostsim.load_host(HOST)
    print("AddCapacityFlashTagForDisk('flash0') returns %r" % provider.AddCapacityFlashTagForDisk("flash0"))
    show_tags(quarnhostsim)
    print("UpdateCapacityFlashInfo(['flash0'], 0) returns %r" % provider.UpdateCapacityFlashInfo(["flash0"], 0))
    show_tags(quarnhostsim)
    print("Removing the tag again from an untagged disk succeeds: %r"
          % provider.RemoveCapacityFlashTagForDisk("flash0"))

    print("Wiping hdd0 and hdd1 under task 'task-wipe-1':")
    quarnhostsim.script_sanitize_progress("hdd0", [(3, 0, 0), (2, 40, 60), (2, 80, 20), (5, 100, 0)])
    quarnhostsim.script_sanitize_progress("hdd1", [(3, 0, 0), (2, 60, 40), (5, 100, 0)])
    quarnmosk.add_task("task-wipe-1")
    print("  WipeDisk(['hdd0', 'hdd1'], 'task-wipe-1') returns %r; the sanitizes run on the devices"
          % provider.WipeDisk(["hdd0", "hdd1"], "task-wipe-1"))
    for poll in range(1, 6):
        quarnhostsim.advance_clock(POLL)
        run_all(quarnhostsim)
        task = quarnmosk.get_task("task-wipe-1")
        print("  after poll %d: task %s, progress %s%%" % (poll, TASK_STATES[task["state"]], task["progress"]))
        if task["state"] in (2, 3):
            print("  result: %s" % ", ".join(task["result"] or []))
            break
    print("Wipe status afterwards (hdd2 is in use by the storage system):")
    show_status(provider, ["hdd0", "hdd1", "hdd2"])

    print("A wipe of a disk in use is refused before any sanitize starts:")
    quarnmosk.add_task("task-wipe-2")
    try:
        provider.WipeDisk(["hdd2"], "task-wipe-2")
    except pynarwen.MethodFault as fault:
        print("  %s: %s" % (type(fault).__name__, ", ".join(m.key for m in fault.faultMessage)))
    # The host daemon takes the task's error report on the pool.
    run_all(quarnhostsim)
    print("  task-wipe-2: %s" % TASK_STATES[quarnmosk.get_task("task-wipe-2")["state"]])
    demohost.show_module_log()
    sys.stdout.flush()


if __name__ == "__main__":
    main()

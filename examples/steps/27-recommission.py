"""Recommissioning the host: the cluster's directory shows this host decommissioned (its own
node decommission entry in state 6, evacuating all data) and the kernel-control plug-in keeps
the same in kivo.conf. RecommissionNode with a host-daemon task brings the host back: the task
ends, the entry is reset and the persisted copy cleared. A second call is refused through its
task, naming the state it expected and the one it found."""
import os
import sys

import quarnsim

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import demohost  # noqa: E402

TASK_STATES = {0: "queued", 1: "running", 2: "success", 3: "error"}
ENTRY_STATES = {0: "idle", 1: "requested", 5: "failed", 6: "decommissioned", 9: "cancel requested", 10: "cleanup"}


def prepare_host():
    scratch = demohost.prepare_host("demo-recommission")
    quarnsim.set_setting("ulkctl.kivoConf.path", os.path.join(scratch, "kivo.conf"))
    # The host is a member of an enabled cluster.
    quarnsim.set_setting("ulkctl.quarnEnabled", "1")
    return scratch


def show_entry(quarnhostsim, title):
    entry = quarnhostsim.node_decom_entry()
    if entry is None:
        print("  %s: no entry" % title)
        return
    print("  %s: state %d (%s), job type %d, version %d" % (
        title, entry["state"], ENTRY_STATES.get(entry["state"], "in progress"), entry["job_type"], entry["version"]))


def show_persisted(quarnhostsim):
    decommissioned, mode, version = quarnhostsim.persisted_decom_state()
    print("  kivo.conf: decommissioned=%s mode=%s version=%s" % (decommissioned, mode, version))


def recommission(provider, quarnmosk, task_id):
    quarnmosk.add_task(task_id)
    print("RecommissionNode(%r) returns %r at once; the work runs on the pool." % (
        task_id, provider.RecommissionNode(task_id)))
    task = demohost.wait_for_task(quarnmosk, task_id)
    print("  task %s: %s, progress %s" % (task_id, TASK_STATES[task["state"]],
                                          "-" if task["progress"] is None else "%d%%" % task["progress"]))
    return task


def main():
    prepare_host()
    try:
        import quarnhostsim
        import quarnmosk
        import pynarwen
        import PyQuarnMOProvider as provider
    except ImportError as missing:
        print("== Recommissioning the host: skipped (%s) ==" % missing)
        return
    print("== Recommissioning a decommissioned host ==")
    quarnmosk.reset()
    quarnhostsim.clear_directory()
    quarnhostsim.put_node_decom_entry(6, job_type=2, version=4)
    quarnhostsim.set_persisted_decom_state("true", "3", "4")
    print("Before:")
    show_entry(quarnhostsim, "own entry")
    show_persisted(quarnhostsim)

    pynarwen.set_request_context({"operationID": "demo-recommission-1"})
    task = recommission(provider, quarnmosk, "task-recommission-1")
    print("  fault on the task: %s" % task["fault"])
    print("After:")
    print("  the host wrote its entry %d time(s): %s" % (
        len(quarnhostsim.node_decom_writes()),
        ", ".join("state %d" % write["state"] for write in quarnhostsim.node_decom_writes())))
    show_entry(quarnhostsim, "own entry")
    show_persisted(quarnhostsim)

    print("A second recommission finds the host no longer decommissioned:")
    pynarwen.set_request_context({"operationID": "demo-recommission-2"})
    task = recommission(provider, quarnmosk, "task-recommission-2")
    fault = task["fault"]
    [message] = fault.faultMessage
    arguments = {argument.key: argument.value for argument in message.arg}
    print("  fault on the task: %s, message %s" % (fault._wireName, message.key))
    print("  expected: %s; current: %s" % (arguments["expected"], arguments["current"]))
    print("  the host wrote its entry %d time(s) in all" % len(quarnhostsim.node_decom_writes()))
    demohost.show_module_log()
    sys.stdout.flush()


if __name__ == "__main__":
    main()

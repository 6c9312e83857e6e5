"""Maintenance mode and evacuation: the host is a member of a three-node cluster. Entering
maintenance mode decommissions it first; the cluster's object manager reports its progress in
the host's own decommission entry, which shows on the host daemon's maintenance task, and the
enter task ends once the host is decommissioned. Leaving maintenance mode recommissions it.
An evacuation that the cluster's precheck refuses for lack of capacity ends with the precheck's
message on its task."""
import os
import sys

import quarnsim

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import demohost  # noqa: E402

TASK_STATES = {0: "queued", 1: "running", 2: "success", 3: "error"}
HOST = "cluster enabled=1 uuid=52c10000-0000-0000-0000-000000000001 node=n1 members=n1:host-1,n2:host-2,n3:host-3\n"
GIB = 1 << 30
PROGRESS = "ostra.mosk.quarnDecommissioning.progress"


def prepare_host():
    scratch = demohost.prepare_host("demo-maintenance")
    quarnsim.set_setting("ulkctl.kivoConf.path", os.path.join(scratch, "kivo.conf"))
    # The host is a member of an enabled cluster.
    quarnsim.set_setting("ulkctl.quarnEnabled", "1")
    return scratch


def progress_reports(quarnmosk, task_id):
    return [call["args"][0] for call in quarnmosk.calls("updateProgress") if call["id"] == task_id and call["args"]]


def descriptions(quarnmosk, task_id):
    return [call["args"][0].key for call in quarnmosk.calls("setTaskDescription") if call["id"] == task_id]


def changes(keys):
    """The keys without repeats in a row: the last update of the entry may or may not be reported
    before the decommission ends."""
    return [key for i, key in enumerate(keys) if i == 0 or keys[i - 1] != key]


def show_task(quarnmosk, task_id):
    task = quarnmosk.get_task(task_id)
    fault = task["fault"]
    print("  task %s: %s, progress %s, fault %s" % (
        task_id, TASK_STATES[task["state"]], "-" if task["progress"] is None else "%d%%" % task["progress"],
        fault._wireName if fault is not None else None))
    return task


def main():
    prepare_host()
    try:
        import quarnhostsim
        import quarnmosk
        import pynarwen
        import PyQuarnMOProvider as provider
    except ImportError as missing:
        print("== Maintenance mode: skipped (%s) ==" % missing)
        return
    print("== Entering and leaving maintenance mode ==")
    quarnmosk.reset()
    quarnhostsim.load_host(HOST)
    quarnhostsim.clear_directory()
    quarnhostsim.set_default_decom_mode_option("evacuateAllData")
    # The object manager takes the request and moves data; it reports the host decommissioned
    # below, once the host has shown this progress.
    quarnhostsim.answer_node_decom_write(1, [{"state": 3, "job_type": 2, "progress": 40, "delay": 0}])
    quarnmosk.add_task("daemon-emm", 1, "HostSystem.enterMaintenanceMode")
    quarnmosk.add_task("task-enter", 1, "host.QuarnSystem.EnterMaintenanceMode")
    pynarwen.set_request_context({"operationID": "demo-maintenance-1"})
    print("EnterMaintenanceMode(None, 600, 'task-enter') returns %r at once." % (
        provider.EnterMaintenanceMode(None, 600, "task-enter"),))
    # A decommission that ends before its progress reached the tasks would never show it.
    demohost.wait_for(lambda: PROGRESS in descriptions(quarnmosk, "daemon-emm") and
                      40 in progress_reports(quarnmosk, "task-enter"), "the progress of the decommission")
    print("  progress of task-enter while data moves: %s" % " ".join(
        "%d%%" % p for p in progress_reports(quarnmosk, "task-enter")))
    quarnhostsim.put_node_decom_entry(6, job_type=2, version=1, progress=100)
    demohost.wait_for_task(quarnmosk, "task-enter")
    print("  descriptions of task-enter: %s" % ", ".join(descriptions(quarnmosk, "task-enter")))
    print("  the host daemon's own maintenance task showed: %s" % ", ".join(
        changes(descriptions(quarnmosk, "daemon-emm"))))
    show_task(quarnmosk, "task-enter")
    print("  the host wrote its entry: %s" % ", ".join(
        "state %d" % write["state"] for write in quarnhostsim.node_decom_writes()))
    print("  kivo.conf: decommissioned=%s mode=%s version=%s" % quarnhostsim.persisted_decom_state())
    published = [call["args"][0] for call in quarnmosk.calls("updateQuarnProperty")]
    print("  published to the host daemon: %s" % ("config" if "config" in published else "nothing"))

    quarnmosk.add_task("task-exit", 1, "host.QuarnSystem.ExitMaintenanceMode")
    pynarwen.set_request_context({"operationID": "demo-maintenance-2"})
    print("ExitMaintenanceMode(0, 'task-exit') returns %r at once." % (provider.ExitMaintenanceMode(0, "task-exit"),))
    demohost.wait_for_task(quarnmosk, "task-exit")
    show_task(quarnmosk, "task-exit")
    print("  kivo.conf: decommissioned=%s mode=%s version=%s" % quarnhostsim.persisted_decom_state())

    print("== An evacuation the cluster's precheck refuses ==")
    quarnhostsim.clear_directory()
    quarnhostsim.answer_node_decom_write(1, [{
        "state": 5, "job_type": 2, "error_code": 0x0bad0017, "delay": 0,
        "audit_report": "numOfNewNode=0;capacityNeededByNewNodeInGB=0;capacityNeededByExistingNodeInGB=120;detail="}])
    quarnmosk.add_task("task-evacuate", 1, "host.QuarnSystem.evacuateNode")
    spec = pynarwen.DataObject("ostra.host.MaintenanceSpec", quarnMode=pynarwen.DataObject(
        "ostra.quarn.host.DecommissionMode", objectAction="evacuateAllData"))
    pynarwen.set_request_context({"operationID": "demo-maintenance-3"})
    print("EvacuateNode(evacuateAllData, 0, 'task-evacuate') returns %r at once." % (
        provider.EvacuateNode(spec, 0, "task-evacuate"),))
    task = demohost.wait_for_task(quarnmosk, "task-evacuate")
    show_task(quarnmosk, "task-evacuate")
    fault = task["fault"]
    if fault is not None and fault.faultMessage:
        [message] = fault.faultMessage
        print("  message %s: %s" % (message.key, ", ".join(
            "%s=%s" % (argument.key, argument.value) for argument in message.arg)))
    print("  kivo.conf: decommissioned=%s mode=%s version=%s" % quarnhostsim.persisted_decom_state())
    demohost.show_module_log()
    sys.stdout.flush()


if __name__ == "__main__":
    main()

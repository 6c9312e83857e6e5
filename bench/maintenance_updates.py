"""Host-daemon calls per object-manager update while EnterMaintenanceMode waits: 100 updates of
the host's own decommission entry, then the end, against the floor of one report per update."""
import collections
import importlib.util
import os
import time

UPDATES = 100
HOST = "cluster enabled=1 uuid=52c10000-0000-0000-0000-000000000001 node=n1 members=n1:h1,n2:h2,n3:h3\n"


def main():
    # The demonstration step's simulated host: scratch paths, Quarn enabled.
    step = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "steps", "28-maintenance-mode.py")
    spec = importlib.util.spec_from_file_location("maintenance_step", step)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    module.prepare_host()
    import quarnhostsim
    import quarnmosk
    import PyQuarnMOProvider
    quarnmosk.reset()
    quarnhostsim.load_host(HOST)
    quarnhostsim.clear_directory()
    answers = [{"state": 3, "job_type": 2, "progress": i * 99 // UPDATES, "delay": 0} for i in range(UPDATES)]
    answers.append({"state": 6, "job_type": 2, "version": 1, "progress": 100, "delay": 0})
    quarnhostsim.answer_node_decom_write(1, answers)
    quarnmosk.add_task("daemon-emm", 1, "HostSystem.enterMaintenanceMode")
    quarnmosk.add_task("task-enter", 1, "host.QuarnSystem.EnterMaintenanceMode")
    before = len(quarnmosk.calls())
    started = time.monotonic()
    PyQuarnMOProvider.EnterMaintenanceMode(None, 0, "task-enter")
    while quarnmosk.get_task("task-enter")["state"] not in (2, 3) and time.monotonic() - started < 60:
        time.sleep(0.01)
    elapsed = time.monotonic() - started
    calls = quarnmosk.calls()[before:]
    by_method = collections.Counter(call["method"] for call in calls)
    print("updates %d, seconds %.3f, host-daemon calls %d (%.2f per update; floor 1.00)" % (
        UPDATES + 1, elapsed, len(calls), len(calls) / (UPDATES + 1.0)))
    for method, count in sorted(by_method.items()):
        print("  %-22s %5d  %.2f per update" % (method, count, count / (UPDATES + 1.0)))


if __name__ == "__main__":
    main()

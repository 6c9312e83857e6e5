"""Following the cluster directory: on a host with Quarn enabled, RefreshQuarnSystem makes the
provider subscribe to the directory; a new disk entry of the host then leads to a capacity
update and a datastore refresh of the host daemon; a burst of refresh calls is served by few
refreshes; and once Quarn is disabled a refresh removes the subscriptions again."""
import os
import shutil
import sys
import time

import quarnsim

SELF = "5e1f0000-0000-0000-0000-00000000000a"
CLUSTER = "c1c1c1c1-0000-0000-0000-000000000001"
DISK = "d15c0000-0000-0000-0000-000000000001"
HOST = """
disk name=flash0 ssd=1
disk name=hdd0
cluster enabled=%d uuid=%s node=%s
"""


def prepare_host():
    quarnsim.clear_settings()
    scratch = os.path.join(quarnsim.scratch_dir(), "demo-directory-refresh")
    shutil.rmtree(scratch, ignore_errors=True)
    for folder in ("log", "etc"):
        os.makedirs(os.path.join(scratch, folder))
    with open(os.path.join(scratch, "etc", "quarnmgmt-config.xml"), "w") as config:
        config.write("<config><log><level>6</level></log></config>")
    quarnsim.set_setting("halvek.path./var/log", os.path.join(scratch, "log"))
    quarnsim.set_setting("halvek.path./etc/corvane/quarn", os.path.join(scratch, "etc"))
    return scratch


def wait_for(condition, what):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.02)
    raise SystemExit("gave up waiting for %s" % what)


def settle(quarnhostsim, scratch):
    """Waits until the pool has nothing queued but the claim of unmounted disk groups, which the
    storage event of a refresh arms for 100 seconds, and a little longer for what runs."""
    wait_for(lambda: quarnhostsim.pending_count() <= 1 and log_lines(scratch, "ScheduleClaimUnmountedDisksReq"),
             "the pool")
    time.sleep(0.2)


def refresh_passes():
    return sum(1 for _, text in quarnsim.events("ulkctl.util") if text == "OnQuarnSystemRefresh")


def log_lines(scratch, fragment):
    with open(os.path.join(scratch, "log", "quarnmgmt-tools.log")) as log:
        return [line.split("] ", 1)[-1].rstrip() for line in log if fragment in line]


def main():
    scratch = prepare_host()
    try:
        import quarnhostsim
        import quarnmosk
        import PyQuarnMOProvider as provider
    except ImportError as missing:
        print("== Following the cluster directory: skipped (%s) ==" % missing)
        return
    print("== Following the cluster directory ==")
    quarnmosk.reset()
    quarnhostsim.load_host(HOST % (1, CLUSTER, SELF))
    quarnhostsim.set_local_cluster(CLUSTER)
    quarnhostsim.set_self_uuid(SELF)
    quarnhostsim.set_node_type(0)
    print("A data node of cluster %s with Quarn enabled." % CLUSTER)
    print("RefreshQuarnSystem() returns %r at once; the refresh runs on the pool." % provider.RefreshQuarnSystem())
    wait_for(lambda: len(quarnhostsim.subscriptions()) == 6, "the subscriptions")
    print("The provider now follows these directory entries:")
    for row in quarnhostsim.subscriptions():
        print("  %-22s %s, flags 0x%02x" % (row["typeName"], "cluster-wide" if row["forCluster"] else "host",
                                           row["flags"]))

    settle(quarnhostsim, scratch)
    before = len(quarnmosk.calls("refreshQuarnDatastore"))
    quarnhostsim.put_entry("DISK_STATUS", DISK, SELF)
    quarnhostsim.put_entry("DISK", DISK, SELF, {"capacity": 1 << 40, "isSsd": False, "devName": "hdd0"})
    print("A new capacity disk entry of this host appears (disk %s)." % DISK)
    wait_for(lambda: len(quarnmosk.calls("refreshQuarnDatastore")) > before, "the datastore refresh")
    wait_for(lambda: log_lines(scratch, "Capacity update triggered for " + DISK), "the capacity update")
    for fragment in ("Invalidate storage info cache", "Capacity update triggered for " + DISK):
        for line in log_lines(scratch, fragment):
            print("  log: %s" % line)
    print("  the host daemon was asked %d more time(s) to refresh the Quarn datastore"
          % (len(quarnmosk.calls("refreshQuarnDatastore")) - before))

    passes = refresh_passes()
    for _ in range(20):
        provider.RefreshQuarnSystem()
    wait_for(lambda: refresh_passes() > passes, "the refreshes")
    settle(quarnhostsim, scratch)
    print("20 RefreshQuarnSystem calls in a burst were served by %d refresh(es)." % (refresh_passes() - passes))

    quarnhostsim.load_host(HOST % (0, CLUSTER, SELF))
    print("Quarn is disabled on the host; RefreshQuarnSystem() returns %r." % provider.RefreshQuarnSystem())
    wait_for(lambda: not quarnhostsim.subscriptions(), "the subscriptions to go")
    print("The provider follows %d directory entries now." % len(quarnhostsim.subscriptions()))
    sys.stdout.flush()


if __name__ == "__main__":
    main()

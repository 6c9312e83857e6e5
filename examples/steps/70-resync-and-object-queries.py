"""Resynchronisation and object queries: run PyQuarnMOProvider as the storage product's daemon
does, on a cluster whose objects resynchronise on two disk groups; print the summary's totals,
its active, queued and suspended figures with their estimates and a page of objects with their
components and reasons; then the cluster runtime information, the accessibility of a healthy
and a broken VM path, and one object's statistics, as remote clients ask for them."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from daemon_step import run_daemon_step  # noqa: E402

DAEMON = r'''
import os
import sys

import quarnsim
scratch = sys.argv[1]
quarnsim.set_setting("halvek.path./var/log", scratch + "/log")
quarnsim.set_setting("halvek.path./etc/corvane/quarn", scratch + "/etc")
quarnsim.set_setting("halvek.path./dalk/volumes", scratch + "/volumes")
quarnsim.set_setting("ulkctl.zephElevatorStartThreshold", "60")
import quarnhostsim
import PyQuarnMOProvider as provider
import pynarwen

SELF = "00000002-0000-0000-0000-000000000000"
CLUSTER = "c1000000-0000-4000-8000-000000000001"
CID = "0123456789abcdef-fedcba9876543210"
REPAIR, EVACUATE = 0x00010000, 0x00020000


def uuid(family, n):
    return "%02x000000-0000-4000-8000-%012x" % (family, n)


def native(method, args):
    handled, result = pynarwen.invoke_native("ostra.host.QuarnSystemEx", "quarnSystemEx", method, args)
    return result


# Disk group A (disks 1, 2 on node 1) writes resync data at 1000 B/s of 2000; group B (disks 3,
# 4 on node 2) at 500 B/s of 2000. Both have 100000 bytes of free write buffer.
for disk, group, node in [(1, 1, 1), (2, 1, 1), (3, 2, 2), (4, 2, 2)]:
    quarnhostsim.put_cluster_entry(None, 4, uuid(0xd1, disk), uuid(0xe0, node),
                           quarnhostsim.structure([("ssdUuid", 4, uuid(0xc9, group))], "NorvexDiskEntry"))
for group, resync, total in [(1, 1000, 1000), (2, 500, 1500)]:
    quarnhostsim.put_cluster_entry(None, 16, uuid(0xc9, group), uuid(0xe0, group), quarnhostsim.structure(
        [("dgAvgRecWriteBytesPerSec", 0, resync), ("dgAvgTotalWriteBytesPerSec", 0, total),
         ("writeBufferSize", 0, 100000), ("writeBufferUsage", 0, 0)], "NorvexDiskStatus"))


def component(n, disk, size, flags, suspended=False):
    return {"kind": 7, "uuid": uuid(0xcc, n), "disk": uuid(0xd1, disk), "state": 6, "bytes_to_sync": size,
            "flags": flags, "suspended": suspended}


objects = {1: [component(10, 1, 4000, REPAIR), component(11, 3, 6000, EVACUATE)],
           2: [component(20, 2, 3000, REPAIR, suspended=True)],
           3: [component(30, 4, 2000, REPAIR | EVACUATE)]}
for n, nodes in objects.items():
    quarnhostsim.put_cluster_entry(None, 13, uuid(0x0b, n), uuid(0xe0, 1),
                           quarnhostsim.vexo_configuration(nodes=[{"kind": 1}] + nodes))
quarnhostsim.put_cluster_entry(None, 55, uuid(0x55, 1), uuid(0xe0, 1), quarnhostsim.structure(
    [("numEntries", 1, 2), ("numEntries", 30, [(REPAIR, 2, 5000), (EVACUATE, 1, 1000)])],
    "NorvexSlackSpaceResyncBytes"))
print("Three objects resync on two disk groups (one component suspended); two intents wait in the queue.")

summary = provider.QuerySyncingQuarnObjectsSummary(
    pynarwen.DataObject("ostra.cluster.QuarnSyncingObjectFilter", numberOfObjects=3, offset=0))
details = summary.syncingObjectRecoveryDetails
print("QuerySyncingQuarnObjectsSummary(numberOfObjects=3):")
print("  total     objects %d, bytes %d, estimate %d s" % (summary.totalObjectsToSync, summary.totalBytesToSync,
                                              summary.totalRecoveryETA))
for kind, objects_, size, eta in [
        ("active", details.activeObjectsToSync, details.bytesToSyncForActiveObjects,
         details.activelySyncingObjectRecoveryETA),
        ("queued", details.queuedObjectsToSync, details.bytesToSyncForQueuedObjects,
         details.queuedForSyncObjectRecoveryETA),
        ("suspended", details.suspendedObjectsToSync, details.bytesToSyncForSuspendedObjects,
         details.suspendedObjectRecoveryETA)]:
    print("  %-9s objects %d, bytes %5d, estimate %d s" % (kind, objects_, size, eta))
print("  page of objects:")
for state in summary.objects:
    print("    object %s" % state.uuid)
    for c in state.components:
        print("      component %s on host %s: %d bytes, reasons %s" % (
            c.uuid, c.hostUuid, c.bytesToSync, ", ".join(c.reasons or []) or "-"))

quarnhostsim.load_host("cluster enabled=1 uuid=%s node=n1\n" % CLUSTER)
quarnhostsim.put_cluster_entry(CLUSTER, 27, SELF, SELF, quarnhostsim.structure([("componentsReserved", 1, 42)],
                                                                         "NorvexNodeUsage"))
print("QueryClusterRuntimeInfo():")
for info in provider.QueryClusterRuntimeInfo():
    print("  cluster %s: %d components reserved by this node" % (info.clusterUuid, info.totalComponentsCount))

os.makedirs(scratch + "/volumes", exist_ok=True)
os.symlink("/dalk/volumes/quarn:" + CID, scratch + "/volumes/quarnDatastore")
quarnhostsim.set_container_cluster("01234567-89ab-cdef-fedc-ba9876543210", CLUSTER)
quarnhostsim.put_cluster_entry(CLUSTER, 23, uuid(0x0b, 1), uuid(0xe0, 1),
                       quarnhostsim.attribute_list([("state", 1, 3)], "QuarnConfigurationPolicyState"))
print("QueryVmsAccessibility, as a remote client asks:")
for result in native("QueryVmsAccessibility", [["[quarnDatastore] %s/vm.kcf" % uuid(0x0b, 1),
                                               "[quarnDatastore] %s/vm.kcf" % uuid(0x0b, 2)]]):
    fault = ""
    if result.fault:
        fault = ", fault %s (%s)" % (result.fault._wireName, result.fault.reason)
    print("  %s: %s%s" % (result.vmFile, "accessible" if result.accessible else "not accessible", fault))

quarnhostsim.set_vexo_objects([uuid(0x0b, 1)])
quarnhostsim.set_vexo_object_stats(uuid(0x0b, 1), {0: 120, 1: 491520, 12: 40, 13: 163840, 36: 160, 37: 12})
print("GetVexoObjects(): %s" % ", ".join(native("GetVexoObjects", [])))
pairs = native("GetVexoObjectStats", [uuid(0x0b, 1)])
print("GetVexoObjectStats(object 1): %d counters, those not 0:" % len(pairs))
for pair in pairs:
    if pair.value != "0":
        print("  %-10s %s" % (pair.key, pair.value))
sys.stdout.flush()
'''


def main():
    run_daemon_step("Resynchronisation and object queries", "demo-resync", DAEMON)


if __name__ == "__main__":
    main()

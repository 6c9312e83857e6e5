"""Objects seen by the resource scheduler and by the stretched cluster: QueryQuarnTovoStats
tells, for two VMs whose data lies on three hosts, how much each uses and which share lies on
each host; then, in stretched-cluster mode, the host publishes its node fitness value 2 s after
it subscribes to its own objects, and again once an object gains a component outside the
host's fault domain."""
import os
import struct
import sys
import time
import uuid as uuids

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import quarnsim  # noqa: E402
from demohost import prepare_host, wait_for  # noqa: E402

SELF = "5e1f0000-0000-0000-0000-00000000000a"
CLUSTER = "c1c1c1c1-0000-0000-0000-000000000001"
HOSTS = ["a0000000-0000-0000-0000-00000000000a", "b0000000-0000-0000-0000-00000000000b",
         "c0000000-0000-0000-0000-00000000000c"]
VMS = ["11111111-0000-0000-0000-000000000001", "22222222-0000-0000-0000-000000000002"]
OWN_DOMAIN = "fd000000-0000-0000-0000-0000000000aa"
OTHER_DOMAIN = "fd000000-0000-0000-0000-0000000000bb"
HOST = "disk name=hdd0\ncluster enabled=%d uuid=%s node=%s\n"
GIB = 1 << 30


def uuid(prefix, n):
    return "%s-0000-0000-0000-%012x" % (prefix, n)


def put_object(quarnhostsim, n, owner, components):
    """components: (host, bytes, fault domain) of each component of object n."""
    nodes = []
    for i, (host, used, domain) in enumerate(components):
        component = uuid("c0b%05x" % n, i)
        nodes.append({"uuid": component, "fault_domain": domain, "value": 1})
        quarnhostsim.put_entry("TARSK_OBJECT", component, host, {"physCapacityUsed": used})
    quarnhostsim.put_raw_entry(13, uuid("0b000000", n), owner, quarnhostsim.vexo_object_payload(nodes))
    return uuid("0b000000", n)


def fitness_values():
    return [text.split()[-1] for _, text in quarnsim.events("ulkctl.nodeFitness")]


def scheduler_statistics(quarnhostsim, provider, pynarwen):
    a, b, c = HOSTS
    vm1 = [put_object(quarnhostsim, 1, a, [(a, 4 * GIB, OTHER_DOMAIN), (b, 2 * GIB, OTHER_DOMAIN)]),
           put_object(quarnhostsim, 2, b, [(c, 2 * GIB, OTHER_DOMAIN)])]
    vm2 = [put_object(quarnhostsim, 3, c, [(a, GIB, OTHER_DOMAIN), (b, GIB, OTHER_DOMAIN), (c, GIB, OTHER_DOMAIN)])]
    print("VM %s: 4 GiB on host A, 2 GiB on B, 2 GiB on C; VM %s: 1 GiB on each." % tuple(VMS))
    vms = [pynarwen.DataObject("trisk.KeyAnyValue", key=key, value=objects) for key, objects in zip(VMS, [vm1, vm2])]
    stats = provider.QueryQuarnTovoStats(HOSTS, vms).stats
    capacity, used, v, h = struct.unpack_from("<QQII", stats, 0)
    print("QueryQuarnTovoStats: %d bytes; this host contributes %d KiB, %d KiB used; %d VMs, %d hosts"
          % (len(stats), capacity, used, v, h))
    for k in range(v):
        offset = 24 + k * (20 + h)
        vm_bytes, kib = struct.unpack_from("<16sI", stats, offset)
        shares = list(stats[offset + 20:offset + 20 + h])
        print("  VM %s uses %d KiB; share per host (of 255): A %d, B %d, C %d"
              % (uuids.UUID(bytes=vm_bytes), kib, *shares))


def node_fitness(quarnhostsim, provider):
    quarnsim.set_setting("ulkctl.stretchedCluster", "1")
    quarnsim.set_setting("ulkctl.faultDomainId", OWN_DOMAIN)
    put_object(quarnhostsim, 10, SELF, [(SELF, GIB, OWN_DOMAIN), (HOSTS[0], GIB, OTHER_DOMAIN),
                                        (HOSTS[1], GIB, OTHER_DOMAIN)])
    put_object(quarnhostsim, 11, SELF, [(SELF, GIB, OWN_DOMAIN), (HOSTS[0], GIB, OTHER_DOMAIN)])
    print("Stretched-cluster mode, fault domain %s; two objects of this host, one with more" % OWN_DOMAIN)
    print("components outside the fault domain than inside.")
    start = time.monotonic()
    provider.RefreshQuarnSystem()
    wait_for(lambda: fitness_values(), "the node fitness value")
    print("  node fitness value %s published %.0f s after the refresh subscribed"
          % (fitness_values()[-1], time.monotonic() - start))
    put_object(quarnhostsim, 11, SELF, [(SELF, GIB, OWN_DOMAIN), (HOSTS[0], GIB, OTHER_DOMAIN),
                                        (HOSTS[2], GIB, OTHER_DOMAIN)])
    start = time.monotonic()
    print("The second object gains a component outside the fault domain.")
    wait_for(lambda: len(fitness_values()) > 1, "the next node fitness value")
    print("  node fitness value %s published %.0f s later" % (fitness_values()[-1], time.monotonic() - start))


def main():
    prepare_host("demo-object-statistics")
    try:
        import quarnhostsim
        import PyQuarnMOProvider as provider
        import pynarwen
    except ImportError as missing:
        print("== Objects, scheduler statistics and node fitness: skipped (%s) ==" % missing)
        return
    print("== Objects, scheduler statistics and node fitness ==")
    quarnhostsim.reset_directory()
    quarnhostsim.load_host(HOST % (1, CLUSTER, SELF))
    quarnhostsim.set_local_cluster(CLUSTER)
    quarnhostsim.set_self_uuid(SELF)
    quarnhostsim.set_node_type(0)
    quarnsim.set_setting("norvex.capacityBytes", str(512 * GIB))
    quarnsim.set_setting("norvex.capacityUsedBytes", str(12 * GIB))
    scheduler_statistics(quarnhostsim, provider, pynarwen)
    node_fitness(quarnhostsim, provider)
    quarnhostsim.load_host(HOST % (0, CLUSTER, SELF))
    provider.RefreshQuarnSystem()
    wait_for(lambda: not quarnhostsim.subscriptions(), "the subscriptions to go")
    sys.stdout.flush()


if __name__ == "__main__":
    main()

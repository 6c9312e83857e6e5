"""VM metadata and namespaces: as the storage product's daemon does, import PyQuarnMOProvider on
a simulated host whose Quarn datastore holds two VMs, write HA metadata for both (one more
input is refused), read it back for the listed VMs and for all VMs, clear it, list the
datastore's top-level directories, ask what a decommission of this host would do to one
object, and ask for the largest cluster the host may join and the datastore's capacity."""
import os
import shutil

import quarnsim

CONTAINER_ID = "quarn:0011223344556677-8899aabbccddeeff"
CONTAINER = "00112233-4455-6677-8899-aabbccddeeff"
CLUSTER = "c1000000-0000-4000-8000-000000000001"
OWNER = "0a000000-0000-4000-8000-000000000001"
HOMES = {"web": "0b000000-0000-4000-8000-000000000001", "db": "0b000000-0000-4000-8000-000000000002"}


def prepare_host():
    quarnsim.clear_settings()
    scratch = os.path.join(quarnsim.scratch_dir(), "demo-object-services")
    shutil.rmtree(scratch, ignore_errors=True)
    for folder in ("log", "etc"):
        os.makedirs(os.path.join(scratch, folder))
    quarnsim.set_setting("halvek.path./var/log", os.path.join(scratch, "log"))
    quarnsim.set_setting("halvek.path./etc/corvane/quarn", os.path.join(scratch, "etc"))
    quarnsim.set_setting("ulkctl.containerIds", CONTAINER_ID)
    quarnsim.set_setting("ulkctl.feature.19", "1")
    quarnsim.set_setting("ulkctl.capacity", "4000000000000,1500000000000,0,2500000000000,3000000000000")


def vm_id(name):
    return "[]/dalk/volumes/%s/%s/%s.kcf" % (CONTAINER_ID, HOMES[name], name)


def put_objects(quarnhostsim):
    status = quarnhostsim.attribute_list([("state", 1, 0x7)], "QuarnConfigurationPolicyState")
    for home in HOMES.values():
        quarnhostsim.put_cluster_entry(None, 23, home, OWNER, status)
    quarnhostsim.set_container_cluster(CONTAINER, CLUSTER)
    for n, name in enumerate(["web", "db", "iso-images"], 1):
        uuid = "0d000000-0000-4000-8000-%012x" % n
        quarnhostsim.put_cluster_entry(CLUSTER, 20, uuid, OWNER,
                               quarnhostsim.structure([("ufn", 23, name), ("cid", 4, CONTAINER)]))
        quarnhostsim.put_cluster_entry(CLUSTER, 13, uuid, OWNER, quarnhostsim.vexo_configuration())


def show_results(title, results):
    print(title)
    for result in results:
        vm = result.vmMetadata.vmId.rsplit("/", 1)[-1]
        if result.error is None:
            shown = "metadata %r" % result.vmMetadata.metadata if result.vmMetadata.metadata is not None else "done"
        else:
            shown = "refused: %s" % result.error._wireName.rsplit(".", 1)[-1]
            detail = getattr(result.error, "invalidProperty", None)
            if detail:
                shown += " (%s)" % detail
        print("  %-10s %s" % (vm, shown))


def main():
    prepare_host()
    import quarnhostsim
    import PyQuarnMOProvider as provider
    import pynarwen

    put_objects(quarnhostsim)

    def metadata_input(operation, vm, metadata):
        return pynarwen.DataObject("ostra.vm.MetadataManager.VmMetadataInput", operation=operation,
                                   vmMetadata=pynarwen.DataObject("ostra.vm.MetadataManager.VmMetadata",
                                                                  vmId=vm, metadata=metadata))

    show_results("UpdateVmMetadata:", provider.UpdateVmMetadata([
        metadata_input("update", vm_id("web"), "restart-priority=high;group=frontend"),
        metadata_input("update", vm_id("db"), "restart-priority=highest"),
        metadata_input("add", vm_id("db"), "not an operation")], 0))
    show_results("QueryVmMetadata for the two VMs:", provider.QueryVmMetadata([vm_id("web"), vm_id("db")], None))
    show_results("QueryVmMetadata for every VM on the datastore:",
                 provider.QueryVmMetadata(None, "/dalk/volumes/%s/" % CONTAINER_ID))
    show_results("ClearVmMetadata:", provider.ClearVmMetadata(0))
    print("VMs with metadata left: %d" % len(provider.QueryVmMetadata(None, None)))

    print("GetTopLevelDirectories of %s:" % CONTAINER_ID)
    for directory in provider.GetTopLevelDirectories(CONTAINER_ID):
        print("  %-11s object %s" % (directory.key, directory.value))

    obj = HOMES["db"]
    quarnhostsim.set_what_if(obj, {"success": False, "extra_space": 40 * 10 ** 9},
                             {"success": True, "bytes_to_sync": 12 * 10 ** 9, "inaccessible": [], "incompliant": [obj]},
                             {"success": True, "bytes_to_sync": 80 * 10 ** 9})
    what_if = provider.QueryWhatIfDecommission(obj)
    print("QueryWhatIfDecommission of %s:" % obj)
    for mode in ("noAction", "ensureAccess", "evacAllData"):
        detail = getattr(what_if, mode)
        if detail.success:
            print("  %-12s succeeds, %d GB to resync, %d object(s) left non-compliant"
                  % (mode, detail.bytesToSync // 10 ** 9, len(detail.incompliantObjects)))
        else:
            print("  %-12s fails, %d GB more space needed" % (mode, detail.extraSpaceNeeded // 10 ** 9))

    print("GetQuarnMaxClusterSize: %d hosts" % provider.GetQuarnMaxClusterSize())
    total, free = provider.GetQuarnDatastoreCapacity()
    print("GetQuarnDatastoreCapacity: %d GB in all, %d GB free" % (total // 10 ** 9, free // 10 ** 9))


if __name__ == "__main__":
    main()

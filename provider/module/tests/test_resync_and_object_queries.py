# The resynchronisation summary and the cluster runtime information as the storage product's
# daemon calls them, and the syncing-object, accessibility and statistics natives of
# "quarnSystemEx" as remote clients reach them through the bridge.
import json
import os

import pytest

from conftest import read_log, run_script

DAEMON = r'''
import json, os
import PyQuarnMOProvider, pynarwen, quarnsim

SELF = "00000002-0000-0000-0000-000000000000"
CLUSTER = "c1000000-0000-4000-8000-000000000001"
CID = "0123456789abcdef-fedcba9876543210"
REPAIR, EVACUATE = 0x00010000, 0x00020000


def uuid(family, n):
    return "%02x000000-0000-4000-8000-%012x" % (family, n)


def native(method, args):
    handled, result = pynarwen.invoke_native("ostra.host.QuarnSystemEx", "quarnSystemEx", method, args)
    assert handled
    return result


def failure(call):
    try:
        call()
    except Exception as error:
        return [type(error).__name__] + [getattr(error, field, None) for field in ("invalidProperty", "reason")]
    return None


quarnsim.set_setting("ulkctl.zephElevatorStartThreshold", "60")
# Two disk groups: disks 1, 2 of node 1 estimate from R = T = 1000, disks 3, 4 of node 2 from
# R = 500, T = 1500, both with 100000 bytes of free write buffer.
for disk, group, node in [(1, 1, 1), (2, 1, 1), (3, 2, 2), (4, 2, 2)]:
    quarnhostsim.put_cluster_entry(None, 4, uuid(0xd1, disk), uuid(0xe0, node),
                           quarnhostsim.structure([("ssdUuid", 4, uuid(0xc9, group))], "NorvexDiskEntry"))
for group, r, t in [(1, 1000, 1000), (2, 500, 1500)]:
    quarnhostsim.put_cluster_entry(None, 16, uuid(0xc9, group), uuid(0xe0, group), quarnhostsim.structure(
        [("dgAvgRecWriteBytesPerSec", 0, r), ("dgAvgTotalWriteBytesPerSec", 0, t), ("writeBufferSize", 0, 100000),
         ("writeBufferUsage", 0, 0), ("dgAvgDataDestageBytesSec", 0, 0)], "NorvexDiskStatus"))


def component(n, disk, size, flags=REPAIR, suspended=False):
    return {"kind": 7, "uuid": uuid(0xcc, n), "disk": uuid(0xd1, disk), "state": 6, "bytes_to_sync": size,
            "flags": flags, "suspended": suspended}


objects = {1: [component(10, 1, 4000), component(11, 3, 6000, EVACUATE)],
           2: [component(20, 2, 3000, suspended=True)],
           3: [component(30, 4, 2000, REPAIR | 0x00080000)]}
for n, nodes in objects.items():
    quarnhostsim.put_cluster_entry(None, 13, uuid(0x0b, n), uuid(0xe0, 1),
                           quarnhostsim.vexo_configuration(nodes=[{"kind": 1}] + nodes))
quarnhostsim.put_cluster_entry(None, 55, uuid(0x55, 1), uuid(0xe0, 1), quarnhostsim.structure(
    [("numEntries", 1, 2), ("numEntries", 30, [(REPAIR, 2, 5000), (EVACUATE, 1, 1000)])],
    "NorvexSlackSpaceResyncBytes"))

out = {}


def summary_figures(result):
    details = result.syncingObjectRecoveryDetails
    return {"objects": result.totalObjectsToSync, "bytes": result.totalBytesToSync, "eta": result.totalRecoveryETA,
            "active": [details.activeObjectsToSync, details.bytesToSyncForActiveObjects,
                       details.activelySyncingObjectRecoveryETA],
            "queued": [details.queuedObjectsToSync, details.bytesToSyncForQueuedObjects,
                       details.queuedForSyncObjectRecoveryETA],
            "suspended": [details.suspendedObjectsToSync, details.bytesToSyncForSuspendedObjects,
                          details.suspendedObjectRecoveryETA],
            "page": [(o.uuid, [(c.uuid, c.hostUuid, c.bytesToSync, list(c.reasons or [])) for c in o.components])
                     for o in (result.objects or [])]}


out["summary"] = summary_figures(PyQuarnMOProvider.QuerySyncingQuarnObjectsSummary())
out["summary None"] = summary_figures(PyQuarnMOProvider.QuerySyncingQuarnObjectsSummary(None))["bytes"]
out["evacuations"] = summary_figures(PyQuarnMOProvider.QuerySyncingQuarnObjectsSummary(
    pynarwen.DataObject("ostra.cluster.QuarnSyncingObjectFilter", resyncType="evacuate", numberOfObjects=5)))
out["bad filters"] = [failure(lambda: PyQuarnMOProvider.QuerySyncingQuarnObjectsSummary(
    pynarwen.DataObject("ostra.cluster.QuarnSyncingObjectFilter", **fields)))
    for fields in ({"offset": -1}, {"numberOfObjects": 201}, {"offset": 2 ** 32 + 5})]
out["not a filter"] = failure(lambda: PyQuarnMOProvider.QuerySyncingQuarnObjectsSummary("filter"))
out["two arguments"] = failure(lambda: PyQuarnMOProvider.QuerySyncingQuarnObjectsSummary(None, None))

syncing = native("QuarnQuerySyncingQuarnObjects", [None, 1, 1, True])
out["syncing"] = [syncing.totalObjectsToSync, syncing.totalBytesToSync,
                  [(o.uuid, [list(c.reasons or []) for c in o.components]) for o in syncing.objects]]
out["syncing bad limit"] = failure(lambda: native("QuarnQuerySyncingQuarnObjects", [None, 0, 201, None]))

quarnhostsim.put_cluster_entry(CLUSTER, 27, SELF, SELF, quarnhostsim.structure([("componentsReserved", 1, 42)],
                                                                         "NorvexNodeUsage"))
quarnhostsim.load_host("cluster enabled=1 uuid=%s node=n1\n" % CLUSTER)
out["runtime"] = [(i.clusterUuid, i.totalComponentsCount) for i in PyQuarnMOProvider.QueryClusterRuntimeInfo()]
out["runtime given"] = [(i.clusterUuid, i.totalComponentsCount)
                        for i in native("QueryClusterRuntimeInfo", [[uuid(0xc1, 9), CLUSTER]])]
out["runtime bad"] = failure(lambda: PyQuarnMOProvider.QueryClusterRuntimeInfo(["not-a-uuid"]))

volumes = os.path.join(os.environ["RESYNC_FOLDER"], "volumes")
os.makedirs(volumes, exist_ok=True)
quarnsim.set_setting("halvek.path./dalk/volumes", volumes)
os.symlink("/dalk/volumes/quarn:" + CID, os.path.join(volumes, "quarnDatastore"))
quarnhostsim.set_container_cluster("01234567-89ab-cdef-fedc-ba9876543210", CLUSTER)
quarnhostsim.put_cluster_entry(CLUSTER, 23, uuid(0x0b, 1), uuid(0xe0, 1),
                       quarnhostsim.attribute_list([("state", 1, 3)], "QuarnConfigurationPolicyState"))
paths = ["[quarnDatastore] %s/vm.kcf" % uuid(0x0b, 1), "[quarnDatastore] %s/vm.kcf" % uuid(0x0b, 2),
         "[../quarnDatastore] %s/vm.kcf" % uuid(0x0b, 1)]
out["accessibility"] = [(r.vmFile, r.accessible, r.fault._wireName if r.fault else None)
                        for r in native("QueryVmsAccessibility", [paths])]
out["no paths"] = native("QueryVmsAccessibility", [None])

quarnhostsim.set_vexo_objects([uuid(0x0b, 1), uuid(0x0b, 2)])
quarnhostsim.set_vexo_object_stats(uuid(0x0b, 1), {0: 5, 13: 4096, 36: 7})
quarnhostsim.set_vexo_client_role_stats({37: 3})
out["vexo objects"] = list(native("GetVexoObjects", []))
out["vexo stats"] = [(p.key, p.value) for p in native("GetVexoObjectStats", [uuid(0x0b, 1)])]
out["client role"] = [(p.key, p.value) for p in native("GetVexoClientRoleStats", [])][:2]
out["unknown object"] = failure(lambda: native("GetVexoObjectStats", ["nope"]))
print("OUTCOME " + json.dumps(out))
'''

CONFIG = "<config><log><level>7</level></log></config>"


@pytest.fixture(scope="module")
def daemon(tmp_path_factory):
    folder = tmp_path_factory.mktemp("resync")
    os.environ["RESYNC_FOLDER"] = str(folder)
    done = run_script(str(folder), "quarnperfsvc.py", DAEMON, CONFIG)
    assert done.returncode == 0, done.stderr
    [line] = [line for line in done.stdout.splitlines() if line.startswith("OUTCOME ")]
    return json.loads(line[len("OUTCOME "):]), read_log(str(folder))


def uuid(family, n):
    return "%02x000000-0000-4000-8000-%012x" % (family, n)


def test_the_summary_splits_active_queued_and_suspended(daemon):
    out, log = daemon
    summary = out["summary"]
    # group 1: 7000 bytes / 1000 = 7 s; group 2: 8000 / 500 = 16 s; bandwidth 15000 / 16 = 937
    assert summary["active"] == [2, 12000, 16]
    assert summary["suspended"] == [1, 3000, 3000 // 937]
    assert summary["queued"] == [3, 6000, 6000 // 937]
    assert summary["objects"] == 6
    assert summary["bytes"] == 21000
    assert summary["eta"] == 16 + 3 + 6
    assert summary["page"] == []
    assert out["summary None"] == 21000
    assert "QuerySyncingQuarnObjectsSummary start" in log


def test_a_type_filter_and_a_page_of_objects(daemon):
    out, _ = daemon
    evacuations = out["evacuations"]
    assert evacuations["active"][:2] == [1, 6000]
    assert evacuations["queued"][:2] == [1, 1000]
    assert evacuations["page"] == [[uuid(0x0b, 1), [[uuid(0xcc, 11), uuid(0xe0, 2), 6000, ["evacuate"]]]]]


def test_bad_filters_raise_the_invalid_argument_fault(daemon):
    out, _ = daemon
    limit = "user defined number of syncing objects exceeds maximum limit"
    assert out["bad filters"] == [["InvalidArgument", "offset", None], ["InvalidArgument", limit, None],
                                  ["InvalidArgument", "offset", None]]
    assert out["not a filter"][0] == "RuntimeFault"
    assert out["two arguments"][0] == "TypeError"


def test_syncing_objects_page_and_reasons_through_the_bridge(daemon):
    out, _ = daemon
    total, size, page = out["syncing"]
    assert (total, size) == (3, 15000)
    assert page == [[uuid(0x0b, 2), [["repair"]]]]
    assert out["syncing bad limit"][:2] == ["InvalidArgument", "limit"]


def test_cluster_runtime_information(daemon):
    out, _ = daemon
    cluster = "c1000000-0000-4000-8000-000000000001"
    assert out["runtime"] == [[cluster, 42]]
    assert out["runtime given"] == [[uuid(0xc1, 9), 0], [cluster, 42]]
    assert out["runtime bad"][0] == "SystemError"


def test_vm_accessibility_reports_each_paths_fault_in_its_result(daemon):
    out, log = daemon
    assert [r[1:] for r in out["accessibility"]] == [[True, None], [False, "trisk.fault.SystemError"],
                                                     [False, "ostra.fault.InvalidDatastorePath"]]
    assert out["no paths"] is None
    assert log.count("Failed to check vm accessibility for '") == 2


def test_object_statistics_come_in_byte_order_of_their_names(daemon):
    out, _ = daemon
    assert out["vexo objects"] == [uuid(0x0b, 1), uuid(0x0b, 2)]
    stats = dict(out["vexo stats"])
    assert len(out["vexo stats"]) == 26
    assert out["vexo stats"][:2] == [["ioCount", "7"], ["numOIOSum", "0"]]
    assert stats["readCount"] == "5" and stats["writeBytes"] == "4096"
    assert out["client role"] == [["ioCount", "0"], ["numOIOSum", "3"]]
    assert out["unknown object"][0] == "SystemError"

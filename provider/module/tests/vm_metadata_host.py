# A simulated host with VMs on a Quarn datastore: their home-directory objects, the objects'
# status entries, and input builders, as the VM-metadata, directory and what-if tests use them.
import os

import pynarwen
import quarnhostsim
import quarnsim
from conftest import LOG_DIR

CONTAINER = "quarn:0011223344556677-8899aabbccddeeff"
OTHER_CONTAINER = "quarn:1111111111111111-2222222222222222"
OWNER = "0a000000-0000-4000-8000-000000000001"
STATUS_TYPE = 23
ACCESSIBLE = 0x7


def home(n):
    return "0b000000-0000-4000-8000-%012x" % n


def vm_id(n, container=CONTAINER):
    return "[]/dalk/volumes/%s/%s/vm%d.kcf" % (container, home(n), n)


def put_status(n, state=ACCESSIBLE):
    payload = quarnhostsim.attribute_list([("state", 1, state)], "QuarnConfigurationPolicyState")
    quarnhostsim.put_cluster_entry(None, STATUS_TYPE, home(n), OWNER, payload)


def metadata_input(operation, vm, metadata=None):
    fields = {"vmId": vm}
    if metadata is not None:
        fields["metadata"] = metadata
    return pynarwen.DataObject("ostra.vm.MetadataManager.VmMetadataInput", operation=operation,
                               vmMetadata=pynarwen.DataObject("ostra.vm.MetadataManager.VmMetadata", **fields))


def fault_name(result):
    return None if result.error is None else result.error._wireName


def kestan_calls():
    return [text for _, text in quarnsim.events("kestan")]


def log_text():
    with open(os.path.join(LOG_DIR, "quarnmgmt-tools.log")) as log:
        return log.read()


def log_lines(text):
    return [line for line in log_text().splitlines() if text in line]


def use_host():
    quarnhostsim.reset_directory()
    quarnsim.set_setting("ulkctl.containerIds", "%s,%s" % (CONTAINER, OTHER_CONTAINER))
    quarnsim.clear_events()


def leave_host():
    quarnhostsim.reset_directory()
    for key in ["ulkctl.containerIds", "kestan.ListSetExtParams", "kestan.ListSetExtParams.status"]:
        quarnsim.erase_setting(key)
    assert quarnhostsim.kestan_live_key_value_sets() == 0

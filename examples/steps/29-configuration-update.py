"""Applying a host configuration as a whole: Update enables a disabled host with two storage
interfaces through a host-daemon task; the task is followed to its end and the configuration
read back. A request that names one device twice ends its task with the duplicate-interface
fault. Then the host leaves its cluster again: the host daemon hears that the storage system's
datastore is about to be unmounted, and the host's storage services are disabled."""
import os
import sys

import quarnsim

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import demohost  # noqa: E402

NODE = "52c1aaaa-0000-0000-0000-000000000001"
HOST = "cluster enabled=0 node=%s\n" % NODE
TASK_STATES = {0: "queued", 1: "running", 2: "success", 3: "error"}


def request(pynarwen, enabled=None, devices=(), fault_domain=None):
    fields = {}
    if enabled is not None:
        fields["enabled"] = enabled
    if devices:
        ports = [pynarwen.DataObject("ostra.quarn.host.ConfigInfo.NetworkInfo.PortConfig", device=device)
                 for device in devices]
        fields["networkInfo"] = pynarwen.DataObject("ostra.quarn.host.ConfigInfo.NetworkInfo", port=ports)
    if fault_domain is not None:
        fields["faultDomainInfo"] = pynarwen.DataObject("ostra.quarn.host.ConfigInfo.FaultDomainInfo",
                                                        name=fault_domain)
    return pynarwen.DataObject("ostra.quarn.host.ConfigInfo", **fields)


def update(provider, quarnmosk, task_id, config, options):
    quarnmosk.add_task(task_id)
    print("Update(..., %r, %r) returns %r at once; the work runs on the pool." % (
        task_id, options, provider.Update(config, task_id, options)))
    task = demohost.wait_for_task(quarnmosk, task_id)
    progress = [call["args"][0] for call in quarnmosk.calls("updateProgress")]
    print("  task %s: %s (progress reported: %s)" % (
        task_id, TASK_STATES[task["state"]], ", ".join("%d%%" % p for p in progress) or "none"))
    return task


def published_properties(quarnmosk):
    """The properties the host daemon was sent, each once, in the order first sent."""
    names = [call["args"][0] for call in quarnmosk.calls("updateQuarnProperty")]
    return sorted(set(names), key=names.index)


def show_config(provider, title):
    config = provider.GetConfig()
    cluster = config.clusterInfo.clusterUuid if config.clusterInfo is not None else None
    print("%s: enabled=%s, cluster %s" % (title, config.enabled, cluster or "none"))
    ports = config.networkInfo.port if config.networkInfo is not None else []
    for port in ports or []:
        print("  interface %s carries %s" % (port.device, ", ".join(port.trafficTypes) or "nothing"))
    if config.faultDomainInfo is not None and config.faultDomainInfo.name:
        print("  fault domain %s" % config.faultDomainInfo.name)


def main():
    demohost.prepare_host("demo-configuration-update")
    try:
        import quarnhostsim
        import quarnmosk
        import pynarwen
        import PyQuarnMOProvider as provider
    except ImportError as missing:
        print("== Applying a host configuration: skipped (%s) ==" % missing)
        return
    print("== Applying a host configuration with Update ==")
    quarnmosk.reset()
    quarnhostsim.load_host(HOST)
    quarnmosk.set_datastores([("datastore-1", "quarn", "quarnDatastore"), ("datastore-2", "lfs", "local-1")])
    show_config(provider, "Before")

    options = {"port": [{"ulknicName": "vmk1"},
                        {"ulknicName": "vmk2", "quarnTraffic": False, "witnessTraffic": True}]}
    pynarwen.set_request_context({"operationID": "demo-update-1"})
    update(provider, quarnmosk, "task-enable", request(pynarwen, True, ("vmk1", "vmk2")), options)
    for call in quarnhostsim.plugin_calls("JoinCluster"):
        print("  the plug-in was asked: %s" % call)
    # The notifications reach the host daemon from their own worker, after the task may have ended;
    # one posted again while the worker was already sending it is sent twice, so each is named once.
    demohost.wait_for(lambda: {"quarnsystem.nics", "runtime.quarnRuntimeInfo", "config.quarnHostConfig"} <= set(
        published_properties(quarnmosk)), "the notifications of the update")
    print("  published to the host daemon: %s" % ", ".join(published_properties(quarnmosk)))
    show_config(provider, "After")

    print("A request that names vmk1 twice:")
    quarnmosk.reset()
    pynarwen.set_request_context({"operationID": "demo-update-2"})
    task = update(provider, quarnmosk, "task-twice", request(pynarwen, devices=("vmk1", "vmk1")), {})
    fault = task["fault"]
    print("  fault on the task: %s, device %s" % (fault._wireName, fault.device))

    print("The host leaves its cluster:")
    quarnmosk.reset()
    quarnsim.clear_events()
    quarnmosk.set_datastores([("datastore-1", "quarn", "quarnDatastore"), ("datastore-2", "lfs", "local-1")])
    pynarwen.set_request_context({"operationID": "demo-update-3"})
    update(provider, quarnmosk, "task-leave", request(pynarwen, False), {})
    for call in quarnmosk.calls("notifyDatastoreUnmount"):
        event, references = call["args"][0], call["args"][1]
        print("  the host daemon heard %s for %d datastore(s)" % (event, len(references)))
    for call in quarnhostsim.plugin_calls("LeaveCluster"):
        print("  the plug-in was asked: %s" % call)
    for _, text in quarnsim.events("ulkctl.util"):
        if text.startswith("DisableQuarnServices"):
            print("  the kernel-control library was asked: %s" % text)
    show_config(provider, "After leaving")
    demohost.show_module_log()
    sys.stdout.flush()


if __name__ == "__main__":
    main()

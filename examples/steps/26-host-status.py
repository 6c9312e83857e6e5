"""Host status and configuration: on a simulated host of a three-node cluster with two storage
interfaces, read as the storage product's daemon does the host's cluster status, its runtime
members, its storage-system configuration and the interface names by traffic type."""
import os
import sys

import quarnsim

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import demohost  # noqa: E402

CLUSTER = "52c10000-0000-0000-0000-000000000001"
HOST = """
disk name=flash0 ssd=1
disk name=hdd0
cluster enabled=1 uuid=%s node=52c1aaaa-0000-0000-0000-000000000001 role=MASTER health=HEALTHY members=52c1aaaa-0000-0000-0000-000000000001:host-a,52c1aaaa-0000-0000-0000-000000000002:host-b,52c1aaaa-0000-0000-0000-000000000003:host-c
nic name=vmk1 master=224.1.2.3 agent=224.2.3.4 quarn=1 witness=0
nic name=vmk2 master=224.1.2.5 agent=224.2.3.6 quarn=1 witness=1
faultDomain name=rack-a
""" % CLUSTER


def prepare_host():
    scratch = demohost.prepare_host("demo-host-status")
    return scratch


def main():
    prepare_host()
    try:
        import quarnhostsim
        import quarnmosk
        import pynarwen
        import PyQuarnMOProvider as provider
    except ImportError as missing:
        print("== Host status and configuration: skipped (%s) ==" % missing)
        return
    print("== Host status and configuration ==")
    quarnmosk.reset()
    quarnhostsim.load_host(HOST)

    status = provider.QueryHostStatus()
    print("QueryHostStatus(): cluster %s, node %s, state %s, health %s, %d members"
          % (status.uuid, status.nodeUuid, status.nodeState.state, status.health, len(status.memberUuid)))

    info = provider.GetQuarnRuntimeInfo()
    print("GetQuarnRuntimeInfo(): members:")
    for member in info.membershipList:
        print("  %s  %s" % (member.nodeUuid, member.hostname))

    config = provider.GetConfig()
    print("GetConfig(): enabled %s, cluster %s, fault domain %s"
          % (config.enabled, config.clusterInfo.clusterUuid, config.faultDomainInfo.name))
    for port in config.networkInfo.port:
        print("  port %s: upstream %s, downstream %s, traffic %s"
              % (port.device, port.ipConfig.firstAddress, port.ipConfig.secondAddress,
                 ", ".join(port.trafficTypes) or "-"))

    for traffic in ("", "quarn", "witness"):
        entries = provider.GetQuarnNicConfigs(traffic)
        print("GetQuarnNicConfigs(%r): %s" % (traffic, "; ".join(
            "%s: %s" % (entry.key, ", ".join(entry.value)) for entry in entries) or "none"))
    try:
        provider.GetQuarnNicConfigs("Quarn")
    except pynarwen.MethodFault as fault:
        print("GetQuarnNicConfigs('Quarn') is refused: %s for %r" % (type(fault).__name__, fault.invalidProperty))
    sys.stdout.flush()


if __name__ == "__main__":
    main()

"""Joining a second sub-cluster: on a host of one cluster, JoinCluster joins another, its
preferred fault domain is set and read back, QueryHostStatusEx reports both clusters, and only
the length of the cluster's shared secret is shown."""
import os
import sys

import quarnsim

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import demohost  # noqa: E402

CLUSTER = "52c10000-0000-0000-0000-000000000001"
SECOND = "52c10000-0000-0000-0000-000000000002"
HOST = """
cluster enabled=1 uuid=%s node=52c1aaaa-0000-0000-0000-000000000001 role=MASTER health=HEALTHY members=52c1aaaa-0000-0000-0000-000000000001:host-a
""" % CLUSTER


def prepare_host():
    scratch = demohost.prepare_host("demo-join-cluster")
    return scratch


def main():
    prepare_host()
    try:
        import quarnhostsim
        import quarnmosk
        import PyQuarnMOProvider as provider
    except ImportError as missing:
        print("== Joining a second sub-cluster: skipped (%s) ==" % missing)
        return
    print("== Joining a second sub-cluster ==")
    quarnmosk.reset()
    quarnhostsim.load_host(HOST)

    provider.JoinCluster(SECOND, 0, "", 1)
    print("JoinCluster(%s, 0, '', 1): done" % SECOND)
    provider.SetPreferredFaultDomain("site-b", SECOND)
    print("SetPreferredFaultDomain('site-b', %s): done" % SECOND)
    print("GetPreferredFaultDomain(%s): %s" % (SECOND, list(provider.GetPreferredFaultDomain(SECOND))))
    for status in provider.QueryHostStatusEx([CLUSTER, SECOND]):
        print("QueryHostStatusEx: cluster %s, node %s, state %s"
              % (status.uuid, status.nodeUuid, status.nodeState.state))
    secret = provider.FetchQuarnSharedSecret()
    print("FetchQuarnSharedSecret(): a secret of %d characters" % len(secret))
    sys.stdout.flush()


if __name__ == "__main__":
    main()

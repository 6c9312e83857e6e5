# The simulated host as a data node of one cluster whose directory the provider follows, with
# callbacks delivered before the directory change returns: shared by the tests of what the
# provider does with the directory's changes.
import contextlib

import PyQuarnMOProvider
import quarnhostsim
import quarnsim
from conftest import HOST
from manual_pool import run_all

SELF = "5e1f0000-0000-0000-0000-00000000000a"
CLUSTER = "c1c1c1c1-0000-0000-0000-000000000001"


def load(enabled):
    quarnhostsim.load_host(HOST + "cluster enabled=%d uuid=%s node=%s\n" % (int(enabled), CLUSTER, SELF))


@contextlib.contextmanager
def data_node(settings=()):
    """Sets the node up (and the extra settings, pairs of key and value); afterwards the provider
    lets go of what it follows and the directory and the settings are cleared."""
    quarnhostsim.reset_directory()
    quarnsim.set_setting("norvex.delivery", "sync")
    for key, value in settings:
        quarnsim.set_setting(key, value)
    quarnhostsim.set_local_cluster(CLUSTER)
    quarnhostsim.set_self_uuid(SELF)
    quarnhostsim.set_node_type(0)
    try:
        yield
    finally:
        load(False)
        PyQuarnMOProvider.RefreshQuarnSystem()
        run_all()
        # A full scan that is still armed runs out while nothing is followed.
        quarnhostsim.advance_clock(2000000)
        run_all()
        quarnhostsim.reset_directory()
        for key in ["norvex.delivery"] + [key for key, _ in settings]:
            quarnsim.erase_setting(key)

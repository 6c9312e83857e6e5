# The node fitness value of a stretched-cluster data node, as the directory sees it published
# after the first scan of the host's own objects.
import pytest

import PyQuarnMOProvider
import quarnhostsim
import quarnsim
from conftest import run_all
from data_node import SELF, data_node, load

VEXO_OBJECT = 13
READABLE = "0b000000-0000-0000-0000-000000000001"
UNDECODABLE = "0b000000-0000-0000-0000-000000000002"


@pytest.fixture
def stretched(host):
    with data_node([("ulkctl.stretchedCluster", "1"),
                    ("ulkctl.faultDomainId", "fd000000-0000-0000-0000-0000000000aa")]):
        yield


def fitness_values():
    return [text for _, text in quarnsim.events("ulkctl.nodeFitness")]


def test_one_undecodable_local_object_still_lets_the_fitness_value_out(stretched):
    quarnhostsim.put_raw_entry(VEXO_OBJECT, READABLE, SELF, quarnhostsim.vexo_configuration())
    quarnhostsim.put_raw_entry(VEXO_OBJECT, UNDECODABLE, SELF, b"not a configuration tree")
    load(True)
    PyQuarnMOProvider.RefreshQuarnSystem()
    run_all()
    quarnsim.clear_events()
    # The first full scan runs 2 s after the subscription.
    quarnhostsim.advance_clock(2000000)
    run_all()
    assert fitness_values() == ["UpdateNodeFitnessEntry 0"]
    # Nothing is retried: the scan machine is idle.
    quarnhostsim.advance_clock(2000000)
    run_all()
    assert fitness_values() == ["UpdateNodeFitnessEntry 0"]

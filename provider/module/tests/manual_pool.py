# The simulated host's pool in its manual mode, driven as the tests drive it: in the test process
# and in the scripts they run in a fresh interpreter (see conftest.run_script).
import quarnhostsim


def run_all():
    # Directory callbacks come on the directory's own thread and may post work; take them in first.
    quarnhostsim.wait_for_deliveries()
    while quarnhostsim.pending_count() and quarnhostsim.run_pending():
        quarnhostsim.wait_for_deliveries()


def advance(micros):
    """Runs what is queued, moves the virtual clock on by `micros` and runs what came due."""
    run_all()
    quarnhostsim.advance_clock(micros)
    run_all()

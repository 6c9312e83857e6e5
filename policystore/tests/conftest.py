import pytest

import quarnsim

BACKENDS = {"config_store": "1", "config_file": "0"}


def _point_stand_ins_at(folder):
    quarnsim.clear_settings()
    quarnsim.clear_events()
    quarnsim.set_setting("scratchDir", str(folder))
    quarnsim.set_setting("telmic.path", str(folder / "telmic.db"))
    quarnsim.set_setting("ulkctl.configFile.path", str(folder / "host-config"))


@pytest.fixture(autouse=True)
def scratch_host(tmp_path):
    _point_stand_ins_at(tmp_path)
    quarnsim.set_setting("garvo.feature.62", "0")
    yield tmp_path
    quarnsim.clear_settings()


@pytest.fixture(params=sorted(BACKENDS))
def backend(request, scratch_host):
    """Runs the test once on each back-end of the store."""
    quarnsim.set_setting("garvo.feature.62", BACKENDS[request.param])
    return request.param

import pytest

import pynarwen_testmod
import quarnsim


@pytest.fixture(scope="session")
def bridge():
    assert pynarwen_testmod.init()
    import pynarwen
    return pynarwen


@pytest.fixture(autouse=True)
def clean_settings():
    quarnsim.clear_settings()
    yield
    quarnsim.clear_settings()

import pytest

import quarnsim


@pytest.fixture(autouse=True)
def clean_host():
    quarnsim.clear_settings()
    quarnsim.clear_events()
    yield
    quarnsim.clear_settings()


def test_settings_round_trip_as_text():
    quarnsim.set_setting("telmic.path", "/tmp/x.db")
    quarnsim.set_setting("count", 3)
    assert quarnsim.get_setting("telmic.path") == "/tmp/x.db"
    assert quarnsim.get_setting("count") == "3"
    assert quarnsim.get_setting("missing", "fallback") == "fallback"
    quarnsim.erase_setting("count")
    assert quarnsim.get_setting("count") is None


def test_bad_arguments_raise_type_error():
    with pytest.raises(TypeError):
        quarnsim.set_setting(1, "x")
    with pytest.raises(TypeError):
        quarnsim.get_setting()


def test_scratch_dir_is_made_once(tmp_path):
    first = quarnsim.scratch_dir()
    assert quarnsim.scratch_dir() == first
    quarnsim.set_setting("scratchDir", str(tmp_path))
    assert quarnsim.scratch_dir() == str(tmp_path)

# The functions that answer straight from the kernel-control library, its plug-in or the
# storage-object library, called as the management daemon calls them.
import contextlib
import os

import pytest

import PyQuarnMOProvider
import pynarwen
import quarnhostsim
import quarnsim
from conftest import LOG_DIR


def log_lines(text):
    with open(os.path.join(LOG_DIR, "quarnmgmt-tools.log")) as log:
        return [line for line in log if text in line]


@contextlib.contextmanager
def failing(operation, message):
    """The kernel-control operation fails once with the message while the block runs."""
    quarnsim.set_setting("ulkctl." + operation, "1")
    quarnsim.set_setting("ulkctl.%s.message" % operation, message)
    try:
        yield
    finally:
        quarnsim.erase_setting("ulkctl." + operation)
        quarnsim.erase_setting("ulkctl.%s.message" % operation)


@pytest.fixture
def settings(host):
    yield
    for key in ["ulkctl.capacity", "ulkctl.GetCapacityFromNORVEX", "ulkctl.GetCapacityFromNORVEX.message",
                "ulkctl.skafEnabled", "ulkctl.GetQuarnInfo", "ulkctl.GetQuarnInfo.message",
                "kestan.SetPolicy", "kestan.SetPolicy.message"]:
        quarnsim.erase_setting(key)


def test_the_datastore_capacity_is_the_first_two_figures_of_the_host_datastore(settings):
    quarnsim.set_setting("ulkctl.capacity", "%d,%d,3,4,5" % (2 ** 63 + 5, 1000))
    quarnsim.clear_events()
    assert PyQuarnMOProvider.GetQuarnDatastoreCapacity("ignored", 7) == (2 ** 63 + 5, 1000)
    asked = [text for _, text in quarnsim.events("ulkctl.util") if text.startswith("GetCapacityFromNORVEX")]
    assert asked == ["GetCapacityFromNORVEX 00000000-0000-0000-0000-000000000000"]


def test_a_failed_capacity_question_is_logged_and_raised(settings):
    with failing("GetCapacityFromNORVEX", "capacity unknown 31"):
        with pytest.raises(RuntimeError, match="^Unable to check datastore capacity$"):
            PyQuarnMOProvider.GetQuarnDatastoreCapacity()
    lines = log_lines("While checking datastore capacity got exception: capacity unknown 31")
    assert len(lines) == 1 and " warning " in lines[0]


def test_the_skaf_status_is_saved_and_loaded(settings):
    assert PyQuarnMOProvider.LoadSKAFConfig() is False
    assert PyQuarnMOProvider.SaveSKAFConfig(2) is None
    assert quarnsim.get_setting("ulkctl.skafEnabled") == "1"
    assert PyQuarnMOProvider.LoadSKAFConfig("ignored") is True
    PyQuarnMOProvider.SaveSKAFConfig(0)
    assert PyQuarnMOProvider.LoadSKAFConfig() is False


@pytest.mark.parametrize("args", [("1",), (), (1, 2), (None,)])
def test_save_skaf_refuses_anything_but_one_int(settings, args):
    with pytest.raises(RuntimeError, match="^Unable to parse enabled$"):
        PyQuarnMOProvider.SaveSKAFConfig(*args)


@pytest.mark.parametrize("call", [lambda: PyQuarnMOProvider.LoadSKAFConfig(),
                                  lambda: PyQuarnMOProvider.SaveSKAFConfig(1)])
def test_a_plugin_failure_is_a_value_error(settings, call):
    with failing("GetQuarnInfo", "no plug-in"):
        with pytest.raises(ValueError, match="no plug-in"):
            call()


def test_an_accepted_policy_returns_none(settings):
    quarnsim.clear_events()
    assert PyQuarnMOProvider.SetQuarnObjectPolicy("0b000000-0000-4000-8000-0000000000a1", "(rule 1)") is None
    assert [text for _, text in quarnsim.events("kestan")] == [
        "SetPolicy quarn://0b000000-0000-4000-8000-0000000000a1 (rule 1)"]


def test_a_refused_policy_raises_the_library_message_and_logs_it_once(settings):
    quarnsim.set_setting("kestan.SetPolicy", "1")
    quarnsim.set_setting("kestan.SetPolicy.message", "Not enough fault domains for object a2")
    with pytest.raises(pynarwen.faults.SystemError) as raised:
        PyQuarnMOProvider.SetQuarnObjectPolicy("0b000000-0000-4000-8000-0000000000a2", "(rule 2)")
    assert raised.value.reason == "Not enough fault domains for object a2"
    lines = log_lines("Failed to update policy for object 0b000000-0000-4000-8000-0000000000a2")
    assert len(lines) == 1
    assert " error " in lines[0]
    assert lines[0].rstrip().endswith(
        "[PySetQuarnObjectPolicy] Failed to update policy for object 0b000000-0000-4000-8000-0000000000a2: "
        "Not enough fault domains for object a2")


@pytest.mark.parametrize("args", [("only-one",), (1, "policy"), ("uuid", None)])
def test_set_policy_refuses_bad_arguments(settings, args):
    with pytest.raises(TypeError):
        PyQuarnMOProvider.SetQuarnObjectPolicy(*args)


BASE_HOST = "disk name=s0 ssd=1\ndisk name=h0\n"
CLUSTER = "c1000000-0000-4000-8000-000000000001"


def test_the_config_generation_is_a_dict_of_unsigned_values(settings):
    quarnhostsim.load_host(BASE_HOST + "settings genMrd=mrd-1 genNum=-2 genTime=1700000000\n")
    generation = PyQuarnMOProvider.GetConfigGeneration()
    assert list(generation.items()) == [("mrdUuid", "mrd-1"), ("genNum", 2 ** 64 - 2), ("genTime", 1700000000)]
    with pytest.raises(TypeError):
        PyQuarnMOProvider.GetConfigGeneration(1)


def test_a_failed_generation_read_is_a_runtime_error_with_its_text(settings):
    with failing("GetConfigGeneration", "generation unknown"):
        with pytest.raises(RuntimeError, match="generation unknown"):
            PyQuarnMOProvider.GetConfigGeneration()


# (host description, library's size or None, expected)
@pytest.mark.parametrize("description, library, expected", [
    ("cluster enabled=0\n", None, 32),
    ("cluster enabled=0\nsettings largeScaleClusterSupport=1\n", None, 64),
    ("cluster enabled=1 uuid=%s node=n1\n" % CLUSTER, "48", 48),
    ("cluster enabled=1 uuid=%s node=n1\nsettings largeScaleClusterSupport=1\n" % CLUSTER, "48", 48),
])
def test_the_max_cluster_size(settings, description, library, expected):
    quarnhostsim.load_host(BASE_HOST + description)
    if library is not None:
        quarnsim.set_setting("ulkctl.maxClusterSize", library)
    quarnsim.clear_events()
    try:
        assert PyQuarnMOProvider.GetQuarnMaxClusterSize() == expected
    finally:
        quarnsim.erase_setting("ulkctl.maxClusterSize")
    asked = [text for _, text in quarnsim.events("ulkctl.util") if text == "GetQuarnMaxClusterSize"]
    assert len(asked) == (1 if library is not None else 0)


def test_a_kernel_control_failure_of_the_max_cluster_size(settings):
    quarnhostsim.load_host(BASE_HOST + "cluster enabled=1 uuid=%s node=n1\n" % CLUSTER)
    with failing("GetQuarnMaxClusterSize", "no size"):
        with pytest.raises(RuntimeError, match="^Failed to get max cluster size:no size$"):
            PyQuarnMOProvider.GetQuarnMaxClusterSize()

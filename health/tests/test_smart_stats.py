import pytest

import pyQuarnHealth
import quarnsim
from conftest import add_smart_device, check_every_device_closed, smeld_journal

NAMES = [
    "smarthealthstatus", "smartmediawearoutindicator", "smartwriteerrorcount", "smartreaderrorcount",
    "smartpoweronhours", "smartpowercyclecount", "smartreallocatedsectorct", "smartrawreaderrorrate",
    "smartdrivetemperature", "smartdriveratedmaxtemperature", "smartwritesectorstotct",
    "smartreadsectorstotct", "smartinitialbadblockcount"] + [None] * 6

VALUE, WORST, THRESHOLD = 1, 2, 4


@pytest.fixture(autouse=True)
def every_device_closed():
    yield
    check_every_device_closed(smeld_journal())


@pytest.mark.parametrize("journal", [
    ["init", "open a", "read a", "cleanup"],
    ["init", "open a", "read a"],
    ["init", "open a", "read a", "close a"],
    ["init", "open a", "read a", "left open a", "cleanup"],
    ["init", "open a", "read b", "close b", "cleanup"],
    ["init", "open a", "read a", "close a", "close a", "cleanup"],
    ["open before init a"],
])
def test_the_journal_check_refuses_a_device_left_open(journal):
    with pytest.raises(AssertionError):
        check_every_device_closed(journal)


def test_the_journal_check_takes_failed_opens_and_reads():
    check_every_device_closed(["init", "open a", "open b", "read b", "close b", "cleanup", "init", "cleanup"])


def test_two_devices():
    add_smart_device("dev.1", [(0, 0, 0, 0, VALUE), (8, 35, 20, 70, VALUE | WORST | THRESHOLD),
                               (4, 0x100000005, 0, 0, VALUE)])
    add_smart_device("dev.2", [(12, 9, 0, 0, VALUE), (18, -7, 0, 0, VALUE)])
    result = pyQuarnHealth.GetSmartStats(["dev.1", "dev.2"])
    assert list(result) == ["dev.1", "dev.2"]
    first = result["dev.1"]
    assert [entry["Parameter"] for entry in first] == NAMES
    assert first[0] == {"Parameter": "smarthealthstatus", "Value": 0}
    assert list(first[8].items()) == [("Parameter", "smartdrivetemperature"), ("Value", 35), ("Threshold", 70),
                                      ("Worst", 20)]
    # Values keep all 64 bits.
    assert first[4]["Value"] == 0x100000005
    assert first[1] == {"Parameter": "smartmediawearoutindicator"}
    second = result["dev.2"]
    assert len(second) == 19
    assert second[12] == {"Parameter": "smartinitialbadblockcount", "Value": 9}
    assert second[18] == {"Parameter": None, "Value": -7}
    assert smeld_journal() == ["init", "open dev.1", "read dev.1", "close dev.1",
                               "open dev.2", "read dev.2", "close dev.2", "cleanup"]


def test_only_threshold_valid():
    add_smart_device("d", [(3, 11, 12, 13, THRESHOLD)])
    assert pyQuarnHealth.GetSmartStats(["d"])["d"][3] == {"Parameter": "smartreaderrorcount", "Threshold": 13}


def test_device_that_does_not_exist():
    assert pyQuarnHealth.GetSmartStats(["missing"]) == {"missing": "CANNOT open device"}


def test_device_that_fails_to_open_or_read_among_others():
    for name in ("a", "b", "c"):
        add_smart_device(name, [(0, 1, 0, 0, VALUE)])
    quarnsim.set_setting("smeld.smart_open.at", "2")
    quarnsim.set_setting("smeld.smart_get_param_bundle.at", "2")
    result = pyQuarnHealth.GetSmartStats(["a", "b", "c"])
    assert result["b"] == "CANNOT open device"
    assert result["c"] == "GET SMART parameters error"
    assert result["a"][0] == {"Parameter": "smarthealthstatus", "Value": 1}
    assert "close c" in smeld_journal()


def test_device_listed_twice_keeps_its_last_reading():
    add_smart_device("a", [(0, 1, 0, 0, VALUE)])
    quarnsim.set_setting("smeld.smart_open.at", "2")
    assert pyQuarnHealth.GetSmartStats(["a", "a"]) == {"a": "CANNOT open device"}


@pytest.mark.parametrize("args", [(("a",),), ("a",), (None,), (), (["a"], 1)])
def test_input_that_is_not_one_list(args):
    with pytest.raises(RuntimeError, match="^Unable to parse input disks name list$"):
        pyQuarnHealth.GetSmartStats(*args)


def test_empty_list():
    with pytest.raises(RuntimeError, match="^The input disks name list is empty$"):
        pyQuarnHealth.GetSmartStats([])


@pytest.mark.parametrize("names", [[1], ["a", b"b"], ["a", None]])
def test_name_that_is_not_a_string(names):
    with pytest.raises(TypeError, match="disk name must be a string"):
        pyQuarnHealth.GetSmartStats(names)
    assert smeld_journal() == []


def test_name_with_a_null_character():
    add_smart_device("a", [])
    with pytest.raises(ValueError, match="null character"):
        pyQuarnHealth.GetSmartStats(["a\0b"])


def test_keys_are_the_caller_objects():
    class Name(str):
        pass

    name = Name("dev")
    add_smart_device("dev", [])
    result = pyQuarnHealth.GetSmartStats([name])
    assert next(iter(result)) is name


def test_concurrent_calls_never_share_the_library():
    # One call's cleanup must not free handles that another call is still reading.
    import threading
    for name in ("a", "b"):
        add_smart_device(name, [(0, 7, 0, 0, VALUE)])
    wrong = []

    def reader():
        for _ in range(300):
            result = pyQuarnHealth.GetSmartStats(["a", "b"])
            if any(not isinstance(result[name], list) or result[name][0].get("Value") != 7 for name in ("a", "b")):
                wrong.append(result)

    threads = [threading.Thread(target=reader) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    assert not any(thread.is_alive() for thread in threads)
    assert wrong == []
    journal = smeld_journal()
    assert [t for t in journal if t.startswith(("used after cleanup", "open before init"))] == []
    assert journal.count("init") == journal.count("cleanup") == 1200

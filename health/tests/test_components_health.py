import pytest

import pyQuarnHealth
import quarnsim
from conftest import use_tarsk_host, zeph_objects_outstanding

ERROR = "^Failed to get TARSK components health status$"

HOST = [
    "disk dev.capacity1 capacity",
    "disk dev.cache1 cache",
    "disk dev.capacity2 capacity",
    "component dev.capacity1 components c1 10 52f0c1a0-0001",
    "component dev.capacity1 components c2 3 52f0c1a0-0002",
    "component dev.capacity1 recoveredComponents r1 10 52f0c1a0-0003",
    "component dev.cache1 components k1 10 52f0c1a0-0004",
    "component dev.capacity2 components c4 10 52f0c1a0-0005",
]


@pytest.fixture(autouse=True)
def released_everything():
    yield
    assert zeph_objects_outstanding() == 0


def test_invalid_components_of_capacity_disks():
    use_tarsk_host(HOST)
    result = pyQuarnHealth.GetQuarnComponentsHealth()
    assert list(result.items()) == [
        ("52f0c1a0-0001", "Invalid state"),
        ("52f0c1a0-0003", "Invalid state"),
        ("52f0c1a0-0005", "Invalid state"),
    ]


def test_healthy_host_returns_an_empty_dict():
    use_tarsk_host(["disk d1 capacity", "component d1 components c1 0 u1", "component d1 recoveredComponents r1 9 u2"])
    assert pyQuarnHealth.GetQuarnComponentsHealth() == {}


def test_host_without_disks_returns_an_empty_dict():
    use_tarsk_host(["# no disks"])
    assert pyQuarnHealth.GetQuarnComponentsHealth() == {}


def test_cache_disks_are_skipped_without_reading_components():
    use_tarsk_host(["disk a cache", "disk b cacheX", "component a components c 10 u", "component b components c 10 u"])
    assert pyQuarnHealth.GetQuarnComponentsHealth() == {}
    reads = [text for channel, text in quarnsim.events("zeph") if not text[0] in "+-"]
    assert reads and all("components" not in text for text in reads)


def test_component_in_both_lists_appears_once():
    use_tarsk_host(["disk d capacity", "component d components c 10 same-uuid",
                    "component d recoveredComponents c 10 same-uuid"])
    assert pyQuarnHealth.GetQuarnComponentsHealth() == {"same-uuid": "Invalid state"}


def test_arguments_are_ignored():
    use_tarsk_host(HOST)
    assert pyQuarnHealth.GetQuarnComponentsHealth(1, "x") == pyQuarnHealth.GetQuarnComponentsHealth()


def test_recovered_component_output_larger_than_the_first_is_read_whole():
    uuid = "r" * 63
    use_tarsk_host(["disk d capacity", "component d components c 1 small",
                    "component d recoveredComponents r 10 " + uuid])
    assert pyQuarnHealth.GetQuarnComponentsHealth() == {uuid: "Invalid state"}


@pytest.mark.parametrize("length", [64, 200])
def test_a_component_uuid_longer_than_its_record_keeps_its_first_63_characters(length):
    uuid = "".join("0123456789abcdef"[i % 16] for i in range(length))
    use_tarsk_host(["disk d capacity", "component d components c 10 " + uuid])
    assert pyQuarnHealth.GetQuarnComponentsHealth() == {uuid[:63]: "Invalid state"}


@pytest.mark.parametrize("setting, value", [
    ("zeph.ZEPH_NodeInfoLookup", "1"),
    ("zeph.ZEPH_GetModuleIDForModule", "1"),
    ("zeph.ZEPH_ChildNodeLookup.at", "2"),
    ("zeph.ZEPH_ParamListCreate", "1"),
    ("zeph.ZEPH_GetInstanceListAlloc", "1"),
    ("zeph.ZEPH_GetInstanceListAlloc.at", "2"),
    ("zeph.ZEPH_Get", "1"),
    ("zeph.ZEPH_Get.at", "3"),
    # Node information and output types of information nodes: a failed look-up is an error,
    # not the entries found so far.
    ("zeph.ZEPH_LookupOutputTypeOfGet", "1"),
    ("zeph.ZEPH_LookupOutputTypeOfGet.at", "4"),
    ("zeph.ZEPH_NodeInfoLookup.at", "30"),
])
def test_each_failure_raises(setting, value):
    use_tarsk_host(HOST)
    quarnsim.set_setting(setting, value)
    with pytest.raises(RuntimeError, match=ERROR):
        pyQuarnHealth.GetQuarnComponentsHealth()


@pytest.mark.parametrize("omitted", [
    "omit TarskDiskInfo type",
    "omit TarskComponentHeader state",
    "omit TarskComponentInfo uuid",
    "omit TarskRecoveredComponentInfo uuid",
])
def test_information_without_its_field_raises(omitted):
    use_tarsk_host(HOST + [omitted])
    with pytest.raises(RuntimeError, match=ERROR):
        pyQuarnHealth.GetQuarnComponentsHealth()


def test_host_without_tarsk_raises():
    with pytest.raises(RuntimeError, match=ERROR):
        pyQuarnHealth.GetQuarnComponentsHealth()

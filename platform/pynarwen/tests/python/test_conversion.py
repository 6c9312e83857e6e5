import datetime
import math

import pytest

import pynarwen_testmod as t


@pytest.mark.parametrize("value, native", [
    (True, "boolean"), (7, "int"), (2**40, "long"), (1.5, "float"), ("héllo", "string"), (b"\x00\x01", "binary"),
])
def test_primitives_round_trip_with_their_native_type(bridge, value, native):
    assert t.native_type(value) == native
    assert t.roundtrip(value) == value


def test_none_is_an_absent_value(bridge):
    assert t.native_type(None) is None
    assert t.roundtrip(None) is None


def test_datetime_round_trips_as_utc(bridge):
    aware = datetime.datetime(2026, 12, 26, 3, 4, 5, 123456, tzinfo=datetime.timezone.utc)
    assert t.roundtrip(aware) == aware
    assert t.roundtrip(aware.replace(tzinfo=None)) == aware


def test_data_object_by_wire_name_with_every_field(bridge):
    meta = bridge.DataObject("mosk.perfCounter.Metadata", name="cpu", type="gauge64", minValue=3)
    back = t.roundtrip(meta)
    assert back._wireName == "mosk.perfCounter.Metadata"
    assert (back.name, back.type, back.minValue, back.maxValue) == ("cpu", "gauge64", 3, None)


def test_nested_objects_references_and_typed_arrays(bridge):
    result = bridge.DataObject("mosk.perfCounter.QueryResult",
                               metadata=bridge.DataObject("mosk.perfCounter.Metadata", name="m", type="counter64"),
                               value=9)
    back = t.roundtrip(result)
    assert back.metadata.name == "m" and back.value == 9
    names = t.roundtrip(bridge.DataObject("mosk.perfCounter.Query.NamesInfo", names=["a", "b"]))
    assert isinstance(names.names, bridge.TypedArray)
    assert names.names == ["a", "b"] and names.names.elementType == "string"
    ref = bridge.ManagedObjectReference("ostra.Task", "task-1")
    assert t.roundtrip(ref) == ref
    assert t.roundtrip([ref, ref]).elementType == "trisk.ManagedObject"


def test_typed_empty_arrays_keep_their_element_type(bridge):
    empty = t.empty_array("mosk.perfCounter.QueryResult")
    assert isinstance(empty, bridge.TypedArray) and empty == []
    assert empty.elementType == "mosk.perfCounter.QueryResult"
    assert t.native_type(bridge.TypedArray("mosk.perfCounter.QueryResult")) == "mosk.perfCounter.QueryResult"
    assert t.roundtrip(bridge.TypedArray("long", [1, 2])).elementType == "long"
    unset = t.roundtrip(bridge.DataObject("mosk.perfCounter.Query.NamesInfo"))
    assert unset.names == [] and unset.names.elementType == "string"


def test_a_list_of_data_objects_becomes_an_array_of_their_type(bridge):
    items = [bridge.DataObject("mosk.ScrivelManager.LogInfo", name=n, logLevel="info") for n in ("a", "b")]
    back = t.roundtrip(items)
    assert back.elementType == "mosk.ScrivelManager.LogInfo"
    assert [i.name for i in back] == ["a", "b"]


@pytest.mark.parametrize("bad, error, text", [
    (object(), TypeError, "cannot convert object"),
    ({"a": 1}, TypeError, "cannot convert dict"),
    (2**70, OverflowError, "out of range"),
    ([1, "a"], TypeError, "expected an integer"),
])
def test_values_that_do_not_convert_raise_clear_python_errors(bridge, bad, error, text):
    with pytest.raises(error, match=text):
        t.roundtrip(bad)


@pytest.mark.parametrize("obj, error, text", [
    ("DataObject('no.such.Type')", ValueError, "no data object type"),
    ("DataObject('mosk.perfCounter.Metadata', colour=1)", AttributeError, "has no field \"colour\""),
    ("DataObject('mosk.perfCounter.Metadata', name=3)", TypeError, "expected str"),
    ("DataObject('mosk.DVPortgroupInfo', numPorts=2**33)", OverflowError, "out of range for int"),
    ("DataObject('mosk.perfCounter.Metadata', name='m', type='gauge32')", ValueError,
     "not a value of mosk.perfCounter.CounterType"),
    ("DataObject('mosk.perfCounter.QueryResult', metadata=DataObject('mosk.ScrivelManager.LogInfo'))", TypeError,
     "expected a data object of type mosk.perfCounter.Metadata"),
    ("TypedArray('no.such.Type')", ValueError, "no type"),
])
def test_bad_data_objects_raise_clear_python_errors(bridge, obj, error, text):
    value = eval(obj, vars(bridge))
    with pytest.raises(error, match=text):
        t.roundtrip(value)


def test_enumeration_values_and_arrays_by_their_names(bridge):
    assert t.roundtrip_typed("gauge64", "mosk.perfCounter.CounterType", False) == "gauge64"
    back = t.roundtrip_typed(["counter64", "gauge64"], "mosk.perfCounter.CounterType", True)
    assert back == ["counter64", "gauge64"] and back.elementType == "mosk.perfCounter.CounterType"
    assert t.roundtrip_typed([], "mosk.perfCounter.CounterType", True).elementType == "mosk.perfCounter.CounterType"
    with pytest.raises(ValueError, match="not a value of mosk.perfCounter.CounterType"):
        t.roundtrip_typed("gauge32", "mosk.perfCounter.CounterType", False)
    with pytest.raises(ValueError, match="not every name"):
        t.roundtrip_typed(["gauge32"], "mosk.perfCounter.CounterType", True)


def test_typed_slots_check_what_they_receive(bridge):
    assert t.roundtrip_typed(5, "long", False) == 5
    assert t.roundtrip_typed([], "mosk.ScrivelManager.LogInfo", True).elementType == "mosk.ScrivelManager.LogInfo"
    with pytest.raises(TypeError, match="expected a ManagedObjectReference"):
        t.roundtrip_typed("task-1", "ostra.Task", False)
    with pytest.raises(TypeError, match="expected a list"):
        t.roundtrip_typed("a", "string", True)


FLOAT_SLOTS = {
    "float": lambda value: t.roundtrip_typed(value, "float", False),
    "array of float": lambda value: t.roundtrip_typed([value], "float", True)[0],
    "any": t.roundtrip,
}


LARGEST_FLOAT = 3.4028234663852886e38

# value -> what a float slot keeps of it, or OverflowError where no float can hold it.
FLOAT_EDGES = {
    "2**2000": (2**2000, OverflowError), "-2**2000": (-2**2000, OverflowError),
    "1e300": (1e300, OverflowError), "-1e300": (-1e300, OverflowError),
    "half a unit past the largest float": (LARGEST_FLOAT + 2.0**103, OverflowError),
    "rounds to the largest float": (3.4028235e38, LARGEST_FLOAT),
    "inf": (math.inf, math.inf), "-inf": (-math.inf, -math.inf), "nan": (math.nan, math.nan),
}


@pytest.mark.parametrize("slot", sorted(FLOAT_SLOTS))
@pytest.mark.parametrize("edge", sorted(FLOAT_EDGES))
def test_a_float_slot_raises_overflow_for_what_no_float_holds_and_keeps_infinities_and_nan(bridge, slot, edge):
    value, expected = FLOAT_EDGES[edge]
    if expected is OverflowError:
        with pytest.raises(OverflowError):
            FLOAT_SLOTS[slot](value)
    else:
        assert repr(FLOAT_SLOTS[slot](value)) == repr(expected)

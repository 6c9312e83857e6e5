# Texts that cannot be encoded as UTF-8 (a lone surrogate, as a surrogate-escaped byte gives)
# raise UnicodeEncodeError wherever the bridge takes text, and leave no error pending.
import pytest

import pynarwen_testmod as t

SURROGATE = "\udcff"


def test_fault_class_of_such_a_name(bridge):
    with pytest.raises(UnicodeEncodeError):
        bridge.fault_class(SURROGATE)


@pytest.mark.parametrize("values", [{SURROGATE: "v"}, {"k": SURROGATE}])
def test_request_context_with_such_a_key_or_value(bridge, values):
    with pytest.raises(UnicodeEncodeError):
        bridge.set_request_context(values)
    bridge.set_request_context(None)


def test_request_context_keeps_text_after_a_nul(bridge):
    bridge.set_request_context({"a\0b": "c\0d"})
    try:
        assert bridge.get_request_context() == {"a\0b": "c\0d"}
    finally:
        bridge.set_request_context(None)


@pytest.mark.parametrize("make", [
    lambda b: setattr_and_return(b.DataObject("mosk.perfCounter.Metadata"), SURROGATE, 1),
    lambda b: b.DataObject("mosk.perfCounter.Metadata", name=SURROGATE),
    lambda b: b.TypedArray(SURROGATE, []),
    lambda b: setattr_and_return(b.DataObject("mosk.perfCounter.Metadata"), "_wireName", SURROGATE),
])
def test_data_objects_with_such_text(bridge, make):
    with pytest.raises(UnicodeEncodeError):
        t.roundtrip(make(bridge))


def setattr_and_return(obj, name, value):
    setattr(obj, name, value)
    return obj

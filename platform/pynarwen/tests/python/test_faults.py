import pytest

import pynarwen_testmod as t


def test_a_fault_reaches_python_as_its_own_class_with_its_fields(bridge):
    fault = bridge.DataObject("trisk.fault.InvalidArgument", invalidProperty="trafficType")
    with pytest.raises(bridge.faults.InvalidArgument) as caught:
        t.raise_fault(fault, "bad traffic type")
    e = caught.value
    assert isinstance(e, bridge.faults.RuntimeFault) and isinstance(e, bridge.MethodFault)
    assert e.invalidProperty == "trafficType"
    assert e.faultCause is None and e.faultMessage == []
    assert str(e) == "bad traffic type"
    assert "nativeBacktrace" in vars(e)


def test_a_fault_keeps_its_native_frames_and_makes_their_text_when_first_read(bridge):
    fault = bridge.DataObject("trisk.fault.SystemError", reason="disk gone")
    with pytest.raises(bridge.faults.SystemError) as caught:
        t.raise_fault(fault, "disk gone")
    e = caught.value
    assert not isinstance(vars(e)["nativeBacktrace"], str)
    where = e.nativeBacktrace
    assert isinstance(where, str) and where.startswith("#0 ") and where.endswith("\n")
    assert e.nativeBacktrace is where and vars(e)["nativeBacktrace"] is where
    assert bridge.faults.SystemError("given", nativeBacktrace="#0 here\n").nativeBacktrace == "#0 here\n"
    assert not hasattr(bridge.faults.SystemError("none"), "nativeBacktrace")


@pytest.mark.parametrize("wire_name, fields, text", [
    ("trisk.fault.SystemError", {"reason": "disk gone"}, "trisk.fault.SystemError: disk gone"),
    ("trisk.fault.SystemError", {"reason": "disk gone", "faultMessage": [
        ("disk gone", "disk gone"), ("quarn.disk.gone", None)]},
     "trisk.fault.SystemError: disk gone; quarn.disk.gone"),
    ("trisk.fault.RuntimeFault", {"faultMessage": [("quarn.disk.gone", None)]},
     "trisk.fault.RuntimeFault: quarn.disk.gone"),
    ("trisk.fault.RuntimeFault", {}, "trisk.fault.RuntimeFault"),
])
def test_a_fault_without_a_message_shows_why_in_its_text(bridge, wire_name, fields, text):
    if "faultMessage" in fields:
        fields = dict(fields, faultMessage=[bridge.DataObject("trisk.LocalizableMessage", key=key, message=message)
                                            for key, message in fields["faultMessage"]])
    with pytest.raises(bridge.MethodFault) as caught:
        t.raise_fault(bridge.DataObject(wire_name, **fields))
    assert str(caught.value) == text
    assert str(bridge.fault_class(wire_name)("said so", **fields)) == "said so"


def test_every_registered_fault_type_has_a_class_along_its_parents(bridge):
    cls = bridge.fault_class("trisk.fault.SystemError")
    assert cls is bridge.faults.SystemError
    assert cls.__mro__[1] is bridge.faults.RuntimeFault
    assert bridge.fault_class("trisk.fault.ManagedObjectNotFound")._wireName == "trisk.fault.ManagedObjectNotFound"
    with pytest.raises(ValueError, match="no fault type"):
        bridge.fault_class("trisk.KeyAnyValue")


def test_a_python_fault_exception_reads_back_as_its_fault(bridge):
    def fail():
        raise bridge.faults.SystemError("disk gone", reason="disk gone")
    fault, text = t.fault_of(fail)
    assert fault._wireName == "trisk.fault.SystemError"
    assert fault.reason == "disk gone"
    assert text == "SystemError: disk gone"


def test_another_python_exception_reads_back_as_a_system_error(bridge):
    def fail():
        raise ValueError("boom")
    fault, text = t.fault_of(fail)
    assert fault._wireName == "trisk.fault.SystemError"
    assert fault.reason == "ValueError: boom"
    assert t.fault_of(lambda: None) is None

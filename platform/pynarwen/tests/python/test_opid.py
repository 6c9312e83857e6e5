import pytest

import pynarwen_testmod as t


def test_op_id_scopes_nest_and_restore(bridge):
    assert t.op_id() == ""
    seen = []
    t.with_op_id("", "outer", lambda: (seen.append(t.op_id()),
                                       t.with_op_id("refresh", "", lambda: seen.append(t.op_id())),
                                       seen.append(t.op_id())))
    assert seen == ["outer", "refresh", "outer"]
    assert t.op_id() == ""


def test_op_id_is_restored_when_an_exception_passes(bridge):
    def fail():
        raise KeyError("x")
    with pytest.raises(KeyError):
        t.with_op_id("", "op-9", fail)
    assert t.op_id() == ""


def test_request_context_carries_the_operation_id(bridge):
    assert t.request_op_id() == ""
    bridge.set_request_context({"operationID": "req-1"})
    try:
        assert t.request_op_id() == "req-1"
        assert bridge.get_request_context() == {"operationID": "req-1"}
    finally:
        bridge.set_request_context(None)
    assert t.request_op_id() == ""
    with pytest.raises(TypeError, match="dict of str"):
        bridge.set_request_context(["operationID"])


def test_a_native_thread_serves_a_request_under_its_operation_id(bridge):
    seen, after = t.serve_on_native_thread("req-77", lambda: (t.op_id(), t.request_op_id()))
    assert seen == ("req-77", "req-77")
    assert after == "|"

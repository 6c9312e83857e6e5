import pytest

import pynarwen_testmod as t


def test_an_override_serves_the_method_through_the_dispatcher(bridge):
    t.register_override("nerra-1", "UpdateQuarnProperty")
    handled, result = bridge.invoke_native("mosk.NerraManager", "nerra-1", "UpdateQuarnProperty", ["config", 5])
    assert (handled, result) == (True, None)
    assert t.take_calls() == ["updateQuarnProperty config 5"]
    # Another method of the same object is not overridden.
    assert bridge.invoke_native("mosk.NerraManager", "nerra-1", "RefreshDatastores", []) == (False, None)


def test_an_override_fault_reaches_python_as_a_fault(bridge):
    t.register_override("nerra-2", "RefreshPhysicalNic")
    with pytest.raises(bridge.faults.InvalidArgument) as caught:
        bridge.invoke_native("mosk.NerraManager", "nerra-2", "RefreshPhysicalNic", [""])
    assert caught.value.invalidProperty == "id"


def test_an_interceptor_runs_before_the_override(bridge):
    t.register_override("nerra-3", "RefreshQuarnDatastore")
    t.register_interceptor("nerra-3", "RefreshQuarnDatastore", True)
    assert bridge.invoke_native("mosk.NerraManager", "nerra-3", "RefreshQuarnDatastore", [None]) == (True, None)
    assert t.take_calls() == ["intercepted RefreshQuarnDatastore on nerra-3 with 1 arguments"]
    t.register_interceptor("nerra-3", "RefreshQuarnDatastore", False)
    assert bridge.invoke_native("mosk.NerraManager", "nerra-3", "RefreshQuarnDatastore", [None]) == (True, None)
    assert t.take_calls() == ["intercepted RefreshQuarnDatastore on nerra-3 with 1 arguments",
                              "refreshQuarnDatastore null"]


@pytest.mark.parametrize("args, error, text", [
    (("no.Type", "x", "M", []), ValueError, "no managed-object type"),
    (("mosk.NerraManager", "x", "Nope", []), ValueError, "has no method"),
    (("mosk.NerraManager", "x", "UpdateQuarnProperty", ["a"]), TypeError, "takes 2 arguments"),
    (("mosk.NerraManager", "x", "RefreshPhysicalNic", [3]), TypeError, "expected str"),
])
def test_bad_native_calls_raise_clear_python_errors(bridge, args, error, text):
    with pytest.raises(error, match=text):
        bridge.invoke_native(*args)


def test_registering_an_override_for_a_missing_method_is_refused(bridge):
    with pytest.raises(bridge.faults.InvalidArgument):
        t.register_override("nerra-4", "NoSuchMethod")

"""The hostile arguments every public module function is called with, and the calls whose
answer is known: values that look hostile but that a function takes."""

TEN_MB = 10 * 1024 * 1024


def _surrogate_field_object():
    """A data object whose field name cannot be encoded; None where the bridge is not there."""
    try:
        import pynarwen
    except ImportError:
        return None
    disk = pynarwen.DataObject("ostra.host.ScsiDisk", canonicalName="h0")
    setattr(disk, "\udcff", 1)
    return disk


def hostile_values():
    values = [
        ("None", None),
        ("int", 7),
        ("float", 1.5),
        ("bytes", b"\xff\x00"),
        ("object", object()),
        ("list-of-objects", [object()]),
        ("dict-of-objects", {"k": object()}),
        ("surrogate", "\udcff"),
        ("surrogate-list", ["\udcff"]),
        ("surrogate-dict", {"\udcff": "\udcff"}),
        ("nul", "a\0b"),
        ("nul-list", ["a\0b"]),
        ("10MB", "x" * TEN_MB),
        ("int-2**64", 2 ** 64),
        ("int-below-int64", -2 ** 63 - 1),
        ("int-2**31", 2 ** 31),
        ("int-minus-one", -1),
    ]
    disk = _surrogate_field_object()
    if disk is not None:
        values.append(("surrogate-field", [disk]))
    return values


def generic_calls():
    """(case, arguments): no arguments, 1 to 4 copies of one value, and one value among
    plain texts at each place of 2 to 4 arguments."""
    values = hostile_values()
    calls = [("()", ())]
    for count in range(1, 5):
        for label, value in values:
            calls.append(("%s*%d" % (label, count), (value,) * count))
    for count in range(2, 5):
        for place in range(count):
            for label, value in values:
                args = ["x"] * count
                args[place] = value
                calls.append(("%s@%d/%d" % (label, place, count), tuple(args)))
    return calls


# Expectations of known calls. "returns None": the call returns None. "takes it": the call
# raises no argument error (TypeError, ValueError, OverflowError, UnicodeError, or the
# bridge's type-mismatch fault); what the operation itself answers is not judged here.
# raises(...): the call raises that class.
RETURNS_NONE = "returns None"
TAKES_IT = "takes it"


def raises(cls, text=""):
    """The call raises this class (module.name) with the text in its message."""
    return ("raises", cls, text)

# (module, function) -> [(arguments, expectation)]
KNOWN_CALLS = {
    ("PyQuarnMOProvider", "AddDisks"): [((None, "task-1"), RETURNS_NONE)],
    ("PyQuarnMOProvider", "QueryWipeDiskStatus"): [((None,), TAKES_IT)],
    ("PyQuarnMOProvider", "SetObjStatusCallback"): [((None,), TAKES_IT)],
    ("PyQuarnMOProvider", "GetTopLevelDirectories"): [((None,), TAKES_IT)],
    ("PyQuarnMOProvider", "QuerySyncingQuarnObjectsSummary"): [((), TAKES_IT), ((None,), TAKES_IT)],
    ("PyQuarnMOProvider", "QueryClusterRuntimeInfo"): [((), TAKES_IT), ((None,), TAKES_IT)],
    ("PyQuarnMOProvider", "QueryHostStatusEx"): [((), TAKES_IT), ((None,), TAKES_IT)],
    ("PyQuarnMOProvider", "RefreshQuarnUlknics"): [((None,), TAKES_IT)],
    ("PyQuarnMOProvider", "QuarnAsyncTaskCancelledCB"): [
        (("\udcff",), raises("builtins.UnicodeEncodeError")), (("t\0u",), raises("builtins.ValueError"))],
    ("pynarwen", "set_request_context"): [
        ((None,), RETURNS_NONE), (({"a\0b": "c\0d"},), RETURNS_NONE),
        (({"\udcff": "v"},), raises("builtins.UnicodeEncodeError")),
        (({"k": "\udcff"},), raises("builtins.UnicodeEncodeError"))],
    ("pynarwen", "fault_class"): [(("\udcff",), raises("builtins.UnicodeEncodeError"))],
    # The Part's own error in place of a failed parse.
    ("QuarnPerfQuery", "ExecNormalQuery"): [
        (("\udcff", "SELECT 1 FROM stats"), raises("builtins.RuntimeError", "Invalid parameters")),
        (("a\0b.db", "SELECT 1 FROM stats"), raises("builtins.RuntimeError", "Invalid parameters"))],
    ("pyQuarnHealth", "GetSmartStats"): [
        ((None,), raises("builtins.RuntimeError", "Unable to parse input disks name list")),
        ((["\udcff"],), raises("builtins.UnicodeEncodeError")),
        ((["a\0b"],), raises("builtins.ValueError", "null character"))],
}


def known_calls(module, function):
    return [("known:%d" % i, args, expectation)
            for i, (args, expectation) in enumerate(KNOWN_CALLS.get((module, function), []))]


def calls_for(module, function):
    """(case, arguments) of every call the function gets."""
    return generic_calls() + [(case, args) for case, args, _ in known_calls(module, function)]

"""The hostile arguments every public module function is called with, and the calls whose
answer is known: values that look hostile but that a function takes."""
import gc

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


NESTING_LEVELS = 20000


class RaisingClassList(list):
    """A list whose __class__ raises, so that an instance check of it raises."""

    @property
    def __class__(self):
        raise ValueError("no class for this list")


class RaisingClassTuple(tuple):
    @property
    def __class__(self):
        raise ValueError("no class for this tuple")


class RaisingTruth:
    def __bool__(self):
        raise ValueError("no truth for this value")


_nested = {}


def nested(kind):
    """A value nested NESTING_LEVELS deep: "data" key/value pairs, "fault" a fault's causes."""
    if kind not in _nested:
        import pynarwen
        value = "leaf" if kind == "data" else None
        fault = pynarwen.fault_class("trisk.fault.SystemError")
        for _ in range(NESTING_LEVELS):
            if kind == "data":
                value = pynarwen.DataObject("trisk.KeyAnyValue", key="k", value=value)
            else:
                value = fault("cause", faultCause=value)
        _nested[kind] = value
    return _nested[kind]


def hostile_values():
    values = [
        ("raising-class-list", RaisingClassList(["h0"])),
        ("raising-class-tuple", RaisingClassTuple(("h0",))),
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
        values.append(("nested-data", nested("data")))
        values.append(("nested-fault", nested("fault")))
    return values


def _argument_shapes():
    """(case suffix, count, place): 1 to 4 copies of one value (place None), and one value among
    plain texts at each place of 2 to 4 arguments."""
    shapes = [("*%d" % count, count, None) for count in range(1, 5)]
    shapes += [("@%d/%d" % (place, count), count, place) for count in range(2, 5) for place in range(count)]
    return shapes


def _arguments(value, count, place):
    if place is None:
        return (value,) * count
    args = ["x"] * count
    args[place] = value
    return tuple(args)


def generic_calls():
    """(case, arguments): no arguments, then the hostile values in every argument shape."""
    values = hostile_values()
    calls = [("()", ())]
    for suffix, count, place in _argument_shapes():
        for label, value in values:
            calls.append((label + suffix, _arguments(value, count, place)))
    return calls


# Values whose own Python code (an iteration, a comparison, a hash, an index, a number conversion
# or a truth test) empties the list, dict or data object that holds them and frees what only it
# held: a conversion that goes on using what it read from the holder reads freed memory. Each
# call gets fresh ones, as their first use empties their holder.


def _empty(holder):
    (holder if isinstance(holder, (list, dict)) else vars(holder)).clear()
    gc.collect()


def _emptying(method):
    """The base type's method, run after the value's holder is emptied."""
    def hook(self, *args):
        _empty(self.holder)
        return method(self, *args)
    return hook


class EmptiesOnIteration(list):
    holder = None
    __iter__ = _emptying(list.__iter__)


class EmptiesOnComparison(str):
    holder = None
    __hash__ = str.__hash__
    __eq__ = _emptying(str.__eq__)


class EmptiesOnHash(str):
    holder = None
    __hash__ = _emptying(str.__hash__)


class EmptiesOnNumber(int):
    holder = None
    __index__ = _emptying(int.__index__)
    __float__ = _emptying(int.__float__)
    __bool__ = _emptying(int.__bool__)


def _held(holder, *triggers):
    for trigger in triggers:
        trigger.holder = holder
    return holder


def _fresh_text(text):
    """A str that only its holder holds."""
    return "".join(list(text))


def _disk_emptied_by_iteration():
    disk = _module("pynarwen").DataObject("ostra.host.ScsiDisk", canonicalName=_fresh_text("h0"))
    disk.capacity = EmptiesOnIteration([1])
    return _held(disk, disk.capacity)


def _usage_emptied_by_number():
    usage = _module("pynarwen").DataObject("ostra.host.QuarnDatastoreUsageResult", currentUsage=EmptiesOnNumber(1),
                                           thresholdExceeded=True)
    return _held(usage, usage.currentUsage)


def _list_emptied_by_iteration():
    pair = _module("pynarwen").DataObject("trisk.KeyAnyValue", key=_fresh_text("k"), value=EmptiesOnIteration(["h0"]))
    return _held([pair, _fresh_text("h0")], pair.value)


def _list_emptied_by(trigger):
    return _held([trigger, _fresh_text("h0")], trigger)


def _dict_emptied_by_comparison():
    keys = [EmptiesOnComparison(name) for name in ("port", "isSsd", "suspended")]
    holder = {keys[0]: [{"ulknicName": _fresh_text("vmk0")}], keys[1]: True, keys[2]: False}
    return _held(holder, *keys)


def _port_entry_emptied_by_truth():
    flag = EmptiesOnNumber(1)
    entry = {"ulknicName": _fresh_text("vmk0"), "quarnTraffic": flag, "witnessTraffic": _fresh_text("no")}
    _held(entry, flag)
    return {"port": [entry]}


def emptying_values():
    """(label, make): make() gives a fresh value whose Python code empties what holds it."""
    return [
        ("iteration-empties-data-object", _disk_emptied_by_iteration),
        ("number-empties-data-object", _usage_emptied_by_number),
        ("iteration-empties-list", _list_emptied_by_iteration),
        ("hash-empties-list", lambda: _list_emptied_by(EmptiesOnHash("h0"))),
        ("number-empties-list", lambda: _list_emptied_by(EmptiesOnNumber(3))),
        ("comparison-empties-dict", _dict_emptied_by_comparison),
        ("truth-empties-dict", _port_entry_emptied_by_truth),
    ]


def emptying_calls():
    """(case, arguments maker): the emptying values in every argument shape, made at each call."""
    return [(label + suffix, lambda make=make, count=count, place=place: _arguments(make(), count, place))
            for suffix, count, place in _argument_shapes() for label, make in emptying_values()]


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


# Calls that once crashed their process or raised SystemError. Each runs in a fresh interpreter
# under PYTHONMALLOC=debug, which aborts on memory written past an object and fills freed memory:
# the call must raise its class with the text in its message (or, with no class, answer a value of
# the type the text names), and the good call after it must still answer.
# Rows: (case, call, raised class, text, good call, outcome of the good call).


def _module(name):
    return __import__(name)


def _policy_attribute(name):
    health = _module("pyQuarnHealth")
    return health.QuarnConfigurationPolicy.__getattribute__(health.QuarnConfigurationPolicy(), name)


def _good_policy_attribute():
    return getattr(_module("pyQuarnHealth").QuarnConfigurationPolicy(), "compliant")


def _brimo_classes():
    brimo = _module("libpybrimo")
    return [getattr(brimo, name) for name in sorted(dir(brimo)) if isinstance(getattr(brimo, name), type)]


def _init_every_class_on(foreign):
    """__init__ of every class on `foreign`; raises the first error, as raised by every class."""
    errors = []
    for cls in _brimo_classes():
        try:
            cls.__init__(foreign)
        except Exception as error:
            errors.append(error)
        else:
            raise AssertionError("%s.__init__ took a %s" % (cls.__name__, type(foreign).__name__))
    if len({type(error) for error in errors}) != 1:
        raise AssertionError("the classes raise %s" % sorted({type(error).__name__ for error in errors}))
    raise errors[0]


def _good_brimo_records():
    brimo = _module("libpybrimo")
    vector = brimo.BrimoDatastoreInfoVector()
    for _ in range(1000):
        info = brimo.BrimoDatastoreInfo()
        info.datastoreUrl = "ds:///vmfs/volumes/1/"
        vector.append(info)
    hash_record = brimo.BrimoKivoConfHash()
    hash_record.dsInfoHash = "h"
    return (len(vector), hash_record.dsInfoHash)


def _provider(function, *args):
    return getattr(_module("PyQuarnMOProvider"), function)(*args)


def _good_disks():
    return type(_provider("QueryDisksForQuarn", None)).__name__


def _unmount_natively(spec):
    return _module("pynarwen").invoke_native("ostra.host.QuarnSystemEx", "quarnSystemEx",
                                              "QuarnUnmountDiskMappingEx", [[], spec, None])


def _good_native():
    return type(_module("pynarwen").invoke_native("ostra.host.QuarnSystemEx", "quarnSystemEx",
                                                  "QuarnHostQueryWipeDisk", [[]])).__name__


def _hostsim(function, *args):
    return getattr(_module("quarnhostsim"), function)(*args)


def _good_key_loads():
    return _hostsim("script_key_loads", [True, False])


DISK_ENTRY = ("DISK", "0a000000-0000-4000-8000-000000000001", "00000002-0000-0000-0000-000000000000")


def _good_disk_entry():
    return type(_hostsim("put_entry", *DISK_ENTRY, {"isSsd": False})).__name__


def _vexo_node(suspended):
    return _module("quarnhostsim").vexo_configuration(nodes=[{"suspended": suspended}])


def _good_vexo_node():
    return type(_vexo_node(True)).__name__


def _watch_with_emptied_arguments():
    first = EmptiesOnIteration(["0b1ec700-0000-4000-8000-000000000001"])
    arguments = _held([first, _fresh_text("0123456789abcdef-fedcba9876543210")], first)
    return _module("pynarwen").invoke_native("ostra.host.QuarnSystemEx", "quarnSystemEx", "VmMonitorWatchObjects",
                                             arguments)


def _rebalance_natively(threshold):
    return _module("pynarwen").invoke_native("ostra.host.QuarnHealthSystem", "health", "QuarnStartProactiveRebalance",
                                             [None, threshold, None, None])


ATTRIBUTE_NAME = "attribute name must be string, not "
FOREIGN_INIT = "doesn't apply to a "
TOO_DEEP = "maximum recursion depth exceeded"

REPRODUCERS = [
    ("attribute-name-bytes", lambda: _policy_attribute(b"compliant"), "TypeError", ATTRIBUTE_NAME + "'bytes'",
     _good_policy_attribute, False),
    ("attribute-name-int", lambda: _policy_attribute(7), "TypeError", ATTRIBUTE_NAME + "'int'",
     _good_policy_attribute, False),
    ("attribute-name-None", lambda: _policy_attribute(None), "TypeError", ATTRIBUTE_NAME + "'NoneType'",
     _good_policy_attribute, False),
    ("attribute-name-tuple", lambda: _policy_attribute(("compliant",)), "TypeError", ATTRIBUTE_NAME + "'tuple'",
     _good_policy_attribute, False),
    ("nested-data-to-provider", lambda: _provider("QueryDisksForQuarn", nested("data")), "RecursionError",
     TOO_DEEP, _good_disks, "TypedArray"),
    ("nested-fault-to-provider", lambda: _provider("QueryDisksForQuarn", nested("fault")), "RecursionError",
     TOO_DEEP, _good_disks, "TypedArray"),
    ("nested-data-to-native", lambda: _unmount_natively(nested("data")), "RecursionError", TOO_DEEP,
     _good_native, "tuple"),
    ("init-on-int", lambda: _init_every_class_on(1), "TypeError", FOREIGN_INIT + "'int' object",
     _good_brimo_records, (1000, "h")),
    ("init-on-object", lambda: _init_every_class_on(object()), "TypeError", FOREIGN_INIT + "'object' object",
     _good_brimo_records, (1000, "h")),
    ("raising-class-list-to-disks", lambda: _provider("QueryDisksForQuarn", RaisingClassList(["h0"])),
     "ValueError", "no class for this list", _good_disks, "TypedArray"),
    ("raising-class-tuple-to-disks", lambda: _provider("QueryDisksForQuarn", RaisingClassTuple(("h0",))),
     "ValueError", "no class for this tuple", _good_disks, "TypedArray"),
    ("raising-class-list-to-wipe-status", lambda: _provider("QueryWipeDiskStatus", RaisingClassList(["h0"])),
     "ValueError", "no class for this list", _good_disks, "TypedArray"),
    ("raising-class-list-to-native", lambda: _unmount_natively(RaisingClassList()), "ValueError",
     "no class for this list", _good_native, "tuple"),
    ("raising-truth-to-key-loads", lambda: _hostsim("script_key_loads", [True, RaisingTruth()]), "ValueError",
     "no truth for this value", _good_key_loads, None),
    ("raising-truth-to-entry-field", lambda: _hostsim("put_entry", *DISK_ENTRY, {"isSsd": RaisingTruth()}),
     "ValueError", "no truth for this value", _good_disk_entry, "int"),
    ("raising-truth-to-vexo-node", lambda: _vexo_node(RaisingTruth()), "ValueError", "no truth for this value",
     _good_vexo_node, "bytes"),
    ("iteration-empties-data-object-to-disks", lambda: _provider("QueryDisksForQuarn", _disk_emptied_by_iteration()),
     "TypeError", "expected a data object of type", _good_disks, "TypedArray"),
    ("iteration-empties-native-arguments", _watch_with_emptied_arguments, None, "tuple", _good_native, "tuple"),
    ("int-beyond-float-to-native", lambda: _rebalance_natively(2 ** 2000), "OverflowError", "too large",
     _good_native, "tuple"),
]

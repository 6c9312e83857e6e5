# Every wrapper refuses what it cannot take with a Python exception and posts nothing.
import pytest

import PyQuarnMOProvider
import pynarwen
import quarnhostsim

DISK = pynarwen.DataObject("ostra.host.ScsiDisk", canonicalName="h0")
MAPPING = pynarwen.DataObject("ostra.quarn.host.DiskMapping")
SPEC = pynarwen.DataObject("ostra.host.MaintenanceSpec")

# (function, arguments, exception, text in the message)
CASES = [
    ("AddDisks", (), TypeError, "takes exactly 2 arguments"),
    ("AddDisks", ([DISK],), TypeError, "takes exactly 2 arguments"),
    ("AddDisks", ([DISK], 5), TypeError, "must be str"),
    ("AddDisks", ([DISK], "t", "extra"), TypeError, "takes exactly 2 arguments"),
    ("AddDisks", (["h0"], "t"), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("AddDisks", ([MAPPING], "t"), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("AddDisks", (DISK, "t"), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("AddDisks", ([object()], "t"), TypeError, ""),
    ("InitializeDisks", ([DISK], "t"), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("InitializeDisks", (7, "t"), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("InitializeDisks", ([MAPPING],), TypeError, "takes exactly 2 arguments"),
    ("UnmountDiskMapping", ({"a": 1}, "t"), TypeError, ""),
    ("UnmountDiskMapping", ([MAPPING], None), TypeError, "must be str"),
    ("UnmountDiskMapping", ("text", "t"), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("RemoveDisk", ([DISK], SPEC, 0), TypeError, "takes exactly 4 arguments"),
    ("RemoveDisk", ([DISK], SPEC, "600", "t"), TypeError, "integer"),
    ("RemoveDisk", ([DISK], SPEC, 1.5, "t"), TypeError, "integer"),
    ("RemoveDisk", ([DISK], SPEC, None, "t"), TypeError, "integer"),
    ("RemoveDisk", ([DISK], SPEC, 0, 7), TypeError, "must be str"),
    ("RemoveDisk", ([DISK], DISK, 0, "t"), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("RemoveDisk", ([DISK], "evacuateAllData", 0, "t"), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("RemoveDisk", ([MAPPING], SPEC, 0, "t"), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("RemoveDisk", ([DISK], {"quarnMode": 1}, 0, "t"), TypeError, ""),
    ("RemoveDisk", ([DISK], SPEC, 2 ** 40, "t"), OverflowError, ""),
    ("RemoveDiskMapping", ([MAPPING], SPEC, "0", "t"), TypeError, "integer"),
    ("RemoveDiskMapping", ([MAPPING], MAPPING, 0, "t"), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("RemoveDiskMapping", ([DISK], SPEC, 0, "t"), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("RemoveDiskMapping", ([MAPPING], SPEC), TypeError, "takes exactly 4 arguments"),
    ("UnmountDiskMappingEx", ([MAPPING], SPEC, 0), TypeError, "takes exactly 4 arguments"),
    ("UnmountDiskMappingEx", ([MAPPING], SPEC, 0.0, "t"), TypeError, "integer"),
    ("UnmountDiskMappingEx", ([MAPPING], [SPEC], 0, "t"), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("UnmountDiskMappingEx", ([MAPPING], SPEC, 0, None), TypeError, "must be str"),
    ("UnmountDiskMappingEx", ("text", SPEC, 0, "t"), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("EnterMaintenanceMode", (SPEC, 0), TypeError, "takes exactly 3 arguments"),
    ("EnterMaintenanceMode", (DISK, 0, "t"), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("EnterMaintenanceMode", (SPEC, "0", "t"), TypeError, "integer"),
    ("EnterMaintenanceMode", (SPEC, 0, 7), TypeError, "must be str"),
    ("ExitMaintenanceMode", ("t",), TypeError, "takes exactly 2 arguments"),
    ("ExitMaintenanceMode", (None, "t"), TypeError, "integer"),
    ("EvacuateNode", ([SPEC], 0, "t"), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("EvacuateNode", (SPEC, 1.5, "t"), TypeError, "integer"),
    ("EvacuateNode", (SPEC, 0, None), TypeError, "must be str"),
    ("QuarnAsyncTaskCancelledCB", (), TypeError, "takes exactly 1 argument"),
    ("QuarnAsyncTaskCancelledCB", (None,), TypeError, "must be str"),
    ("QuarnAsyncTaskCancelledCB", ("t", "u"), TypeError, "takes exactly 1 argument"),
    ("QuarnAsyncTaskCancelledCB", ("t\0u",), ValueError, "null"),
    ("RecommissionNode", (), TypeError, "takes exactly 1 argument"),
    ("RecommissionNode", (5,), TypeError, "must be str"),
    ("RecommissionNode", (None,), TypeError, "must be str"),
    ("RecommissionNode", ("t", "u"), TypeError, "takes exactly 1 argument"),
    ("RecommissionNode", ("t\0u",), ValueError, "null"),
    ("Update", (None, "t"), TypeError, "takes exactly 3 arguments"),
    ("Update", (None, "t", []), TypeError, "must be dict"),
    ("Update", (None, 7, {}), TypeError, "must be str"),
    ("Update", (SPEC, "t", {}), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("Update", ([], "t", {}), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("Update", (None, "t", {"port": ({"ulknicName": "vmk1"},)}), TypeError, "must be a list"),
    ("Update", (None, "t", {"port": None}), TypeError, "must be a list"),
    ("Update", (None, "t", {"port": [{"ulknicName": "vmk\u00e9"}]}), UnicodeEncodeError, "ascii"),
    ("Update", (None, "t", {"port": [{"ulknicName": "vmk1", "upstreamPort": "1"}]}), TypeError, ""),
    ("QueryDisksForQuarn", (), TypeError, "takes exactly 1 argument"),
    ("QueryDisksForQuarn", (5,), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("QueryDisksForQuarn", ([DISK],), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("QueryDisksForQuarn", ([1, "a"],), TypeError, ""),
    ("QueryHostStatus", (1,), TypeError, "takes no arguments"),
    ("AddCapacityFlashTagForDisk", (), TypeError, "takes exactly 1 argument"),
    ("AddCapacityFlashTagForDisk", (5,), TypeError, "must be str"),
    ("RemoveCapacityFlashTagForDisk", (None,), TypeError, "must be str"),
    ("UpdateCapacityFlashInfo", (["s0"],), TypeError, "takes exactly 2 arguments"),
    ("UpdateCapacityFlashInfo", (["s0"], "1"), TypeError, "integer"),
    ("UpdateCapacityFlashInfo", (5, 1), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("UpdateCapacityFlashInfo", ([DISK], 1), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("WipeDisk", (["h0"],), TypeError, "takes exactly 2 arguments"),
    ("WipeDisk", (["h0"], 7), TypeError, "must be str"),
    ("WipeDisk", ("h0", "t"), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("QueryWipeDiskStatus", (), TypeError, "takes exactly 1 argument"),
    ("QueryWipeDiskStatus", ([1, "a"],), TypeError, ""),
    ("QueryWipeDiskStatus", ({"h0": 1},), TypeError, ""),
    ("GetConfig", (None,), TypeError, "takes no arguments"),
    ("GetQuarnRuntimeInfo", ("x",), TypeError, "takes no arguments"),
    ("GetResyncIops", (1, 2), TypeError, "takes no arguments"),
    ("GetQuarnNicConfigs", (), TypeError, "takes exactly 1 argument"),
    ("GetQuarnNicConfigs", (None,), TypeError, "must be str"),
    ("GetQuarnNicConfigs", ("quarn", "witness"), TypeError, "takes exactly 1 argument"),
    ("RefreshQuarnUlknics", (), TypeError, "takes exactly 1 argument"),
    ("RefreshQuarnUlknics", (7,), TypeError, "must be str or None"),
    ("QueryHostStatusEx", ([], []), TypeError, "at most 1 argument"),
    ("QueryHostStatusEx", ("52c1",), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
    ("QueryHostStatusEx", ([DISK],), pynarwen.faults.RuntimeFault, "TypeMismatchException"),
]


@pytest.mark.parametrize("name, args, error, text", CASES, ids=["%s-%d" % (case[0], i) for i, case in enumerate(CASES)])
def test_wrong_arguments_raise_and_post_nothing(host, name, args, error, text):
    with pytest.raises(error) as raised:
        getattr(PyQuarnMOProvider, name)(*args)
    assert text in str(raised.value)
    assert quarnhostsim.pending_count() == 0
    assert quarnhostsim.plugin_calls() == []


def test_keyword_arguments_are_refused():
    with pytest.raises(TypeError):
        PyQuarnMOProvider.AddDisks(disks=[DISK], task="t")



FUNCTIONS = sorted(name for name, value in vars(PyQuarnMOProvider).items()
                   if type(value).__name__ == "builtin_function_or_method")
# Where a failed parse is replaced by the function's own error.
OWN_ERRORS = {
    "GetTopLevelDirectories": (RuntimeError, "Unable to parse yelt container ID!"),
    "SaveSKAFConfig": (RuntimeError, "Unable to parse enabled"),
}
# Functions that parse nothing take any positional arguments and ignore them.
IGNORE_ARGUMENTS = {"FetchQuarnSharedSecret", "QueryQuarnAwsCredentials", "LeaveCluster",
                    "GetQuarnDatastoreCapacity", "LoadSKAFConfig", "GetQuarnMetricsConfig"}


def test_the_module_offers_its_51_functions():
    assert len(FUNCTIONS) == 51


@pytest.mark.parametrize("name", sorted(set(FUNCTIONS) - IGNORE_ARGUMENTS))
def test_too_many_arguments_name_the_function(host, name):
    error, text = OWN_ERRORS.get(name, (TypeError, name + "() "))
    with pytest.raises(error) as raised:
        getattr(PyQuarnMOProvider, name)(*range(7))
    assert type(raised.value) is error
    # Python's own check of a function without arguments names it with its module.
    assert str(raised.value).replace("PyQuarnMOProvider.", "", 1).startswith(text)
    assert quarnhostsim.pending_count() == 0


def test_a_refused_uuid_says_why_in_the_faults_text(host):
    with pytest.raises(pynarwen.faults.SystemError) as raised:
        PyQuarnMOProvider.QueryClusterRuntimeInfo(["x"])
    assert str(raised.value) == "trisk.fault.SystemError: Invalid Quarn UUID: x"

import pytest

import PyQuarnMOProvider
from conftest import read_log, run_script

CONFIG = """<config>
  <log><level>7</level></log>
  <PyQuarnMOProvider><quarnSystem><quarnAccessUpdateTime>90</quarnAccessUpdateTime></quarnSystem></PyQuarnMOProvider>
</config>
"""

IMPORT_AND_REPORT = """
import PyQuarnMOProvider
print("pending", quarnhostsim.pending_count())
"""


# The full table's order; the module offers the built functions in it.
TABLE_ORDER = [
    "QueryHostStatus", "RemoveDisk", "QueryDisksForQuarn", "AddDisks", "QuarnAsyncTaskCancelledCB",
    "EnterMaintenanceMode", "ExitMaintenanceMode", "QueryVmMetadata", "UpdateVmMetadata", "ClearVmMetadata",
    "GetTopLevelDirectories", "GetQuarnNicConfigs", "RefreshQuarnSystem", "GetQuarnRuntimeInfo", "GetConfig",
    "GetResyncIops", "GetConfigGeneration", "UpdateConfigGeneration", "GetQuarnMaxClusterSize", "InitializeDisks",
    "RemoveDiskMapping", "UnmountDiskMapping", "UnmountDiskMappingEx", "Update", "EvacuateNode", "RecommissionNode",
    "FetchQuarnSharedSecret", "RefreshQuarnUlknics", "QueryWhatIfDecommission", "SetObjStatusCallback",
    "QuerySyncingQuarnObjectsSummary", "QueryQuarnTovoStats", "QueryQuarnAwsCredentials", "GetAssociatedObjects",
    "GetAssociatedBrimoProfile", "UpdateCapacityFlashInfo", "AddCapacityFlashTagForDisk",
    "RemoveCapacityFlashTagForDisk", "SetQuarnObjectPolicy", "SetPreferredFaultDomain", "GetPreferredFaultDomain",
    "JoinCluster", "LeaveCluster", "GetQuarnDatastoreCapacity", "LoadSKAFConfig", "SaveSKAFConfig",
    "GetQuarnMetricsConfig", "QueryClusterRuntimeInfo", "QueryHostStatusEx", "WipeDisk", "QueryWipeDiskStatus",
]


def test_the_built_functions_are_in_table_order():
    names = [name for name in vars(PyQuarnMOProvider) if not name.startswith("__")]
    assert names == [name for name in TABLE_ORDER if name in names]
    for built in ["QueryHostStatus", "RemoveDisk", "QueryDisksForQuarn", "AddDisks", "QuarnAsyncTaskCancelledCB",
                  "EnterMaintenanceMode", "ExitMaintenanceMode", "EvacuateNode", "QueryVmMetadata", "UpdateVmMetadata", "ClearVmMetadata", "GetTopLevelDirectories",
                  "GetQuarnNicConfigs", "RefreshQuarnSystem", "GetQuarnRuntimeInfo", "GetConfig", "GetResyncIops",
                  "GetConfigGeneration", "GetQuarnMaxClusterSize", "InitializeDisks", "RemoveDiskMapping",
                  "UnmountDiskMapping", "UnmountDiskMappingEx", "Update", "RecommissionNode", "RefreshQuarnUlknics",
                  "QueryWhatIfDecommission", "SetObjStatusCallback", "QueryQuarnTovoStats", "GetAssociatedObjects",
                  "GetAssociatedBrimoProfile", "UpdateCapacityFlashInfo", "AddCapacityFlashTagForDisk",
                  "RemoveCapacityFlashTagForDisk", "SetQuarnObjectPolicy", "GetQuarnDatastoreCapacity", "LoadSKAFConfig",
                  "SaveSKAFConfig", "GetQuarnMetricsConfig", "QueryHostStatusEx", "WipeDisk", "UpdateConfigGeneration",
                  "FetchQuarnSharedSecret", "QueryQuarnAwsCredentials", "SetPreferredFaultDomain",
                  "GetPreferredFaultDomain", "JoinCluster", "LeaveCluster",
                  "QuerySyncingQuarnObjectsSummary", "QueryClusterRuntimeInfo", "QueryWipeDiskStatus"]:
        assert built in names
    assert PyQuarnMOProvider.AddDisks.__doc__ == "Add disks to host"
    assert PyQuarnMOProvider.QuarnAsyncTaskCancelledCB.__doc__ == "Callback entry for task cancelling"
    assert PyQuarnMOProvider.RemoveDisk.__doc__ == "Remove disks from host"
    assert PyQuarnMOProvider.RemoveDiskMapping.__doc__ == "Remove disk mappings from host"
    assert PyQuarnMOProvider.UnmountDiskMappingEx.__doc__ == "Unmount disk mappings with data protection from host"
    assert PyQuarnMOProvider.Update.__doc__ == "Update QUARN config"
    assert names == TABLE_ORDER
    assert PyQuarnMOProvider.RecommissionNode.__doc__ == "Recommission host to QUARN cluster"
    assert PyQuarnMOProvider.SetObjStatusCallback.__doc__ == "Register object status changed callback."
    assert PyQuarnMOProvider.GetAssociatedObjects.__doc__ == "Get Quarn objects associated with a policy."
    assert PyQuarnMOProvider.GetAssociatedBrimoProfile.__doc__ == "Get Quarn objects' associated profile."
    assert PyQuarnMOProvider.QuerySyncingQuarnObjectsSummary.__doc__ == "Query syncing Quarn objects summary."
    assert PyQuarnMOProvider.QueryClusterRuntimeInfo.__doc__ == "Query Quarn cluster information."


@pytest.mark.parametrize("script_name, daemon", [
    ("quarnperfsvc.py", True),
    ("quarnperfsvc.pyc.py", True),
    ("other-tool.py", False),
])
def test_daemon_mode_follows_the_main_files_name(tmp_path, script_name, daemon):
    done = run_script(str(tmp_path), script_name, IMPORT_AND_REPORT, CONFIG)
    assert done.returncode == 0, done.stderr
    log = read_log(str(tmp_path))
    assert "__main__ is from " + str(tmp_path / script_name) in log
    assert "Loaded config, quarnAccessUpdateTime:90" in log
    # In daemon mode the task monitor starts, the provider's Init and the object-state monitor's
    # init message wait on the pool and, with Quarn not enabled, the idle monitor's timer is armed.
    assert ("Task Monitor initialized." in log) == daemon
    assert ("Scheduling TOLV monitor." in log) == daemon
    assert ("pending 3" if daemon else "pending 0") in done.stdout


def test_without_the_modules_section_the_access_update_time_is_not_logged(tmp_path):
    done = run_script(str(tmp_path), "tool.py", IMPORT_AND_REPORT, "<config><log><level>7</level></log></config>")
    assert done.returncode == 0, done.stderr
    assert "Loaded config" not in read_log(str(tmp_path))


def test_an_interactive_main_is_no_daemon_and_leaves_no_error(tmp_path):
    body = (
        "import sys, types\n"
        "sys.modules['__main__'] = types.ModuleType('__main__')\n"
        "import PyQuarnMOProvider\n"
        "assert sys.exc_info() == (None, None, None)\n"
        "print('pending', quarnhostsim.pending_count())\n")
    done = run_script(str(tmp_path), "quarnperfsvc.py", body, CONFIG)
    assert done.returncode == 0, done.stderr
    assert "pending 0" in done.stdout


def test_the_process_ends_cleanly_after_work_on_the_module(tmp_path):
    body = (
        "import PyQuarnMOProvider, quarnmosk\n"
        "quarnhostsim.load_host('disk name=s0 ssd=1\\ndisk name=h0\\n')\n"
        "quarnmosk.add_task('task-1')\n"
        "PyQuarnMOProvider.AddDisks(quarnhostsim.host_disks(['s0', 'h0']), 'task-1')\n"
        "quarnhostsim.run_pending()\n"
        "print(quarnmosk.get_task('task-1')['state'])\n")
    done = run_script(str(tmp_path), "quarnperfsvc.py", body, CONFIG)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "2"
    assert done.stderr == ""


def test_the_import_fails_with_the_kernel_control_exceptions_text_and_a_later_one_succeeds(tmp_path):
    body = (
        "quarnsim.set_setting('ulkctl.GetQuarnInfo', '1')\n"
        "quarnsim.set_setting('ulkctl.GetQuarnInfo.message', 'plug-in not loaded')\n"
        "try:\n"
        "    import PyQuarnMOProvider\n"
        "except RuntimeError as error:\n"
        "    print('failed:', error)\n"
        "import PyQuarnMOProvider\n"
        "print('then:', sorted(n for n in vars(PyQuarnMOProvider) if not n.startswith('__'))[0])\n")
    done = run_script(str(tmp_path), "tool.py", body)
    assert done.returncode == 0, done.stderr
    assert "failed: QuarnCtlException: plug-in not loaded" in done.stdout
    assert "then: AddCapacityFlashTagForDisk" in done.stdout


KESTAN_AT_EXIT = """
quarnsim.set_setting('kestan.journalFile', %r)
import PyQuarnMOProvider
print('initialisations open:', quarnhostsim.kestan_init_count())
"""


@pytest.mark.parametrize("script_name, failing_init, journal, open_count", [
    ("quarnperfsvc.py", False, ["Init", "Exit"], 1),
    ("quarnperfsvc.py", True, ["Init failed 0x50001"], 0),
    ("other-tool.py", False, [], 0),
], ids=["daemon", "daemon-failing-init", "no-daemon"])
def test_the_daemon_opens_the_storage_object_library_and_closes_it_at_exit(
        tmp_path, script_name, failing_init, journal, open_count):
    journal_file = tmp_path / "kestan-journal.txt"
    body = KESTAN_AT_EXIT % str(journal_file)
    if failing_init:
        body = "quarnsim.set_setting('kestan.Init', '1')\n" + body
    done = run_script(str(tmp_path), script_name, body, CONFIG)
    assert done.returncode == 0, done.stderr
    assert "initialisations open: %d" % open_count in done.stdout
    assert (journal_file.read_text().splitlines() if journal_file.exists() else []) == journal
    assert ("Failed to initialize kestan!" in read_log(str(tmp_path))) == failing_init

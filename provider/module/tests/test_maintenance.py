# Maintenance mode and evacuation as the daemon drives them, each in a fresh interpreter whose
# pool runs on real threads: the decommission waits for the scripted object manager.
import os
import subprocess
import sys

import pytest

from conftest import THREE_NODE_CLUSTER, read_log, run_script

HERE = os.path.dirname(os.path.abspath(__file__))
STEP = os.path.join(HERE, "..", "..", "..", "examples", "steps", "28-maintenance-mode.py")

EVACUATE = """
import os, sys, time
import quarnsim
quarnsim.clear_settings()
quarnsim.set_setting('halvek.path./var/log', %(log)r)
quarnsim.set_setting('halvek.path./etc/corvane/quarn', %(etc)r)
quarnsim.set_setting('ulkctl.kivoConf.path', %(kivo)r)
quarnsim.set_setting('ulkctl.quarnEnabled', '1')
import quarnhostsim, quarnmosk, pynarwen, PyQuarnMOProvider
quarnhostsim.load_host('cluster enabled=1 uuid=52c10000-0000-0000-0000-000000000001 node=n1 members=%(members)s\\n')
quarnhostsim.clear_directory()
%(option)s
quarnhostsim.answer_node_decom_write(1, [{'state': 6, 'job_type': 2, 'version': 1, 'delay': 0}])
quarnmosk.add_task('t', 1, 'host.QuarnSystem.evacuateNode')
action = %(action)r
spec = None if action is None else pynarwen.DataObject('ostra.host.MaintenanceSpec', quarnMode=pynarwen.DataObject(
    'ostra.quarn.host.DecommissionMode', objectAction=action))
PyQuarnMOProvider.EvacuateNode(spec, 0, 't')
deadline = time.monotonic() + 30
while quarnmosk.get_task('t')['state'] not in (2, 3) and time.monotonic() < deadline:
    time.sleep(0.02)
task = quarnmosk.get_task('t')
print('state', task['state'], task['fault']._wireName if task['fault'] is not None else None)
print('persisted', quarnhostsim.persisted_decom_state())
"""


def run_python(folder, body):
    for sub in ("log", "etc"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    script = os.path.join(folder, "evacuate.py")
    with open(script, "w") as out:
        out.write(body)
    return subprocess.run([sys.executable, script], capture_output=True, text=True, timeout=120)


@pytest.mark.parametrize("action,members,option,mode", [
    ("evacuateAllData", "n1:h1,n2:h2,n3:h3", "", "3"),
    ("ensureObjectAccessibility", "n1:h1,n2:h2,n3:h3", "", "2"),
    ("noAction", "n1:h1,n2:h2,n3:h3", "", "1"),
    (None, "n1:h1,n2:h2,n3:h3", "quarnhostsim.set_default_decom_mode_option('EVACUATEALLDATA')", "3"),
    (None, "n1:h1,n2:h2,n3:h3", "quarnhostsim.set_default_decom_mode_option(7)", "2"),
    (None, "n1:h1", "quarnhostsim.set_default_decom_mode_option('evacuateAllData')", "1"),
])
def test_an_evacuation_in_each_mode_completes_its_task(tmp_path, action, members, option, mode):
    folder = str(tmp_path)
    done = run_python(folder, EVACUATE % {
        "log": os.path.join(folder, "log"), "etc": os.path.join(folder, "etc"),
        "kivo": os.path.join(folder, "kivo.conf"), "members": members, "option": option, "action": action})
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert "state 2 None" in lines
    assert "persisted ('true', '%s', '1')" % mode in lines


def test_a_spec_the_host_cannot_take_fails_the_task_before_any_decommission(tmp_path):
    folder = str(tmp_path)
    done = run_python(folder, EVACUATE % {
        "log": os.path.join(folder, "log"), "etc": os.path.join(folder, "etc"),
        "kivo": os.path.join(folder, "kivo.conf"), "members": "n1:h1,n2:h2", "option": "",
        "action": "somethingElse"})
    assert done.returncode == 0, done.stderr
    assert "state 3 trisk.fault.InvalidArgument" in done.stdout.splitlines()
    with open(os.path.join(folder, "log", "quarnmgmt-tools.log")) as log:
        assert "Failed to marshal decommission mode 0: " in log.read()


def test_the_demonstration_enters_leaves_and_shows_a_refused_evacuation():
    env = dict(os.environ)
    done = subprocess.run([sys.executable, STEP], capture_output=True, text=True, timeout=120, env=env)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert "  descriptions of task-enter: ostra.mosk.quarnDecommissioning.enteringMM" in lines
    assert ("  the host daemon's own maintenance task showed: ostra.mosk.quarnDecommissioning.progress, "
            "ostra.mosk.quarnDecommissioning.emptyDescription") in lines
    assert "  task task-enter: success, progress 100%, fault None" in lines
    assert "  published to the host daemon: config" in lines
    assert "  task task-exit: success, progress 100%, fault None" in lines
    assert "  kivo.conf: decommissioned=false mode=0 version=0" in lines
    assert ("  message ostra.mosk.quarnDecommissioning.precheck.existingHosts: "
            "capacityNeededByExistingNodeInGB=120") in lines


ENTER_WHILE_OWN_CLEANUP = THREE_NODE_CLUSTER + """
while quarnhostsim.pending_count() and quarnhostsim.run_pending():
    pass
# Once the provider is up: the host's own decommission in evacuate-all-data mode is still being
# cancelled.
quarnhostsim.put_node_decom_entry(9, job_type=2)
before = len(quarnhostsim.node_decom_writes())
quarnmosk.add_task('t', 1, 'host.QuarnSystem.EnterMaintenanceMode')
spec = pynarwen.DataObject('ostra.host.MaintenanceSpec', quarnMode=pynarwen.DataObject(
    'ostra.quarn.host.DecommissionMode', objectAction='evacuateAllData'))
PyQuarnMOProvider.EnterMaintenanceMode(spec, 0, 't')
while quarnhostsim.pending_count() and quarnhostsim.run_pending():
    pass
task = quarnmosk.get_task('t')
print('state', task['state'], task['fault']._wireName, getattr(task['fault'], 'reason', None))
print('writes', [w['state'] for w in quarnhostsim.node_decom_writes()[before:]])
"""


def test_entering_in_the_mode_the_own_entry_is_still_cancelled_in_is_refused_at_once(tmp_path):
    folder = str(tmp_path)
    done = run_script(folder, "quarnperfsvc.py", ENTER_WHILE_OWN_CLEANUP)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert "state 3 trisk.fault.SystemError Bad parameter" in lines
    assert "writes []" in lines
    # Refused by the transition table, without waiting for its own clean-up.
    assert "Decommission cancel is ongoing" not in read_log(folder)


TWO_REQUESTS = THREE_NODE_CLUSTER + """
quarnhostsim.answer_node_decom_write(1, [{'state': 6, 'job_type': 2, 'version': 1, 'delay': 0}])
run_all()
# The own decommission in evacuate-all-data mode is still being cancelled: the first request, in
# that mode, is refused, and its task's error is still on the way when the second one, in another
# mode, looks for the daemon's running maintenance task.
quarnhostsim.put_node_decom_entry(9, job_type=2)
for task, action in (('emm-1', 'evacuateAllData'), ('emm-2', 'noAction')):
    quarnmosk.add_task(task, 1, 'HostSystem.enterMaintenanceMode')
for task, action in (('emm-1', 'evacuateAllData'), ('emm-2', 'noAction')):
    PyQuarnMOProvider.EnterMaintenanceMode(pynarwen.DataObject('ostra.host.MaintenanceSpec', quarnMode=pynarwen.DataObject(
        'ostra.quarn.host.DecommissionMode', objectAction=action)), 0, task)
run_all()
for task in ('emm-1', 'emm-2'):
    keys = [call['args'][0].key.rsplit('.', 1)[1] for call in quarnmosk.calls('setTaskDescription')
            if call['id'] == task]
    print(task, quarnmosk.get_task(task)['state'], keys)
"""


def test_two_maintenance_requests_each_report_to_their_own_task(tmp_path):
    folder = str(tmp_path)
    done = run_script(folder, "quarnperfsvc.py", TWO_REQUESTS)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert "emm-1 3 ['enteringMM', 'emptyDescription']" in lines
    assert "emm-2 2 ['enteringMM', 'emptyDescription']" in lines
    # Each request takes the daemon's running maintenance task that is its own.
    log = read_log(folder)
    assert log.count("Found recent task: emm-1") == 1
    assert log.count("Found recent task: emm-2") == 1

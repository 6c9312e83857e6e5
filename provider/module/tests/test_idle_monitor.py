# In daemon mode, while Quarn is not enabled, a quiet period of 300 seconds on the virtual clock
# makes the module refuse every call and ask the host to stop the management daemon.
import pytest

from conftest import read_log, run_script

PERIOD_US = 300 * 1000 * 1000

QUIET_PERIOD = """
import PyQuarnMOProvider, quarnmosk
quarnhostsim.run_pending()
quarnhostsim.advance_clock(%d)
print("stopped", any(text == "StopQuarnMgmtDaemon" for _, text in quarnsim.events("ulkctl.util")))
try:
    PyQuarnMOProvider.QueryDisksForQuarn(None)
    print("refused False")
except Exception as error:
    print("refused", str(error) == "TOLV is going down")
""" % PERIOD_US


@pytest.mark.parametrize("script_name, quarn_enabled, stops", [
    ("quarnperfsvc.py", "0", True),
    ("quarnperfsvc.py", "1", False),
    ("other-tool.py", "0", False),
])
def test_a_quiet_period_stops_the_daemon_only_in_daemon_mode_while_quarn_is_disabled(
        tmp_path, script_name, quarn_enabled, stops):
    body = "quarnsim.set_setting('ulkctl.quarnEnabled', %r)\n" % quarn_enabled + QUIET_PERIOD
    done = run_script(str(tmp_path), script_name, body, "<config><log><level>7</level></log></config>")
    assert done.returncode == 0, done.stderr
    assert ("stopped %s" % stops) in done.stdout
    assert ("refused %s" % stops) in done.stdout
    assert ("Shutting QUARN  managment daemon down" in read_log(str(tmp_path))) == stops


REFRESH_REARMS = """
import PyQuarnMOProvider
quarnhostsim.run_pending()
quarnsim.set_setting('ulkctl.quarnEnabled', '0')
PyQuarnMOProvider.RefreshQuarnSystem()
PyQuarnMOProvider.RefreshQuarnSystem()
quarnhostsim.run_pending()
quarnhostsim.advance_clock(%d)
print("stopped", any(text == "StopQuarnMgmtDaemon" for _, text in quarnsim.events("ulkctl.util")))
""" % PERIOD_US


def test_a_refresh_arms_the_monitor_again_after_quarn_was_found_enabled(tmp_path):
    body = "quarnsim.set_setting('ulkctl.quarnEnabled', '1')\n" + REFRESH_REARMS
    done = run_script(str(tmp_path), "quarnperfsvc.py", body, "<config><log><level>7</level></log></config>")
    assert done.returncode == 0, done.stderr
    # The refreshes are not counted as use while Quarn is disabled: the quiet period still ends.
    assert "stopped True" in done.stdout
    assert read_log(str(tmp_path)).count("Scheduling TOLV monitor.") == 1


UPDATE_REARMS = """
import PyQuarnMOProvider, quarnmosk
quarnhostsim.run_pending()
quarnsim.set_setting('ulkctl.quarnEnabled', '0')
quarnmosk.add_task('task-1')
PyQuarnMOProvider.Update(None, 'task-1', {})
"""


def test_an_update_arms_the_monitor_again_after_quarn_was_found_enabled(tmp_path):
    body = "quarnsim.set_setting('ulkctl.quarnEnabled', '1')\n" + UPDATE_REARMS
    done = run_script(str(tmp_path), "quarnperfsvc.py", body, "<config><log><level>7</level></log></config>")
    assert done.returncode == 0, done.stderr
    assert read_log(str(tmp_path)).count("Scheduling TOLV monitor.") == 1

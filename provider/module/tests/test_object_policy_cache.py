# The policy cache behind GetAssociatedBrimoProfile reloads when its directory subscription
# becomes active ("Already enabled"): what the first walk missed is found then.
import json

from conftest import run_script

SCRIPT = r'''
import json
import PyQuarnMOProvider, quarnsim

SELF = "00000002-0000-0000-0000-000000000000"


def obj(n):
    return "0b1ec700-0000-4000-8000-%012x" % n


def profiles():
    return [p.brimoProfileId for p in PyQuarnMOProvider.GetAssociatedBrimoProfile([obj(1), obj(2)])]


run_all()
for n, profile in [(1, "gold"), (2, "silver")]:
    quarnhostsim.put_cluster_entry(None, 21, obj(n), SELF, quarnhostsim.attribute_list(
        [("brimoProfileId", 22, profile), ("brimoProfileGenerationNumber", 24, 1)], "QuarnConfigurationPolicy"))
# The walk of the first load fails at its first entry.
quarnsim.set_setting("norvex.NORVEX_FindFullEntryByQuery", "1")
out = {"first": profiles()}
run_all()
out["after activation"] = profiles()
print("OUTCOME " + json.dumps(out))
'''


def test_the_subscriptions_activation_reloads_what_the_first_walk_missed(tmp_path):
    done = run_script(str(tmp_path), "quarnperfsvc.py", SCRIPT, "<config><log><level>7</level></log></config>")
    assert done.returncode == 0, done.stderr
    [line] = [line for line in done.stdout.splitlines() if line.startswith("OUTCOME ")]
    out = json.loads(line[len("OUTCOME "):])
    assert out["first"] == ["", ""]
    assert out["after activation"] == ["gold", "silver"]

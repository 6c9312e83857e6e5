import os
import subprocess
import sys
import textwrap

import pytest

import pyQuarnHealth
import quarnsim
from conftest import build_dir

POLICY = "hostFailuresToTolerate=1;stripeWidth=2"
EXPRESSION = "(hostFailuresToTolerate 1)(stripeWidth 2)"
FILTER = "hostFailuresToTolerate == 1 && stripeWidth == 2"


def loads():
    return [text for channel, text in quarnsim.events("brimofilter")]


def run_module_variant(folder, script):
    """Runs script with the module that was built to load another policy-filter library."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([os.path.join(build_dir(), "health", folder),
                                         os.path.join(build_dir(), "python")])
    # Fails rather than fall back to the ordinary module found further down the path.
    check = "import os, pyQuarnHealth\nassert os.path.dirname(pyQuarnHealth.__file__).endswith(%r)\n" % folder
    done = subprocess.run([sys.executable, "-c", check + script], env=env, capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


def test_expression_string_by_default_and_for_false():
    assert pyQuarnHealth.BrimoToQuarnExpressionString(POLICY) == EXPRESSION
    assert pyQuarnHealth.BrimoToQuarnExpressionString(POLICY, False) == EXPRESSION


@pytest.mark.parametrize("flag", [True, 0, None, "", [], "no"])
def test_any_other_object_asks_for_the_policy_filter(flag):
    assert pyQuarnHealth.BrimoToQuarnExpressionString(POLICY, flag) == FILTER


def test_library_stays_loaded_between_calls():
    pyQuarnHealth.BrimoToQuarnExpressionString(POLICY)
    quarnsim.clear_events()
    pyQuarnHealth.BrimoToQuarnExpressionString(POLICY, True)
    pyQuarnHealth.BrimoToQuarnExpressionString(POLICY)
    assert loads() == []


def test_failed_conversion_raises_and_keeps_the_library():
    pyQuarnHealth.BrimoToQuarnExpressionString(POLICY)
    quarnsim.clear_events()
    with pytest.raises(RuntimeError, match="could not convert the policy"):
        pyQuarnHealth.BrimoToQuarnExpressionString("stripeWidth")
    with pytest.raises(RuntimeError, match="could not convert the policy"):
        pyQuarnHealth.BrimoToQuarnExpressionString("", True)
    assert pyQuarnHealth.BrimoToQuarnExpressionString("a=b") == "(a b)"
    assert loads() == []


def test_utf8_policy_text():
    assert pyQuarnHealth.BrimoToQuarnExpressionString("name=gr\u00fcn") == "(name gr\u00fcn)"


@pytest.mark.parametrize("args, error", [
    ((), TypeError), ((1,), TypeError), ((b"a=1",), TypeError), (("a=1", False, 3), TypeError),
    (("a\0=1",), ValueError),
])
def test_bad_arguments(args, error):
    with pytest.raises(error):
        pyQuarnHealth.BrimoToQuarnExpressionString(*args)


def test_library_without_the_policy_filter_entry_point():
    # The module built against the variant library runs in a process of its own.
    script = textwrap.dedent("""
        import pyQuarnHealth, quarnsim
        def loads():
            return [t for c, t in quarnsim.events("brimofilter")]
        assert pyQuarnHealth.BrimoToQuarnExpressionString("a=1") == "(a 1)"
        assert loads() == ["loaded without-policy-filter"], loads()
        for attempt in range(2):
            try:
                pyQuarnHealth.BrimoToQuarnExpressionString("a=1", True)
                raise SystemExit("no error")
            except RuntimeError as error:
                assert "has no entry point QUARN_BRIMOToQuarnPolicyFilter" in str(error), error
        # Each failed look-up closed the library; each call loaded it anew.
        assert loads() == ["loaded without-policy-filter", "unloaded without-policy-filter"] * 2, loads()
        quarnsim.clear_events()
        assert pyQuarnHealth.BrimoToQuarnExpressionString("a=1") == "(a 1)"
        assert loads() == ["loaded without-policy-filter"], loads()
        print("ok")
    """)
    assert run_module_variant("without-policy-filter", script) == "ok"


def test_library_that_cannot_be_loaded():
    script = textwrap.dedent("""
        import pyQuarnHealth
        for attempt in range(2):
            try:
                pyQuarnHealth.BrimoToQuarnExpressionString("a=1")
                raise SystemExit("no error")
            except RuntimeError as error:
                assert str(error).startswith("Cannot load the policy-filter library "), error
                assert "no-such-library.so" in str(error), error
        print("ok")
    """)
    assert run_module_variant("missing-policy-filter", script) == "ok"


def test_the_result_text_is_taken_by_the_length_the_library_reports():
    script = textwrap.dedent("""
        import pyQuarnHealth
        for flag in (False, True):
            print(repr(pyQuarnHealth.BrimoToQuarnExpressionString("a=1", flag)))
    """)
    assert run_module_variant("counted-policy-filter", script).splitlines() == [repr("(a 1)\0(b 2)")] * 2

import pynarwen_testmod
import quarnsim


def test_init_fails_when_the_switch_fires_and_then_succeeds():
    quarnsim.set_setting("pynarwen.init", "1")
    assert pynarwen_testmod.init() is False
    assert pynarwen_testmod.init() is True
    import pynarwen
    assert pynarwen.MethodFault.__name__ == "MethodFault"

import os

import pytest

import quarnsim


@pytest.fixture(autouse=True)
def clean_host():
    quarnsim.clear_settings()
    quarnsim.clear_events()
    yield
    quarnsim.clear_settings()


def build_dir():
    return os.environ["QUARN_BUILD_DIR"]


def use_tarsk_host(lines):
    """Makes the simulated host's system-information tree hold these fixture lines."""
    path = os.path.join(quarnsim.scratch_dir(), "tarsk-host.txt")
    with open(path, "w") as fixture:
        fixture.write("\n".join(lines) + "\n")
    quarnsim.set_setting("zeph.fixture", path)


def zeph_objects_outstanding():
    events = [text for channel, text in quarnsim.events("zeph")]
    return sum(1 for t in events if t.startswith("+")) - sum(1 for t in events if t.startswith("-"))


def add_smart_device(name, entries=()):
    """entries: (index, value, worst, threshold, valid flags) per bundle entry."""
    text = ";".join(":".join(str(part) for part in entry) for entry in entries)
    quarnsim.set_setting("smeld.device." + name, text)


def smeld_journal():
    return [text for channel, text in quarnsim.events("smeld")]


def check_every_device_closed(journal):
    """Fails unless each library span runs init, then per device an open that either failed or
    was read and closed at once, then cleanup; nothing else is in the journal."""
    in_span = False
    opened = read = None
    for text in journal:
        verb, _, name = text.partition(" ")
        if text == "init":
            assert not in_span, journal
            in_span = True
        elif text == "cleanup":
            assert in_span and read is None, journal
            in_span = False
        elif verb == "open":
            assert in_span and read is None, journal
            opened = name
        elif verb == "read":
            assert in_span and name == opened and read is None, journal
            read = name
        elif verb == "close":
            assert name == read, journal
            opened = read = None
        else:
            raise AssertionError("unexpected %r in %r" % (text, journal))
    assert not in_span, journal

import pytest

import quarnsim


@pytest.fixture(autouse=True)
def clean_host():
    quarnsim.clear_settings()
    quarnsim.clear_events()
    yield
    quarnsim.clear_settings()


def test_settings_round_trip_as_text():
    quarnsim.set_setting("telmic.path", "/tmp/x.db")
    quarnsim.set_setting("count", 3)
    assert quarnsim.get_setting("telmic.path") == "/tmp/x.db"
    assert quarnsim.get_setting("count") == "3"
    assert quarnsim.get_setting("missing", "fallback") == "fallback"
    quarnsim.erase_setting("count")
    assert quarnsim.get_setting("count") is None


def test_bad_arguments_raise_type_error():
    with pytest.raises(TypeError):
        quarnsim.set_setting(1, "x")
    with pytest.raises(TypeError):
        quarnsim.get_setting()


def test_scratch_dir_is_made_once(tmp_path):
    first = quarnsim.scratch_dir()
    assert quarnsim.scratch_dir() == first
    quarnsim.set_setting("scratchDir", str(tmp_path))
    assert quarnsim.scratch_dir() == str(tmp_path)


def _scratch_of_child(body):
    import subprocess
    import sys
    script = "import os, quarnsim\n" + body
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


def test_scratch_folders_made_by_a_process_go_when_it_ends():
    folders = _scratch_of_child(
        "print(quarnsim.scratch_dir())\n"
        "quarnsim.clear_settings()\n"
        "print(quarnsim.scratch_dir())\n"
        "pid = os.fork()\n"
        "if pid == 0:\n"
        "    import sys; sys.exit(0)\n"
        "os.waitpid(pid, 0)\n"
        "assert os.path.isdir(quarnsim.scratch_dir()), 'a forked child removed its parent folder'\n")
    assert len(folders) == 2 and folders[0] != folders[1]
    assert [f for f in folders if __import__("os").path.exists(f)] == []


def test_scratch_folder_can_be_kept():
    import os
    import shutil
    (folder,) = _scratch_of_child("print(quarnsim.scratch_dir())\nquarnsim.set_setting('keepScratchDirs', '1')\n")
    try:
        assert os.path.isdir(folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def test_a_folder_set_by_the_caller_is_never_removed(tmp_path):
    _scratch_of_child("quarnsim.set_setting('scratchDir', %r)\nprint(quarnsim.scratch_dir())\n" % str(tmp_path))
    assert tmp_path.is_dir()

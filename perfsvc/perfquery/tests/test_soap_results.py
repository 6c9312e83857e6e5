import os
import re

import pytest

import quarnsim
from conftest import DEFAULT_RESULT_FOLDER, stats_db

NAME = re.compile(r"/quarnperfquery-(\d+)-(\d+)$")


@pytest.fixture
def spec(tmp_path):
    db = stats_db(tmp_path / "stats.db")
    return {"disk:1": {"sqlList": [(db, "SELECT t, iops, latency FROM stats ORDER BY t")], "group": "perf"},
            "disk:*": {"sqlList": [(db, "SELECT t, nodeId, iops FROM stats ORDER BY t")]}}


def read(path):
    with open(path) as f:
        return f.read()


def test_text_of_type_2_equals_the_file_of_type_3(module, spec, tmp_path):
    text = module.ExecEntityQuery(spec, 2)
    path = module.ExecEntityQuery(spec, 3, str(tmp_path))
    assert text.startswith("<returnval")
    assert read(path) == text
    assert os.path.dirname(path) == str(tmp_path)


def test_type_2_of_an_empty_query_succeeds(module):
    assert module.ExecEntityQuery({}, 2) == ""


def test_type_3_without_folder_creates_the_default_folder(module, spec, default_folder):
    path = module.ExecEntityQuery(spec, 3)
    match = NAME.search(path)
    assert path.startswith(DEFAULT_RESULT_FOLDER + "/") and match
    assert 1 <= int(match.group(2)) <= 1000
    assert os.path.isfile(os.path.join(str(default_folder), os.path.basename(path)))


def test_the_default_folder_lies_under_the_scratch_folder_without_a_setting(module, spec):
    path = module.ExecEntityQuery(spec, 3)
    assert path.startswith(DEFAULT_RESULT_FOLDER + "/")
    assert os.path.isfile(quarnsim.scratch_dir() + path)
    assert not os.path.exists(path)


def test_existing_default_folder_and_its_files_are_kept(module, spec, default_folder):
    default_folder.mkdir()
    (default_folder / "other").write_text("kept")
    module.ExecEntityQuery(spec, 4)
    assert (default_folder / "other").read_text() == "kept"


def test_files_of_many_calls_never_overwrite_each_other(module, spec, tmp_path):
    paths = {module.ExecEntityQuery(spec, 4, str(tmp_path)) for _ in range(50)}
    assert len(paths) == 50


def test_type_4_with_a_missing_folder_raises_a_runtime_fault(module, spec, tmp_path, default_folder):
    import pynarwen
    with pytest.raises(pynarwen.MethodFault) as error:
        module.ExecEntityQuery(spec, 4, str(tmp_path / "missing"))
    assert "FileIONotFoundException" in str(error.value)
    assert default_folder.is_dir()


@pytest.mark.parametrize("folder", [None, ""])
def test_tmp_file_path_none_or_empty_uses_the_default_folder(module, spec, default_folder, folder):
    path = module.ExecEntityQuery(spec, 4, folder)
    assert path.startswith(DEFAULT_RESULT_FOLDER + "/")

"""Generated output of a few small definitions, kept so that a review shows how a generator change
alters the output. Refresh them with: python3 tools/trisk/tests/test_golden.py --update"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pytest  # noqa: E402

from helpers import compile_text  # noqa: E402

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")
CASES = ["enums", "managed"]


def _outputs(name):
    with open(os.path.join(GOLDEN, name + ".trisk"), encoding="utf-8") as f:
        header, source = compile_text(f.read(), name + ".trisk")
    return {name + ".h.golden": header, name + ".cpp.golden": source}


@pytest.mark.parametrize("name", CASES)
def test_output_matches_golden(name):
    for file_name, text in _outputs(name).items():
        with open(os.path.join(GOLDEN, file_name), encoding="utf-8") as f:
            assert f.read() == text, "%s differs; review the change and refresh the goldens" % file_name


if __name__ == "__main__" and sys.argv[1:] == ["--update"]:
    for case in CASES:
        for file_name, text in _outputs(case).items():
            with open(os.path.join(GOLDEN, file_name), "w", encoding="utf-8") as f:
                f.write(text)

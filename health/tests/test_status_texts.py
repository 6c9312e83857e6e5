import ctypes
import os

import pytest

from conftest import build_dir


@pytest.fixture(scope="module")
def module_file():
    # The module under the name it ships as, the way native callers load it.
    return ctypes.CDLL(os.path.join(build_dir(), "lib", "libpy3QuarnHealth.so"))


@pytest.fixture(scope="module")
def status_text(module_file):
    function = module_file.ULK_ReturnStatusToString
    function.argtypes = [ctypes.c_uint32]
    function.restype = ctypes.c_char_p
    return lambda code: function(code).decode()


@pytest.mark.parametrize("code, text", [
    (0, "Success"),
    (0xbad0001, "Failure"),
    (0xbad0003, "Not found"),
    (3, "Not found"),
    (0xbad0006, "Limit exceeded"),
    (0xbad0014, "Out of memory"),
    (0xbad0113, "Value too large for defined data type"),
    (0xbad014b, "Ignore"),
    (0xbad0000, "Unknown status"),
    (0xbad0167, "Unknown status"),
    (0x2bacffff, "Unknown status"),
    (0x2bad0000, "Opaque service console status"),
    (0x7fffffff, "Opaque service console status"),
    # Compared unsigned: the top bit makes a code large, not negative.
    (0x80000000, "Opaque service console status"),
    (0x8bad0003, "Opaque service console status"),
    (0xffffffff, "Opaque service console status"),
])
def test_status_texts(status_text, code, text):
    assert status_text(code) == text


def test_table_is_exported_with_359_rows(module_file, status_text):
    table = (ctypes.c_char_p * 359).in_dll(module_file, "returnStatusStrs")
    assert table[0] == b"Success"
    assert table[3] == b"Not found"
    for row in (1, 47, 48, 358):
        assert table[row].decode() == status_text(0xbad0000 + row)

import pytest

from conftest import stats_db


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def truncated_copy(source, target):
    data = read_bytes(source)
    with open(target, "wb") as f:
        f.write(data[:len(data) // 2 + 100])
    return str(target)


def corrupt_copy(source, target):
    data = bytearray(read_bytes(source))
    data[0:16] = b"definitely no db"
    with open(target, "wb") as f:
        f.write(bytes(data))
    return str(target)


@pytest.fixture(params=["truncated", "corrupt"])
def damaged(request, tmp_path):
    big = stats_db(tmp_path / "stats.db")
    import sqlite3
    connection = sqlite3.connect(big)
    connection.executemany("INSERT INTO stats VALUES (?, 'node1', ?, ?)", [(i, i, i) for i in range(4, 5000)])
    connection.commit()
    connection.close()
    make = truncated_copy if request.param == "truncated" else corrupt_copy
    return make(big, tmp_path / ("damaged-" + request.param + ".db"))


def test_normal_query_on_a_damaged_file_raises_a_clean_error(module, damaged):
    with pytest.raises(RuntimeError) as error:
        module.ExecNormalQuery(damaged, "SELECT t, iops FROM stats")
    assert str(error.value).startswith("Failed to execute query. DB error code: ")


def test_statements_on_a_damaged_file_raise_a_clean_error(module, damaged):
    with pytest.raises(RuntimeError) as error:
        module.ExecStatement(damaged, ["INSERT INTO stats VALUES (1, 'n', 1, 1)"], 1)
    assert str(error.value).startswith("Failed to execute statements. DB error code: ")


def test_entity_query_on_a_damaged_file_raises_a_clean_error(module, damaged):
    with pytest.raises(RuntimeError) as error:
        module.ExecEntityQuery({"disk:*": {"sqlList": [(damaged, "SELECT t, nodeId, iops FROM stats")]}}, 1)
    assert str(error.value).startswith("Unable to execute query. DB error code: ")

import os
import sqlite3

import pytest

from conftest import make_db, rows

INVALID = "Invalid parameters Please check log file for details"


def statements_error(code):
    return "Failed to execute statements. DB error code: %d, please check log file for details" % code


@pytest.fixture
def db(tmp_path):
    return make_db(tmp_path / "stats.db", "CREATE TABLE t(v UNIQUE);")


def test_creates_a_missing_database(module, tmp_path):
    path = str(tmp_path / "new.db")
    assert module.ExecStatement(path, ["CREATE TABLE t(v)", "INSERT INTO t VALUES (1)"], 0) == 0
    assert rows(path, "SELECT v FROM t") == [(1,)]


@pytest.mark.parametrize("isolated, remaining", [(1, []), (0, [(1,)])])
def test_a_failure_keeps_what_the_isolation_promises(module, db, isolated, remaining):
    with pytest.raises(RuntimeError) as error:
        module.ExecStatement(db, ["INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (2)"],
                             isolated)
    assert str(error.value) == statements_error(19)
    assert rows(db, "SELECT v FROM t") == remaining


def test_collection_stops_at_the_first_item_that_is_not_a_string(module, db):
    assert module.ExecStatement(db, ["INSERT INTO t VALUES (1)", 2, "INSERT INTO t VALUES (3)"], 1) == 0
    assert rows(db, "SELECT v FROM t") == [(1,)]


def test_every_statement_of_one_string_runs(module, db):
    assert module.ExecStatement(db, ["INSERT INTO t VALUES (1); INSERT INTO t VALUES (2);"], 0) == 0
    assert rows(db, "SELECT v FROM t ORDER BY v") == [(1,), (2,)]


def test_a_failed_commit_rolls_the_batch_back(module, db):
    reader = sqlite3.connect(db, isolation_level=None)
    reader.execute("INSERT INTO t VALUES (0)")
    reader.execute("BEGIN")  # an open read transaction keeps its shared lock, so no commit can write
    reader.execute("SELECT v FROM t").fetchall()
    try:
        with pytest.raises(RuntimeError) as error:
            module.ExecStatement(db, ["INSERT INTO t VALUES (1)"], 1)
        assert str(error.value) == statements_error(5)
    finally:
        reader.execute("COMMIT")
        reader.close()
    assert rows(db, "SELECT v FROM t") == [(0,)]


@pytest.mark.parametrize("args", [
    ("stats.db", "INSERT INTO t VALUES (1)", 1),
    ("stats.db", ["INSERT INTO t VALUES (1)"]),
    ("stats.db", ["INSERT INTO t VALUES (1)"], "1"),
])
def test_bad_arguments_raise_invalid_parameters(module, args):
    with pytest.raises(RuntimeError) as error:
        module.ExecStatement(*args)
    assert str(error.value) == INVALID


def test_an_unopenable_database_raises_code_14(module, tmp_path):
    with pytest.raises(RuntimeError) as error:
        module.ExecStatement(str(tmp_path / "no-folder" / "x.db"), ["CREATE TABLE t(v)"], 1)
    assert str(error.value) == statements_error(14)
    assert not os.path.exists(str(tmp_path / "no-folder"))


@pytest.mark.parametrize("second, error", [
    ("INSERT INTO t VALUES ('\ud800')", UnicodeEncodeError),
    ("INSERT INTO t VALUES (2)\x00INSERT INTO t VALUES (3)", RuntimeError),
])
@pytest.mark.parametrize("isolated", [0, 1])
def test_a_statement_that_cannot_be_passed_whole_runs_nothing(module, db, second, error, isolated):
    with pytest.raises(error) as raised:
        module.ExecStatement(db, ["INSERT INTO t VALUES (1)", second], isolated)
    if error is RuntimeError:
        assert str(raised.value) == INVALID
    assert rows(db, "SELECT v FROM t") == []


@pytest.mark.parametrize("stmts, isolated", [
    (["INSERT INTO t VALUES (1)", "COMMIT", "INSERT INTO t VALUES (2)"], 1),
    (["INSERT INTO t VALUES (1)", "COMMIT; BEGIN", "INSERT INTO t VALUES (2)"], 1),
    (["INSERT INTO t VALUES (1)", "ROLLBACK; BEGIN", "INSERT INTO t VALUES (2)"], 1),
    (["BEGIN", "INSERT INTO t VALUES (1)"], 0),
])
def test_a_batch_that_ends_or_leaves_open_its_transaction_fails_and_keeps_nothing(module, db, stmts, isolated):
    with pytest.raises(RuntimeError) as error:
        module.ExecStatement(db, stmts, isolated)
    assert str(error.value).startswith("Failed to execute statements. DB error code: ")
    assert rows(db, "SELECT v FROM t") == []


def test_a_plain_batch_may_run_its_own_complete_transaction(module, db):
    assert module.ExecStatement(db, ["BEGIN", "INSERT INTO t VALUES (1)", "COMMIT"], 0) == 0
    assert rows(db, "SELECT v FROM t") == [(1,)]

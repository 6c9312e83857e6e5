import os
import random
import sqlite3

import pytest

from conftest import make_db

INVALID = "Invalid parameters Please check log file for details"


def query_error(code):
    return "Failed to execute query. DB error code: %d, please check log file for details" % code


@pytest.fixture
def db(tmp_path):
    return make_db(tmp_path / "stats.db", """
        CREATE TABLE t(x, y);
        INSERT INTO t VALUES (1, 'a');
        INSERT INTO t VALUES (2, 'b,c');
    """)


def test_columns_come_back_as_tuples_split_at_commas(module, db):
    assert module.ExecNormalQuery(db, "SELECT x, y FROM t ORDER BY x") == [("x", "y"), ("1", "2"), ("a", "b", "c")]
    assert module.ExecNormalQuery(dbFile=db, sql="SELECT x FROM t ORDER BY x") == [("x",), ("1", "2")]


def test_no_rows_give_one_empty_tuple(module, db):
    assert module.ExecNormalQuery(db, "SELECT x FROM t WHERE x > 5") == [()]


def test_null_values_at_the_start_of_a_column_leave_no_piece(module, tmp_path):
    db = make_db(tmp_path / "n.db", "CREATE TABLE t(k, v); INSERT INTO t VALUES (1, NULL); INSERT INTO t VALUES (2, 5);")
    assert module.ExecNormalQuery(db, "SELECT v FROM t ORDER BY k") == [("v",), ("5",)]
    assert module.ExecNormalQuery(db, "SELECT v FROM t WHERE k = 1") == [("v",), ("",)]


@pytest.mark.parametrize("args", [
    ("a.db", "SELECT x FROM t ORDER BY x"),
    ("stats.db", "SELECT 1 "),
    ("stats.db",),
    (5, "SELECT x FROM t ORDER BY x"),
])
def test_bad_arguments_raise_invalid_parameters(module, args):
    with pytest.raises(RuntimeError) as error:
        module.ExecNormalQuery(*args)
    assert str(error.value) == INVALID


def test_missing_database_is_not_created(module, tmp_path):
    missing = str(tmp_path / "missing.db")
    with pytest.raises(RuntimeError) as error:
        module.ExecNormalQuery(missing, "SELECT 1 FROM sqlite_master")
    assert str(error.value) == query_error(14)
    assert not os.path.exists(missing)


def test_failed_sql_raises_with_the_sqlite_code(module, db):
    with pytest.raises(RuntimeError) as error:
        module.ExecNormalQuery(db, "SELECT missing FROM t")
    assert str(error.value) == query_error(1)


def test_a_later_wider_row_is_refused(module, db):
    with pytest.raises(RuntimeError) as error:
        module.ExecNormalQuery(db, "SELECT x FROM t; SELECT x, y FROM t;")
    assert str(error.value) == query_error(4)


def test_several_statements_of_equal_width_all_return_rows(module, db):
    assert module.ExecNormalQuery(db, "SELECT x FROM t WHERE x = 1; SELECT x FROM t WHERE x = 2;") == [("x",), ("1", "2")]


def joined_then_split(statements_rows, names):
    """The rule the result follows: per column every value (NULL as empty) is appended to a
    text, after a comma once the text is not empty, and the texts are split at every comma."""
    if not names:
        return [()]
    texts = [""] * len(names)
    for row in (row for rows in statements_rows for row in rows):
        for i, value in enumerate(row):
            texts[i] = texts[i] + ("," if texts[i] else "") + ("" if value is None else str(value))
    return [tuple(names)] + [tuple(text.split(",")) for text in texts]


VALUES = [None, "", ",", ",,", "a,b", ",x", "y,", "7", "\u00e9,\u20ac", 12, -3]


@pytest.mark.parametrize("seed", range(20))
def test_generated_tables_follow_the_joined_texts(module, tmp_path, seed):
    generator = random.Random(seed)
    rows = [tuple(generator.choice(VALUES) for _ in range(3)) for _ in range(generator.randrange(0, 30))]
    db = str(tmp_path / "generated.db")
    connection = sqlite3.connect(db)
    connection.execute("CREATE TABLE t(k INTEGER PRIMARY KEY, a, b, c)")
    connection.executemany("INSERT INTO t(a, b, c) VALUES (?, ?, ?)", rows)
    connection.commit()
    # A later statement of narrower rows adds to the first columns only.
    statements = ["SELECT a, b, c FROM t ORDER BY k", "SELECT c, a FROM t WHERE k % 2 = 0 ORDER BY k"]
    cursors = [connection.execute(statement) for statement in statements]
    names = [d[0] for d in cursors[0].description] if rows else []
    expected = joined_then_split([cursor.fetchall() for cursor in cursors], names)
    connection.close()
    assert module.ExecNormalQuery(db, "; ".join(statements)) == expected

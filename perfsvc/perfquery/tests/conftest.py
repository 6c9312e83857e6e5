import os
import sqlite3
import subprocess
import sys

import pytest

import quarnsim
import QuarnPerfQuery

DEFAULT_RESULT_FOLDER = "/var/run/log/quarnperfquery"


@pytest.fixture(autouse=True)
def clean_host():
    quarnsim.clear_settings()
    quarnsim.clear_events()
    QuarnPerfQuery.Init()
    yield
    quarnsim.clear_settings()


@pytest.fixture
def module():
    """The module after the daemon's first step: the interceptor is registered."""
    QuarnPerfQuery.RegisterInterceptor(lambda specs, cluster: None)
    return QuarnPerfQuery


@pytest.fixture
def default_folder(tmp_path):
    """Where the default result folder really lives for the test."""
    folder = tmp_path / "default-results"
    quarnsim.set_setting("halvek.path." + DEFAULT_RESULT_FOLDER, str(folder))
    return folder


def make_db(path, script):
    """A database file holding what the SQL script makes."""
    connection = sqlite3.connect(str(path))
    connection.executescript(script)
    connection.commit()
    connection.close()
    return str(path)


def rows(path, sql):
    connection = sqlite3.connect(str(path))
    try:
        return connection.execute(sql).fetchall()
    finally:
        connection.close()


def stats_db(path):
    """Samples of two nodes: t counts 60-second intervals since the epoch."""
    return make_db(path, """
        CREATE TABLE stats(t INTEGER, nodeId TEXT, iops INTEGER, latency INTEGER);
        INSERT INTO stats VALUES (1, 'node1', 10, 100);
        INSERT INTO stats VALUES (2, 'node2', 20, NULL);
        INSERT INTO stats VALUES (3, 'node1', 30, 300);
    """)


def run_python(code):
    """Runs code in a fresh interpreter with the test's module path; returns its output."""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    return done.stdout

"""QuarnPerfQuery against Python's sqlite3 module doing the same work, and against a plain C loop.

Statistics tables of 10^3, 10^5 and 10^6 rows with 10 metric columns. Each side returns the same
Python values (checked). Then ExecNormalQuery against a C extension in the same process that
steps every row and builds the same Python result (10^5 rows x 11 integer or real columns), and
8 Python threads querying 8 databases at once.

Which module makes the process's application decides its logging: PyQuarnMOProvider makes it from
a daemon configuration at level info with a log file; QuarnPerfQuery imported alone makes it from
a scratch configuration with no log output at all. With --app-maker everything runs in the order
it names. Without it the comparisons with sqlite3 run with PyQuarnMOProvider imported first, and
the one against the C extension runs once in each order, each in a process of its own.

    PYTHONPATH=<build>/python /usr/bin/python3 bench/perfquery.py [--rows 1000,100000,1000000]
        [--floor-only] [--app-maker QuarnPerfQuery|PyQuarnMOProvider]
"""
import argparse
import calendar
import os
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

import quarnsim

LOG_LEVEL_CONFIG = "<config><log><level>info</level></log></config>"


def start_at_info_level(folder):
    """The application the modules share, made from a daemon configuration with level info."""
    etc = os.path.join(folder, "etc")
    os.makedirs(etc, exist_ok=True)
    with open(os.path.join(etc, "quarnmgmt-config.xml"), "w") as config:
        config.write(LOG_LEVEL_CONFIG)
    quarnsim.set_setting("halvek.path./etc/corvane/quarn", etc)
    quarnsim.set_setting("halvek.path./var/log", folder)
    import PyQuarnMOProvider  # noqa: F401  (makes the application from that configuration)


APP_MAKERS = ("QuarnPerfQuery", "PyQuarnMOProvider")
QuarnPerfQuery = None  # imported by make_application, in the order asked for


def make_application(maker):
    """Imports QuarnPerfQuery after the module that is to make the application, and runs its
    environment set-up as the daemon's first step does."""
    global QuarnPerfQuery
    if maker == "PyQuarnMOProvider":
        start_at_info_level(quarnsim.scratch_dir())
    import QuarnPerfQuery as module
    module.RegisterInterceptor(None)
    QuarnPerfQuery = module


try:
    import quarnbenchperfqueryfloor as floor
except ImportError:  # built with the benchmarks only
    floor = None

METRICS = ["m%d" % i for i in range(10)]
COLUMNS = "t, " + ", ".join(METRICS)
PLAIN_SQL = "SELECT %s FROM stats" % COLUMNS
INTERVAL = 300
ENTITY = "disk:bench"


def build_dir():
    for entry in os.environ.get("PYTHONPATH", "").split(os.pathsep):
        if entry and os.path.isfile(os.path.join(os.path.dirname(entry), "bin", "bench_perfquery_c_loop")):
            return os.path.dirname(entry)
    return None


def make_stats(path, rows, kind="INTEGER"):
    value = (lambda r, c: r * 10 + c) if kind == "INTEGER" else (lambda r, c: r * 10 + c + 0.25)
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE stats(t INTEGER, %s)" % ", ".join("%s %s" % (m, kind) for m in METRICS))
    connection.executemany("INSERT INTO stats VALUES (%s)" % ", ".join("?" * 11),
                           ((r,) + tuple(value(r, c) for c in range(10)) for r in range(rows)))
    connection.commit()
    connection.close()


def best_of(repeat, work, clock=time.perf_counter):
    best = None
    result = None
    for _ in range(repeat):
        result = None  # the last result is freed before the clock starts, not inside the timing
        start = clock()
        result = work()
        elapsed = clock() - start
        best = elapsed if best is None or elapsed < best else best
    return best, result


# Python's sqlite3 doing what ExecNormalQuery does (for tables without NULLs or commas).
def python_normal_query(db):
    connection = sqlite3.connect(db)
    try:
        cursor = connection.execute(PLAIN_SQL)
        names = tuple(d[0] for d in cursor.description)
        rows = cursor.fetchall()
    finally:
        connection.close()
    if not rows:
        return [names] + [("",)] * 0
    return [names] + [tuple(str(v) for v in column) for column in zip(*rows)]


def sample_time(value):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(value * INTERVAL))


# Python's sqlite3 doing what ExecEntityQuery(returnType 1) does: the same result objects.
def python_entity_query(db, bridge):
    connection = sqlite3.connect(db)
    try:
        rows = connection.execute(PLAIN_SQL).fetchall()
    finally:
        connection.close()
    columns = list(zip(*rows))
    series = [bridge.DataObject("ostra.cluster.QuarnPerfMetricSeriesCSV",
                                metricId=bridge.DataObject("ostra.cluster.QuarnPerfMetricId", label=label,
                                                           metricsCollectInterval=INTERVAL),
                                values=",".join(str(v) for v in column))
              for label, column in zip(METRICS, columns[1:])]
    entity = bridge.DataObject("ostra.cluster.QuarnPerfEntityMetricCSV", entityRefId=ENTITY,
                               sampleInfo=",".join(sample_time(t) for t in columns[0]), value=series)
    return [entity]


def plain(value):
    """Comparable form of bridge objects: unset fields and absent ones count the same."""
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    fields = getattr(value, "__dict__", None)
    if fields is None:
        return value
    return {k: plain(v) for k, v in fields.items() if v is not None and not (isinstance(v, list) and not v)}


def entity_spec(db):
    return {ENTITY: {"sqlList": [(db, PLAIN_SQL)], "interval": str(INTERVAL)}}


def c_loop(binary, db, entity, read_only=False, repeat=3):
    command = [binary, "--db", db, "--sql", PLAIN_SQL, "--repeat", str(repeat)]
    if entity:
        command += ["--entity", str(INTERVAL)]
    if read_only:
        command += ["--read-only", "--cpu"]
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout.split()
    return float(out[0])


def side_by_side(db, repeat):
    """Best thread CPU times of ExecNormalQuery and of the C extension, run in turn so that both
    meet the same machine, and whether both return the same."""
    sides = {"module": lambda: QuarnPerfQuery.ExecNormalQuery(db, PLAIN_SQL),
             "floor": lambda: floor.query(db, PLAIN_SQL)}
    best = {}
    for _ in range(repeat):
        for name, work in sides.items():
            elapsed = best_of(1, work, time.thread_time)[0]  # the result goes before the other side runs
            best[name] = min(elapsed, best.get(name, elapsed))
    return best["module"], best["floor"], sides["module"]() == sides["floor"]()


def compare(label, ours, python, c):
    line = "  %-16s module %8.4f s   sqlite3 %8.4f s (%5.2fx faster)" % (label, ours, python, python / ours)
    if c is not None:
        line += "   C loop %8.4f s (module %.2fx of C)" % (c, ours / c)
    print(line)


def parallel(function, dbs):
    errors = []

    def run(db):
        try:
            function(db)
        except Exception as e:  # reported below
            errors.append(e)

    threads = [threading.Thread(target=run, args=(db,)) for db in dbs]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", default="1000,100000,1000000")
    parser.add_argument("--thread-rows", type=int, default=100000)
    parser.add_argument("--floor-repeat", type=int, default=15)
    parser.add_argument("--floor-only", action="store_true", help="only ExecNormalQuery against the C extension")
    parser.add_argument("--app-maker", choices=APP_MAKERS,
                        help="the module imported first, which makes the application (default: see above)")
    args = parser.parse_args()

    make_application(args.app_maker or "PyQuarnMOProvider")
    import pynarwen
    folder = build_dir()
    binary = os.path.join(folder, "bin", "bench_perfquery_c_loop") if folder else None

    with tempfile.TemporaryDirectory(prefix="bench-perfquery-") as scratch:
        for rows in (int(r) for r in args.rows.split(",") if r and not args.floor_only):
            db = os.path.join(scratch, "stats-%d.db" % rows)
            make_stats(db, rows)
            repeat = 5 if rows <= 100000 else 2
            print("%d rows x %d metrics" % (rows, len(METRICS)))

            ours, got = best_of(repeat, lambda: QuarnPerfQuery.ExecNormalQuery(db, PLAIN_SQL))
            python, expected = best_of(repeat, lambda: python_normal_query(db))
            assert got == expected, "ExecNormalQuery differs from sqlite3"
            compare("ExecNormalQuery", ours, python, c_loop(binary, db, False) if binary else None)

            ours, got = best_of(repeat, lambda: QuarnPerfQuery.ExecEntityQuery(entity_spec(db), 1))
            python, expected = best_of(repeat, lambda: python_entity_query(db, pynarwen))
            assert plain(list(got)) == plain(expected), "ExecEntityQuery differs from sqlite3"
            compare("ExecEntityQuery", ours, python, c_loop(binary, db, True) if binary else None)
            os.unlink(db)

        if floor is not None and args.app_maker is None:
            for maker in APP_MAKERS:
                sys.stdout.flush()
                subprocess.run([sys.executable, os.path.abspath(__file__), "--floor-only", "--app-maker", maker,
                                "--floor-repeat", str(args.floor_repeat)], check=True)
        elif floor is not None:
            print("ExecNormalQuery against a C extension that steps every row and builds the same result"
                  " (application made by %s; best thread CPU time of %d, alternating)"
                  % (args.app_maker, args.floor_repeat))
            for kind in ("INTEGER", "REAL"):
                db = os.path.join(scratch, "read-%s.db" % kind)
                make_stats(db, 100000, kind)
                ours, c, same = side_by_side(db, args.floor_repeat)
                assert same, "ExecNormalQuery differs from the C extension"
                line = "  100000 rows x 11 %-7s module %8.4f s   C extension %8.4f s   ratio %.2fx" % (
                    kind.lower(), ours, c, ours / c)
                if binary:
                    line += "   (stepping alone %.4f s)" % c_loop(binary, db, False, read_only=True, repeat=10)
                print(line)
                os.unlink(db)
        if args.floor_only:
            return 0

        dbs = []
        for i in range(8):
            db = os.path.join(scratch, "thread-%d.db" % i)
            make_stats(db, args.thread_rows)
            dbs.append(db)
        print("8 threads on 8 databases of %d rows" % args.thread_rows)
        for label, function in (("ExecNormalQuery", lambda db: QuarnPerfQuery.ExecNormalQuery(db, PLAIN_SQL)),
                                ("ExecEntityQuery", lambda db: QuarnPerfQuery.ExecEntityQuery(entity_spec(db), 1)),
                                ("sqlite3 normal", python_normal_query)):
            serial = sum(best_of(1, lambda db=db: function(db))[0] for db in dbs)
            together = min(parallel(function, dbs) for _ in range(3))
            print("  %-16s one after another %7.3f s   8 threads %7.3f s   speed-up %.2fx"
                  % (label, serial, together, serial / together))


if __name__ == "__main__":
    sys.exit(main())

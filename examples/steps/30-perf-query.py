"""Performance statistics over SQLite: the daemon writes samples, reads a table back as
columns, turns samples into the management API's result objects (per entity and per node for
a wildcard), as SOAP text and result files, and answers the performance manager's wildcard query
from its Python callback."""
import os
import shutil
import sys

import quarnsim

try:
    import QuarnPerfQuery
except ImportError as missing:
    print("== Performance queries: skipped (%s) ==" % missing)
    sys.exit(0)

SAMPLES = [
    # t (5-minute intervals since the epoch), node, read IOPS, write IOPS, latency (us)
    (5904000, "node-a", 1200, 300, 850),
    (5904000, "node-b", 900, 410, 920),
    (5904001, "node-a", 1350, 280, None),
    (5904001, "node-b", 880, 390, 905),
]


def main():
    quarnsim.clear_settings()
    scratch = os.path.join(quarnsim.scratch_dir(), "demo-perfquery")
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    results = os.path.join(scratch, "results")
    quarnsim.set_setting("halvek.path./var/run/log/quarnperfquery", results)
    db = os.path.join(scratch, "stats.db")

    print("== Performance queries: the daemon registers its wildcard callback ==")
    answered = []

    def wildcard_callback(specs, cluster):
        ids = [s.entityRefId for s in specs]
        answered.append(ids)
        print("  callback asked for %s; it answers with one result file" % ", ".join(ids))
        spec = {ids[0]: {"sqlList": [(db, "SELECT t, nodeId, readIops, writeIops FROM disk ORDER BY t")]}}
        return [QuarnPerfQuery.ExecEntityQuery(spec, 4)]

    QuarnPerfQuery.RegisterInterceptor(wildcard_callback)
    QuarnPerfQuery.Init(collectInterval=300)
    print("  registered %s for the performance manager's \"disk:*\" queries; the last section sends one"
          % wildcard_callback.__name__)

    print("== Writing samples in one transaction ==")
    statements = ["CREATE TABLE disk(t INTEGER, nodeId TEXT, readIops, writeIops, latency)"]
    statements += ["INSERT INTO disk VALUES (%d, '%s', %d, %d, %s)" % (t, n, r, w, "NULL" if l is None else l)
                   for t, n, r, w, l in SAMPLES]
    QuarnPerfQuery.ExecStatement(db, statements, 1)
    print("  %d statements applied to %s" % (len(statements), os.path.basename(db)))
    try:
        QuarnPerfQuery.ExecStatement(db, ["INSERT INTO disk VALUES (1, 'x', 1, 1, 1)", "INSERT INTO nowhere VALUES (1)"], 1)
    except RuntimeError as error:
        print("  a failing batch is rolled back: %s" % error)
    print("  rows now: %s" % QuarnPerfQuery.ExecNormalQuery(db, "SELECT count(*) AS n FROM disk")[1][0])

    print("== Reading a table back as columns ==")
    columns = QuarnPerfQuery.ExecNormalQuery(db, "SELECT nodeId, readIops FROM disk ORDER BY t, nodeId")
    for name, values in zip(columns[0], columns[1:]):
        print("  %-9s %s" % (name, ", ".join(values)))

    print("== One entity: samples folded into series ==")
    spec = {"disk:node-a": {"sqlList": [(db, "SELECT t, readIops, latency FROM disk WHERE nodeId = 'node-a'")],
                            "group": "disk-perf"}}
    for entity in QuarnPerfQuery.ExecEntityQuery(spec, 1):
        print("  %s at %s" % (entity.entityRefId, entity.sampleInfo))
        for series in entity.value:
            print("    %-9s (%s, every %ds) %s" % (series.metricId.label, series.metricId.group,
                                                   series.metricId.metricsCollectInterval, series.values))

    print("== A wildcard entity: one result per node ==")
    wildcard = {"disk:*": {"sqlList": [(db, "SELECT t, nodeId, writeIops FROM disk ORDER BY t"),
                                       (os.path.join(scratch, "missing.db"), "SELECT 1")]}}
    for entity in QuarnPerfQuery.ExecEntityQuery(wildcard, 1):
        print("  %s: writeIops %s" % (entity.entityRefId, entity.value[0].values))
    print("  (the database that does not exist was skipped)")

    print("== The same answer as SOAP text and as a result file ==")
    text = QuarnPerfQuery.ExecEntityQuery(wildcard, 2)
    path = QuarnPerfQuery.ExecEntityQuery(wildcard, 3)
    with open(os.path.join(results, os.path.basename(path))) as f:
        same = f.read() == text
    print("  %d characters of SOAP, starting %s..." % (len(text), text[:40]))
    print("  the result file it names, %s," % path)
    print("  is %s here; it holds the same text: %s" % (os.path.join(results, os.path.basename(path)), same))

    print("== The performance manager's query, through the bridge ==")
    import pynarwen
    specs = [pynarwen.DataObject("ostra.cluster.QuarnPerfQuerySpec", entityRefId="disk:*")]
    handled, answer = pynarwen.invoke_native("ostra.cluster.QuarnPerformanceManager", "quarn-performance-manager",
                                             "QuarnPerfQueryPerf", [specs, None])
    print("  answered natively: %s, %d result objects: %s" % (handled, len(answer),
                                                            ", ".join(e.entityRefId for e in answer)))
    left = [f for f in os.listdir(results) if f != os.path.basename(path)]
    print("  result files the callback named are gone: %s" % (not left))
    specs = [pynarwen.DataObject("ostra.cluster.QuarnPerfQuerySpec", entityRefId="disk:node-a")]
    handled, _ = pynarwen.invoke_native("ostra.cluster.QuarnPerformanceManager", "quarn-performance-manager",
                                        "QuarnPerfQueryPerf", [specs, None])
    print("  a query for one node is left to the daemon: %s" % (not handled))
    quarnsim.clear_settings()


if __name__ == "__main__":
    main()

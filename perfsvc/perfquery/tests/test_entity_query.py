import pytest

from conftest import make_db, stats_db

INVALID = "Invalid parameters Please check log file for details"


def unable(code):
    return "Unable to execute query. DB error code: %d, please check log file for details" % code


@pytest.fixture
def db(tmp_path):
    return stats_db(tmp_path / "stats.db")


def series(obj):
    return {s.metricId.label: s.values for s in obj.value}


def test_plain_entity_folds_rows_into_one_object(module, db):
    spec = {"disk:1": {"sqlList": [(db, "SELECT t, iops, latency FROM stats ORDER BY t")],
                       "group": "perf", "interval": "60"}}
    [obj] = module.ExecEntityQuery(spec, 1)
    assert obj.entityRefId == "disk:1"
    assert obj.sampleInfo == "1970-01-01 00:01:00,1970-01-01 00:02:00,1970-01-01 00:03:00"
    assert series(obj) == {"iops": "10,20,30", "latency": "100,,300"}
    metric = obj.value[0].metricId
    assert (metric.group, metric.metricsCollectInterval) == ("perf", 60)


@pytest.mark.parametrize("group", ["None", ""])
def test_group_none_or_empty_leaves_metric_ids_without_group(module, db, group):
    spec = {"disk:1": {"sqlList": [(db, "SELECT t, iops FROM stats")], "group": group}}
    [obj] = module.ExecEntityQuery(spec, 1)
    assert obj.value[0].metricId.group is None


@pytest.mark.parametrize("interval, expected", [("120abc", "1970-01-01 00:02:00"), ("none", "1970-01-01 00:05:00")])
def test_interval_uses_its_leading_digits(module, db, interval, expected):
    spec = {"disk:1": {"sqlList": [(db, "SELECT t, iops FROM stats WHERE t = 1")], "interval": interval}}
    assert module.ExecEntityQuery(spec, 1)[0].sampleInfo == expected


def test_sample_times_after_2038_read_right(module, tmp_path):
    db = make_db(tmp_path / "late.db", "CREATE TABLE s(t, v); INSERT INTO s VALUES (8000000, 1);")
    spec = {"disk:1": {"sqlList": [(db, "SELECT t, v FROM s")], "interval": "300"}}
    assert module.ExecEntityQuery(spec, 1)[0].sampleInfo == "2046-01-19 18:40:00"


def test_wildcard_ids_are_split_by_node(module, db):
    spec = {"disk:*": {"sqlList": [(db, "SELECT t, nodeId, iops FROM stats ORDER BY t")], "interval": "60"}}
    result = module.ExecEntityQuery(spec, 1)
    by_id = {obj.entityRefId: obj for obj in result}
    assert sorted(by_id) == ["disk:node1", "disk:node2"]
    assert series(by_id["disk:node1"]) == {"iops": "10,30"}
    assert by_id["disk:node2"].sampleInfo == "1970-01-01 00:02:00"


def test_databases_that_cannot_be_opened_are_skipped(module, db, tmp_path):
    missing = str(tmp_path / "missing.db")
    spec = {
        "disk:1": {"sqlList": [(missing, "SELECT t, iops FROM stats"), (db, "SELECT t, iops FROM stats WHERE t = 1")]},
        "disk:2": {"sqlList": [(missing, "SELECT t, iops FROM stats")]},
        "disk:*": {"sqlList": [(missing, "SELECT t, nodeId FROM stats")]},
    }
    one, two, wildcard = module.ExecEntityQuery(spec, 1)
    assert series(one) == {"iops": "10"}
    assert (two.entityRefId, two.sampleInfo, list(two.value)) == ("disk:2", None, [])
    assert (wildcard.entityRefId, wildcard.sampleInfo, list(wildcard.value)) == ("disk:*", "", [])


def test_wildcard_without_rows_gives_one_empty_object(module, db):
    [obj] = module.ExecEntityQuery({"disk:*": {"sqlList": [(db, "SELECT t, nodeId FROM stats WHERE t > 9")]}}, 1)
    assert (obj.entityRefId, obj.sampleInfo, list(obj.value)) == ("disk:*", "", [])


@pytest.mark.parametrize("entity, sql, code", [
    ("disk*", "SELECT t, nodeId FROM stats", -1),
    ("disk:*", "SELECT t, iops FROM stats", 4),
    ("disk:*", "SELECT t, NULL AS nodeId FROM stats", 4),
    ("disk:1", "SELECT nothing_here FROM stats", 1),
])
def test_failing_queries_raise_with_their_code(module, db, entity, sql, code):
    with pytest.raises(RuntimeError) as error:
        module.ExecEntityQuery({entity: {"sqlList": [(db, sql)]}}, 1)
    assert str(error.value) == unable(code)


@pytest.mark.parametrize("args", [
    ({}, 0), ({}, 5), ({},), ([], 1),
    ({"disk:1": []}, 1),
    ({1: {}}, 1),
    ({"disk:1": {1: "x"}}, 1),
    ({"disk:1": {"sqlList": "x"}}, 1),
    ({"disk:1": {"sqlList": [("a.db",)]}}, 1),
    ({"disk:1": {"sqlList": [("a.db", 5)]}}, 1),
    ({"disk:1": {"sqlList": [(None, "SELECT 1")]}}, 1),
    ({"disk:1": {"group": 5}}, 1),
])
def test_bad_arguments_raise_invalid_parameters(module, args):
    with pytest.raises(RuntimeError) as error:
        module.ExecEntityQuery(*args)
    assert str(error.value) == INVALID


def test_unsupported_keys_are_ignored(module, db):
    [obj] = module.ExecEntityQuery({"disk:1": {"colour": "red"}}, 1)
    assert obj.entityRefId == "disk:1"


@pytest.mark.parametrize("make_spec", [
    lambda db: {"disk:1": {"sqlList\x00x": [(db, "SELECT t, iops FROM stats")]}},
    lambda db: {"disk:1\x00hidden": {"sqlList": [(db, "SELECT t, iops FROM stats")]}},
    lambda db: {"disk:1": {"sqlList": [(db + "\x00.bak", "SELECT t, iops FROM stats")]}},
    lambda db: {"disk:1": {"sqlList": [(db, "SELECT t, iops FROM stats\x00 WHERE t = 1")]}},
    lambda db: {"disk:1": {"sqlList": [(db, "SELECT t, iops FROM stats")], "group": "perf\x00x"}},
    lambda db: {"disk:1": {"sqlList": [(db, "SELECT t, iops FROM stats")], "interval\x00": "60"}},
], ids=["key", "entity id", "path", "sql", "value", "inner key"])
def test_texts_with_a_nul_inside_are_refused(module, db, make_spec):
    with pytest.raises(RuntimeError) as error:
        module.ExecEntityQuery(make_spec(db), 1)
    assert str(error.value) == INVALID


def test_stored_texts_that_are_not_utf8_read_the_same_in_objects_and_text(module, tmp_path):
    db = make_db(tmp_path / "bytes.db", "CREATE TABLE s(t, v); INSERT INTO s VALUES (1, CAST(X'FF41' AS TEXT));")
    spec = {"disk:1": {"sqlList": [(db, "SELECT t, v FROM s")]}}
    assert series(module.ExecEntityQuery(spec, 1)[0]) == {"v": "\ufffdA"}
    assert ">\ufffdA<" in module.ExecEntityQuery(spec, 2)

import pytest

import libpybrimo
from pybrimo_records import make_blob, make_datastore, make_policy

# Each vector class with a way to make distinct records of its element and read one back.
class Kind:
    def __init__(self, vector_class, make, key, fields):
        self.vector_class = vector_class
        self.make = make
        self.key = key
        self.fields = fields

    def read(self, record):
        return getattr(record, self.key)


KINDS = {
    "blobs": Kind(libpybrimo.BrimoPolicyBlobVector, lambda n: make_blob("ns%d" % n, "body%d" % n), "policyBlob",
                  {"policyBlob": "x", "dsNamespace": "x"}),
    "policies": Kind(libpybrimo.BrimoPolicyInfoVector, lambda n: make_policy("name%d" % n, "p%d" % n, n),
                     "policyName",
                     {"policyName": "x", "policyId": "x", "policyDescription": "x", "generationNumber": 99}),
    "datastores": Kind(libpybrimo.BrimoDatastoreInfoVector, lambda n: make_datastore("url%d" % n, "ns", "p%d" % n),
                       "datastoreUrl", {"datastoreUrl": "x", "dsNamespace": "x", "defaultPolicyId": "x"}),
}


@pytest.fixture(params=sorted(KINDS))
def kind(request):
    return KINDS[request.param]


def filled(kind, count):
    vector = kind.vector_class()
    for n in range(count):
        vector.append(kind.make(n))
    return vector


def keys(kind, vector):
    return [kind.read(record) for record in vector]


def test_length_append_and_clear(kind):
    vector = filled(kind, 3)
    assert len(vector) == 3
    vector.clear()
    assert len(vector) == 0
    assert keys(kind, vector) == []


def test_negative_indexes_count_from_the_end(kind):
    vector = filled(kind, 3)
    assert kind.read(vector[-1]) == kind.read(vector[2])
    assert kind.read(vector[-3]) == kind.read(vector[0])


@pytest.mark.parametrize("count, index", [(3, 3), (3, -4), (0, 0), (0, -1), (3, 2 ** 31 - 1), (3, -(2 ** 31))])
def test_indexes_outside_the_vector_raise_index_error(kind, count, index):
    vector = filled(kind, count)
    with pytest.raises(IndexError, match="^Index out of range$"):
        vector[index]
    with pytest.raises(IndexError, match="^Index out of range$"):
        vector[index] = kind.make(9)
    with pytest.raises(IndexError, match="^Index out of range$"):
        del vector[index]
    assert len(vector) == count


@pytest.mark.parametrize("index", [slice(0, 1), "0", 1.0, None])
def test_only_integer_indexes_are_accepted(kind, index):
    vector = filled(kind, 3)
    with pytest.raises(TypeError):
        vector[index]


def test_indexes_beyond_32_bits_are_refused(kind):
    vector = filled(kind, 3)
    with pytest.raises((OverflowError, TypeError)):
        vector[2 ** 40]


def test_deleting_moves_the_rest_down(kind):
    vector = filled(kind, 3)
    expected = keys(kind, vector)
    del vector[0]
    assert keys(kind, vector) == expected[1:]
    del vector[-1]
    assert keys(kind, vector) == expected[1:2]


def test_items_are_copies_in_and_out(kind):
    vector = filled(kind, 2)
    item = vector[0]
    replacement = kind.make(7)
    vector[0] = replacement
    assert kind.read(vector[0]) == kind.read(replacement)
    assert kind.read(item) == kind.read(kind.make(0))
    setattr(replacement, kind.key, "changed after assigning")
    original = kind.make(5)
    vector.append(original)
    setattr(original, kind.key, "changed after appending")
    setattr(vector[2], kind.key, "changed on a copy")
    assert keys(kind, vector) == [kind.read(kind.make(n)) for n in (7, 1, 5)]


def test_changing_an_item_read_by_index_leaves_the_vector(kind):
    vector = filled(kind, 1)
    item = vector[0]
    setattr(item, kind.key, "changed")
    assert kind.read(vector[0]) == kind.read(kind.make(0))
    vector[0] = item
    assert kind.read(vector[0]) == "changed"


def test_iteration_yields_copies_first_to_last(kind):
    vector = filled(kind, 4)
    assert keys(kind, vector) == [kind.read(vector[i]) for i in range(4)]
    iterator = iter(vector)
    assert iter(iterator) is iterator


def test_iterating_a_vector_that_changes_is_safe(kind):
    vector = filled(kind, 3)
    seen = []
    for record in vector:
        seen.append(kind.read(record))
        vector.clear()
    assert len(seen) == 1
    vector = filled(kind, 3)
    for record in vector:
        if len(vector) < 50:
            for n in range(20):
                vector.append(kind.make(n))
    assert len(vector) == 63
    vector = filled(kind, 5)
    seen = []
    for record in vector:
        seen.append(kind.read(record))
        del vector[0]
    assert len(seen) == 3
    iterator = iter(filled(kind, 1))
    next(iterator)
    with pytest.raises(StopIteration):
        next(iterator)


def test_membership_compares_every_field(kind):
    vector = filled(kind, 3)
    assert kind.make(1) in vector
    assert vector[2] in vector
    assert kind.make(3) not in vector
    for field, value in kind.fields.items():
        probe = kind.make(1)
        setattr(probe, field, value)
        assert probe not in vector, field
    assert kind.make(0) not in kind.vector_class()


def test_policy_membership_compares_the_bodies():
    vector = libpybrimo.BrimoPolicyInfoVector()
    vector.append(make_policy(blobs=[make_blob("QUARN", "a"), make_blob("NFS", "b")]))
    assert make_policy(blobs=[make_blob("QUARN", "a"), make_blob("NFS", "b")]) in vector
    assert make_policy(blobs=[make_blob("QUARN", "a")]) not in vector
    assert make_policy(blobs=[make_blob("NFS", "b"), make_blob("QUARN", "a")]) not in vector
    assert make_policy(blobs=[make_blob("QUARN", "a"), make_blob("NFS", "c")]) not in vector


def test_elements_of_another_class_are_refused(kind):
    vector = kind.vector_class()
    other = libpybrimo.BrimoKivoConfHash()
    with pytest.raises(TypeError):
        vector.append(other)
    with pytest.raises(TypeError):
        other in vector

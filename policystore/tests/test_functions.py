import pytest

import libpybrimo
import quarnsim
from pybrimo_records import (datastore_vector, describe_datastore, describe_policy, make_blob, make_datastore,
                      make_policy, policy_vector)


def sample_policies():
    return policy_vector(make_policy("gold", "p1", 3, [make_blob("QUARN", "gold-q"), make_blob("NFS", "gold-n")]),
                         make_policy("silver", "p2", 2 ** 32 + 1, [make_blob("NFS", "silver-n")]))


def sample_datastores():
    return datastore_vector(make_datastore("ds:///q", "QUARN", "p1"), make_datastore("ds:///n", "NFS", "p2"),
                            make_datastore("ds:///none", "NFS", ""))


def test_empty_store(backend):
    libpybrimo.Init()
    assert len(libpybrimo.ListPolicyInfo()) == 0
    assert len(libpybrimo.ListDatastoreInfo()) == 0
    assert libpybrimo.GetQuarnPolicyBlobById("p1") == ""
    conf_hash = libpybrimo.GetDbHash()
    assert (conf_hash.policyInfoHash, conf_hash.dsInfoHash) == ("", "")


def test_add_list_and_look_up(backend):
    libpybrimo.AddPolicyInfo(sample_policies())
    libpybrimo.AddDatastoreInfo(sample_datastores())
    assert [describe_policy(p) for p in libpybrimo.ListPolicyInfo()] == [describe_policy(p) for p in sample_policies()]
    assert [describe_datastore(d) for d in libpybrimo.ListDatastoreInfo()] == [
        describe_datastore(d) for d in sample_datastores()]
    assert libpybrimo.GetQuarnPolicyBlobById("p1") == "gold-q"
    assert libpybrimo.GetQuarnPolicyBlobByName("gold") == "gold-q"
    assert libpybrimo.GetQuarnPolicyBlobByName("silver") == ""
    assert libpybrimo.GetDefaultPolicyBlob("ds:///n") == "silver-n"
    assert libpybrimo.GetDefaultPolicyBlob("ds:///none") == ""
    assert libpybrimo.GetPolicyBlobById("p1", "ds:///n") == "gold-n"
    assert libpybrimo.ListPolicyInfo()[1].generationNumber == 2 ** 32 + 1
    libpybrimo.Reset()
    assert len(libpybrimo.ListPolicyInfo()) == 0
    assert len(libpybrimo.ListDatastoreInfo()) == 0


def test_worked_hash_examples(backend):
    libpybrimo.AddPolicyInfo(policy_vector(make_policy("gold", "p1", 3, [make_blob("ns", "abc")])))
    libpybrimo.AddDatastoreInfo(datastore_vector(make_datastore("u2", "ns", "p2"), make_datastore("u1", "ns", "p1")))
    conf_hash = libpybrimo.GetDbHash()
    assert isinstance(conf_hash, libpybrimo.BrimoKivoConfHash)
    assert conf_hash.policyInfoHash == "791ceb284d41aa3abc06ffb21d1dc500"
    assert conf_hash.dsInfoHash == "5f814039f28a36ef4698b71720c189d8"
    libpybrimo.AddDatastoreInfo(datastore_vector(make_datastore("u1", "ns", "p1")))
    assert libpybrimo.GetDbHash().dsInfoHash == "e35d9ce9f6d3a8034c74689065975898"


def test_listing_gives_a_new_vector_that_can_be_changed_and_handed_back(backend):
    libpybrimo.AddPolicyInfo(sample_policies())
    listed = libpybrimo.ListPolicyInfo()
    assert isinstance(listed, libpybrimo.BrimoPolicyInfoVector)
    assert listed is not libpybrimo.ListPolicyInfo()
    del listed[0]
    assert len(libpybrimo.ListPolicyInfo()) == 2
    libpybrimo.AddPolicyInfo(listed)
    assert [p.policyName for p in libpybrimo.ListPolicyInfo()] == ["silver"]
    libpybrimo.AddPolicyInfo(libpybrimo.BrimoPolicyInfoVector())
    assert len(libpybrimo.ListPolicyInfo()) == 0


@pytest.mark.parametrize("call", [
    lambda: libpybrimo.AddPolicyInfo([make_policy()]),
    lambda: libpybrimo.AddPolicyInfo(libpybrimo.BrimoDatastoreInfoVector()),
    lambda: libpybrimo.AddDatastoreInfo([make_datastore()]),
    lambda: libpybrimo.AddPolicyInfo(),
    lambda: libpybrimo.GetQuarnPolicyBlobById(),
    lambda: libpybrimo.GetQuarnPolicyBlobById(1),
    lambda: libpybrimo.GetPolicyBlobById("p1"),
    lambda: libpybrimo.GetDbHash(1),
    lambda: libpybrimo.GetQuarnPolicyBlobById(policyId="p1"),
])
def test_wrong_arguments_raise_type_error(call):
    with pytest.raises(TypeError, match="did not match C\\+\\+ signature"):
        call()


def test_a_body_that_is_not_utf8_keeps_every_byte(backend):
    body = bytes(range(256))
    policy = make_policy("bin", "b1", 1, [make_blob("QUARN", body)])
    libpybrimo.AddPolicyInfo(policy_vector(policy))
    found = libpybrimo.GetQuarnPolicyBlobById("b1")
    assert isinstance(found, str)
    assert found.encode("utf-8", "surrogateescape") == body
    listed = libpybrimo.ListPolicyInfo()
    assert listed[0].policyBlobs[0].policyBlob == found
    hash_before = libpybrimo.GetDbHash().policyInfoHash
    libpybrimo.AddPolicyInfo(listed)  # handed back unchanged
    assert libpybrimo.GetQuarnPolicyBlobById("b1").encode("utf-8", "surrogateescape") == body
    assert libpybrimo.GetDbHash().policyInfoHash == hash_before


def test_names_that_are_not_utf8_can_be_looked_up_as_listed(backend):
    policy = make_policy(b"n\xe9", b"id\xff", 1, [make_blob("QUARN", "q")])
    libpybrimo.AddPolicyInfo(policy_vector(policy))
    listed = libpybrimo.ListPolicyInfo()[0]
    assert libpybrimo.GetQuarnPolicyBlobById(listed.policyId) == "q"
    assert libpybrimo.GetQuarnPolicyBlobByName(listed.policyName) == "q"
    assert libpybrimo.GetQuarnPolicyBlobById(b"id\xff") == "q"


def test_a_failure_at_the_third_of_five_policies_keeps_the_old_set(backend):
    libpybrimo.AddPolicyInfo(sample_policies())
    five = policy_vector(*[make_policy("new%d" % n, "n%d" % n, n, [make_blob("QUARN", "b")]) for n in range(5)])
    if backend == "config_store":
        quarnsim.set_setting("telmic.failSet.at", 3)
        quarnsim.set_setting("telmic.failSet.message", "store is full")
        expected = "^store is full$"
    else:
        quarnsim.set_setting("garvo.Base64_EasyEncode.at", 3)
        expected = "^Unable to Encode string$"
    with pytest.raises(RuntimeError, match=expected):
        libpybrimo.AddPolicyInfo(five)
    assert [describe_policy(p) for p in libpybrimo.ListPolicyInfo()] == [describe_policy(p) for p in sample_policies()]


def test_a_stored_body_that_is_no_base64_is_a_runtime_error(scratch_host):
    (scratch_host / "host-config").write_text(
        '/Brimo/Policy-Info/policy[0]/name = "bad"\n'
        '/Brimo/Policy-Info/policy[0]/description = "d"\n'
        '/Brimo/Policy-Info/policy[0]/policy-id = "pb"\n'
        '/Brimo/Policy-Info/policy[0]/generation-number = 1\n'
        '/Brimo/Policy-Info/policy[0]/blobs[0]/datastore-namespace = "QUARN"\n'
        '/Brimo/Policy-Info/policy[0]/blobs[0]/blob = "not base64"\n')
    assert len(libpybrimo.ListPolicyInfo()) == 0
    with pytest.raises(RuntimeError, match="^Unable to Decode string$"):
        libpybrimo.GetQuarnPolicyBlobById("pb")


def test_the_switch_is_read_on_every_call(scratch_host):
    libpybrimo.AddPolicyInfo(sample_policies())
    quarnsim.set_setting("garvo.feature.62", 1)
    assert len(libpybrimo.ListPolicyInfo()) == 0
    quarnsim.set_setting("garvo.feature.62", 0)
    assert len(libpybrimo.ListPolicyInfo()) == 2

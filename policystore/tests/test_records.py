import pytest

import libpybrimo
from pybrimo_records import make_blob, make_policy


def test_module_defines_its_names_without_documentation():
    names = ["BrimoPolicyBlob", "BrimoPolicyInfo", "BrimoDatastoreInfo", "BrimoKivoConfHash",
             "GetQuarnPolicyBlobById", "GetQuarnPolicyBlobByName", "GetDefaultPolicyBlob", "GetPolicyBlobById",
             "GetDbHash", "AddPolicyInfo", "AddDatastoreInfo", "ListDatastoreInfo", "ListPolicyInfo", "Init",
             "Reset", "BrimoPolicyBlobVector", "BrimoPolicyInfoVector", "BrimoDatastoreInfoVector"]
    for name in names:
        assert getattr(libpybrimo, name).__doc__ is None, name
    assert libpybrimo.__doc__ is None


def test_new_records_are_empty():
    policy = libpybrimo.BrimoPolicyInfo()
    assert (policy.policyName, policy.policyId, policy.policyDescription) == ("", "", "")
    assert policy.generationNumber == 0
    assert len(policy.policyBlobs) == 0
    blob = libpybrimo.BrimoPolicyBlob()
    assert (blob.policyBlob, blob.dsNamespace) == ("", "")
    datastore = libpybrimo.BrimoDatastoreInfo()
    assert (datastore.datastoreUrl, datastore.dsNamespace, datastore.defaultPolicyId) == ("", "", "")
    conf_hash = libpybrimo.BrimoKivoConfHash()
    assert (conf_hash.policyInfoHash, conf_hash.dsInfoHash) == ("", "")


def test_policy_blobs_is_a_view_that_keeps_its_policy_alive():
    policy = make_policy()
    blobs = policy.policyBlobs
    blobs.append(make_blob("QUARN", "q"))
    assert [b.policyBlob for b in policy.policyBlobs] == ["q"]
    copy = libpybrimo.BrimoPolicyInfoVector()
    copy.append(policy)
    assert copy[0].policyBlobs[0].policyBlob == "q"
    del policy, copy
    blobs.append(make_blob("NFS", "n"))
    assert [b.dsNamespace for b in blobs] == ["QUARN", "NFS"]


def test_assigning_policy_blobs_copies_the_vector():
    source = libpybrimo.BrimoPolicyBlobVector()
    source.append(make_blob("QUARN", "q"))
    policy = make_policy()
    policy.policyBlobs = source
    source.clear()
    assert len(policy.policyBlobs) == 1
    with pytest.raises(TypeError):
        policy.policyBlobs = [make_blob()]


@pytest.mark.parametrize("value", [2 ** 32 + 1, 2 ** 63 - 1, -(2 ** 63), -1])
def test_generation_numbers_are_signed_64_bit(value):
    policy = make_policy(generation=value)
    assert policy.generationNumber == value


@pytest.mark.parametrize("value, error", [(2 ** 63, OverflowError), ("1", TypeError), (None, TypeError)])
def test_generation_numbers_outside_64_bits_are_refused(value, error):
    with pytest.raises(error):
        make_policy(generation=value)


@pytest.mark.parametrize("value", [1, None, ["a"]])
def test_text_fields_refuse_other_types(value):
    with pytest.raises(TypeError):
        libpybrimo.BrimoPolicyBlob().dsNamespace = value


def test_text_fields_take_bytes_and_give_every_byte_back():
    blob = make_blob()
    blob.policyBlob = b"\xff\xfe\x00ok"
    assert isinstance(blob.policyBlob, str)
    assert blob.policyBlob.encode("utf-8", "surrogateescape") == b"\xff\xfe\x00ok"
    blob.policyBlob = "caf\u00e9"
    assert blob.policyBlob == "caf\u00e9"


def test_text_that_cannot_be_bytes_is_a_clear_error():
    with pytest.raises(UnicodeEncodeError):
        libpybrimo.BrimoPolicyBlob().policyBlob = "\ud800"


def test_reading_a_field_gives_a_copy():
    policy = make_policy(name="gold")
    name = policy.policyName
    policy.policyName = "silver"
    assert name == "gold"

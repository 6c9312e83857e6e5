"""Record builders and readers shared by the libpybrimo tests."""
import libpybrimo


def make_blob(ds_namespace="QUARN", body="body"):
    blob = libpybrimo.BrimoPolicyBlob()
    blob.dsNamespace = ds_namespace
    blob.policyBlob = body
    return blob


def make_policy(name="gold", policy_id="p1", generation=1, blobs=(), description="d"):
    policy = libpybrimo.BrimoPolicyInfo()
    policy.policyName = name
    policy.policyId = policy_id
    policy.policyDescription = description
    policy.generationNumber = generation
    for blob in blobs:
        policy.policyBlobs.append(blob)
    return policy


def make_datastore(url="ds:///1", ds_namespace="QUARN", default_policy_id="p1"):
    datastore = libpybrimo.BrimoDatastoreInfo()
    datastore.datastoreUrl = url
    datastore.dsNamespace = ds_namespace
    datastore.defaultPolicyId = default_policy_id
    return datastore


def policy_vector(*policies):
    vector = libpybrimo.BrimoPolicyInfoVector()
    for policy in policies:
        vector.append(policy)
    return vector


def datastore_vector(*datastores):
    vector = libpybrimo.BrimoDatastoreInfoVector()
    for datastore in datastores:
        vector.append(datastore)
    return vector


def describe_policy(policy):
    return (policy.policyName, policy.policyId, policy.policyDescription, policy.generationNumber,
            [(b.dsNamespace, b.policyBlob) for b in policy.policyBlobs])


def describe_datastore(datastore):
    return (datastore.datastoreUrl, datastore.dsNamespace, datastore.defaultPolicyId)

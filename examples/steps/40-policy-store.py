"""The policy store on a simulated host: storage policies and datastores stored through
libpybrimo, listed, looked up and digested, on the host configuration file and then on the
configuration store."""
import os
import sys

import libpybrimo
import quarnsim


def blob(ds_namespace, body):
    b = libpybrimo.BrimoPolicyBlob()
    b.dsNamespace = ds_namespace
    b.policyBlob = body
    return b


def policy(name, policy_id, generation, *blobs):
    p = libpybrimo.BrimoPolicyInfo()
    p.policyName = name
    p.policyId = policy_id
    p.policyDescription = "%s storage policy" % name
    p.generationNumber = generation
    for b in blobs:
        p.policyBlobs.append(b)
    return p


def datastore(url, ds_namespace, default_policy_id):
    d = libpybrimo.BrimoDatastoreInfo()
    d.datastoreUrl = url
    d.dsNamespace = ds_namespace
    d.defaultPolicyId = default_policy_id
    return d


def store_and_show(backend, switch):
    quarnsim.set_setting("garvo.feature.62", switch)
    print("-- on the %s" % backend)
    policies = libpybrimo.BrimoPolicyInfoVector()
    policies.append(policy("gold", "aa01-gold", 3, blob("QUARN", "(failuresToTolerate 2) (stripeWidth 2)"),
                           blob("NFS", "(replicas 3)")))
    policies.append(policy("silver", "aa02-silver", 2 ** 32 + 1, blob("QUARN", "(failuresToTolerate 1)")))
    policies.append(policy("archive", "aa03-archive", 7, blob("NFS", "(replicas 1)")))
    datastores = libpybrimo.BrimoDatastoreInfoVector()
    datastores.append(datastore("ds:///volumes/quarn-1/", "QUARN", "aa01-gold"))
    datastores.append(datastore("ds:///volumes/nfs-1/", "NFS", "aa03-archive"))
    libpybrimo.Reset()
    libpybrimo.AddPolicyInfo(policies)
    libpybrimo.AddDatastoreInfo(datastores)

    for p in libpybrimo.ListPolicyInfo():
        namespaces = ", ".join(b.dsNamespace for b in p.policyBlobs)
        print("  policy %-8s id %-13s generation %-11d bodies for %s" % (p.policyName, p.policyId,
                                                                         p.generationNumber, namespaces))
    for d in libpybrimo.ListDatastoreInfo():
        print("  datastore %-28s %-6s default policy %s" % (d.datastoreUrl, d.dsNamespace, d.defaultPolicyId))
    print("  QUARN body of policy 'silver':     %s" % libpybrimo.GetQuarnPolicyBlobByName("silver"))
    print("  default body for nfs-1:            %s" % libpybrimo.GetDefaultPolicyBlob("ds:///volumes/nfs-1/"))
    print("  body of 'aa01-gold' for quarn-1:   %s" % libpybrimo.GetPolicyBlobById("aa01-gold",
                                                                                   "ds:///volumes/quarn-1/"))
    digest = libpybrimo.GetDbHash()
    print("  content hash: policies %s, datastores %s" % (digest.policyInfoHash, digest.dsInfoHash))
    return digest.policyInfoHash, digest.dsInfoHash


def main():
    quarnsim.clear_settings()
    scratch = quarnsim.scratch_dir()
    quarnsim.set_setting("telmic.path", os.path.join(scratch, "demo-telmic.db"))
    quarnsim.set_setting("ulkctl.configFile.path", os.path.join(scratch, "demo-host-config"))
    print("== Policy store: three storage policies and two datastores ==")
    from_file = store_and_show("host configuration file", "0")
    from_store = store_and_show("configuration store", "1")
    print("  both back-ends give the same content hash: %s" % ("yes" if from_file == from_store else "NO"))
    quarnsim.clear_settings()
    return 0 if from_file == from_store else 1


if __name__ == "__main__":
    sys.exit(main())

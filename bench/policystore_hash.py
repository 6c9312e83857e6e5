"""The policy store's content digest (GetDbHash) next to the same two-level MD5 computed
with Python's hashlib over the same records, 1,000 policies and 1,000 datastores on each
back-end. Run with the build's python/ folder on PYTHONPATH."""
import hashlib
import tempfile
import time

import libpybrimo
import quarnsim

POLICIES = 1000
ROUNDS = 10


def text_bytes(text):
    return text.encode("utf-8", "surrogateescape")


def md5_hex(data):
    return hashlib.md5(data).hexdigest() if data else ""


def policy_text(policy):
    # Name, identifier and description end at a zero byte, as the store's format reads them.
    head = b"".join(text_bytes(t).split(b"\0")[0] for t in (policy.policyName, policy.policyId,
                                                              policy.policyDescription))
    head += str(policy.generationNumber).encode()
    bodies = sorted(((text_bytes(b.dsNamespace), text_bytes(b.policyBlob)) for b in policy.policyBlobs))
    return head + b"".join(ns + body for ns, body in bodies)


def hashlib_digests(policies, datastores):
    policy_acc = "".join(md5_hex(policy_text(p)) for p in sorted(policies, key=lambda p: text_bytes(p.policyId)))
    ds_acc = "".join(md5_hex(text_bytes(d.datastoreUrl + d.dsNamespace + d.defaultPolicyId))
                     for d in sorted(datastores, key=lambda d: text_bytes(d.datastoreUrl)))
    return md5_hex(policy_acc.encode()), md5_hex(ds_acc.encode())


def fill():
    policies = libpybrimo.BrimoPolicyInfoVector()
    for i in range(POLICIES):
        policy = libpybrimo.BrimoPolicyInfo()
        policy.policyName = "policy-%d" % i
        policy.policyId = "id-%d" % i
        policy.policyDescription = "benchmark policy"
        policy.generationNumber = 2 ** 33 + i
        for ns, fill_char in (("QUARN", chr(ord("a") + i % 26)), ("NFS", chr(ord("A") + i % 26))):
            blob = libpybrimo.BrimoPolicyBlob()
            blob.dsNamespace = ns
            blob.policyBlob = fill_char * 512
            policy.policyBlobs.append(blob)
        policies.append(policy)
    datastores = libpybrimo.BrimoDatastoreInfoVector()
    for i in range(POLICIES):
        datastore = libpybrimo.BrimoDatastoreInfo()
        datastore.datastoreUrl = "ds:///vol/%d" % i
        datastore.dsNamespace = "QUARN" if i % 2 else "NFS"
        datastore.defaultPolicyId = "id-%d" % i
        datastores.append(datastore)
    libpybrimo.AddPolicyInfo(policies)
    libpybrimo.AddDatastoreInfo(datastores)


def best_of(call):
    best = float("inf")
    for _ in range(ROUNDS):
        start = time.perf_counter()
        result = call()
        best = min(best, time.perf_counter() - start)
    return best, result


def main():
    folder = tempfile.mkdtemp(prefix="bench-pybrimo-")
    quarnsim.set_setting("scratchDir", folder)
    quarnsim.set_setting("telmic.path", folder + "/telmic.db")
    quarnsim.set_setting("ulkctl.configFile.path", folder + "/host-config")
    print("%d policies (two 512-byte bodies each) and %d datastores; best of %d" % (POLICIES, POLICIES, ROUNDS))
    print("%-22s %11s %11s %13s %13s %7s" % ("back-end", "GetDbHash", "listings", "list+hashlib", "hashlib only",
                                              "ratio"))
    for name, switch in (("configuration store", "1"), ("configuration file", "0")):
        quarnsim.set_setting("garvo.feature.62", switch)
        fill()
        store_time, store_hash = best_of(libpybrimo.GetDbHash)
        listing_time, _ = best_of(lambda: (libpybrimo.ListPolicyInfo(), libpybrimo.ListDatastoreInfo()))
        listed_time, listed_hash = best_of(
            lambda: hashlib_digests(libpybrimo.ListPolicyInfo(), libpybrimo.ListDatastoreInfo()))
        policies, datastores = libpybrimo.ListPolicyInfo(), libpybrimo.ListDatastoreInfo()
        hashlib_time, _ = best_of(lambda: hashlib_digests(policies, datastores))
        assert (store_hash.policyInfoHash, store_hash.dsInfoHash) == listed_hash, "digests differ"
        print("%-22s %9.2fms %9.2fms %11.2fms %11.2fms %6.2fx" % (
            name, store_time * 1e3, listing_time * 1e3, listed_time * 1e3, hashlib_time * 1e3,
            listed_time / store_time))
    print("listings: ListPolicyInfo + ListDatastoreInfo; hashlib only: the same digests over records already listed")
    print("ratio: (listings + hashlib in Python) / GetDbHash; the digests are equal on both back-ends")


if __name__ == "__main__":
    main()

"""Health checks of a simulated host: invalid object components, a disk's SMART
statistics, and a storage policy as an expression string and a policy filter."""
import ctypes
import os
import sys

import pyQuarnHealth
import quarnsim

TARSK_HOST = """\
# two capacity disks and their cache disk
disk dev.5000c500a1b2c3d4 capacity
disk dev.5000c500a1b2c3d5 capacity
disk dev.55cd2e404c7a9f01 cache
component dev.5000c500a1b2c3d4 components 3f1b 0 3f1b5d2e-1c4a-4e8b-9f60-0a7d2c11e001
component dev.5000c500a1b2c3d4 components 77aa 10 77aa9c01-52d3-4f1e-8b2a-6e4f0d93e002
component dev.5000c500a1b2c3d5 recoveredComponents 91c0 10 91c0e4b7-0f8d-4a36-a5c2-3b7e8d41e003
component dev.55cd2e404c7a9f01 components 12ef 10 12ef0000-0000-4000-8000-00000000e004
"""

DISK = "dev.5000c500a1b2c3d4"
# index:value:worst:threshold:valid flags (1 value, 2 worst, 4 threshold)
DISK_SMART = "0:0:0:0:1;1:97:95:10:7;4:18342:0:0:1;5:211:0:0:1;8:34:29:70:7;9:70:0:0:1"


def main(build):
    quarnsim.clear_settings()
    fixture = os.path.join(quarnsim.scratch_dir(), "demo-tarsk-host.txt")
    with open(fixture, "w") as out:
        out.write(TARSK_HOST)
    quarnsim.set_setting("zeph.fixture", fixture)
    quarnsim.set_setting("smeld.device." + DISK, DISK_SMART)

    print("== Health: object components in an invalid state ==")
    print("  the host has 2 capacity disks and 1 cache disk (the cache disk's components are not looked at)")
    bad = pyQuarnHealth.GetQuarnComponentsHealth()
    for uuid, state in bad.items():
        print("  component %s: %s" % (uuid, state))
    print("  %d component(s) need attention" % len(bad))

    print("== Health: SMART statistics ==")
    stats = pyQuarnHealth.GetSmartStats([DISK, "dev.0000000000000000"])
    for device, reading in stats.items():
        if isinstance(reading, str):
            print("  %s: %s" % (device, reading))
            continue
        print("  %s:" % device)
        for entry in reading:
            if entry["Parameter"] is None or len(entry) == 1:
                continue
            values = ", ".join("%s %d" % (key.lower(), entry[key]) for key in ("Value", "Worst", "Threshold")
                               if key in entry)
            print("    %-30s %s" % (entry["Parameter"], values))

    print("== Health: policy expressions ==")
    policy = "hostFailuresToTolerate=1; stripeWidth=2; forceProvisioning=0"
    print("  policy:            " + policy)
    print("  expression string: " + pyQuarnHealth.BrimoToQuarnExpressionString(policy))
    print("  policy filter:     " + pyQuarnHealth.BrimoToQuarnExpressionString(policy, True))

    print("== Health: kernel status texts exported for native callers ==")
    module_file = ctypes.CDLL(os.path.join(build, "lib", "libpy3QuarnHealth.so"))
    status_text = module_file.ULK_ReturnStatusToString
    status_text.argtypes = [ctypes.c_uint32]
    status_text.restype = ctypes.c_char_p
    for name in ("ULK_OK", "ULK_NOT_FOUND", "ULK_IS_ENABLED", "ULK_IS_DISABLED", "ULK_EOVERFLOW"):
        code = getattr(pyQuarnHealth, name)
        print("  %-16s 0x%08x  %s" % (name, code, status_text(code).decode()))
    print("  %-16s 0x%08x  %s" % ("(top bit set)", 0x80000000, status_text(0x80000000).decode()))
    print()
    quarnsim.clear_settings()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "build/default"))

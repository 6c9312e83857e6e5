# A data-object field name that cannot be encoded fails the call with UnicodeEncodeError; no
# error is left pending for the interpreter to find (it would raise SystemError instead).
import pytest

import PyQuarnMOProvider
import pynarwen
import quarnhostsim


def test_disk_with_an_unencodable_field_name(host):
    disk = pynarwen.DataObject("ostra.host.ScsiDisk", canonicalName="h0")
    setattr(disk, "\udcff", 1)
    with pytest.raises(UnicodeEncodeError):
        PyQuarnMOProvider.AddDisks([disk], "task-1")
    assert quarnhostsim.pending_count() == 0

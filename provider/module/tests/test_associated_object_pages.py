# Paging the objects of a profile up to the largest start a caller can pass.
import pytest

import PyQuarnMOProvider

LARGEST = 2 ** 31 - 1


@pytest.mark.parametrize("start, offset", [(LARGEST, -1), (LARGEST - 1, LARGEST)])
def test_a_next_start_past_the_largest_number_ends_the_paging(host, start, offset):
    page = PyQuarnMOProvider.GetAssociatedObjects("gold", None, start, 0)
    assert (page.offset, page.limit) == (offset, 0)
    assert [(d.brimoProfileId, list(d.quarnObjects or [])) for d in page.data] == [("gold", [])]

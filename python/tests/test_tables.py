import math
import subprocess
import sys

import numpy as np
import pytest

import occtools

# Each a shape of table that the enumeration treats in its own way: one state, two states,
# no channels, one channel, more states than channels and the reverse, a larger one.
PAIRS = [(2, 3), (5, 1), (23, 2), (0, 4), (1, 9), (3, 3), (4, 7), (9, 4), (12, 6)]


def occgen_text(table):
    """The table written back in occgen's layout: "(I5)" fields, a blank, the line end, and
    one empty line after the last vector."""
    lines = ["".join(f"{entry:5d}" for entry in vector) + " \n" for vector in table.tolist()]
    return ("".join(lines) + "\n").encode()


@pytest.mark.parametrize("m, n", PAIRS)
def test_table_is_occgens_file_byte_for_byte(m, n, occgen, tmp_path):
    expected = occgen(m, n, tmp_path).read_bytes()
    table = occtools.occupancy_table(m, n)
    assert table.dtype == np.int32 and table.flags.c_contiguous
    assert table.shape == (occtools.occupancy_count(m, n), n)
    assert occgen_text(table) == expected


@pytest.mark.parametrize("m, n", PAIRS)
def test_columns_layout_holds_one_vector_per_column(m, n):
    rows = occtools.occupancy_table(m, n, layout="rows")
    columns = occtools.occupancy_table(m, n, layout="columns")
    assert columns.dtype == np.int32 and columns.flags.c_contiguous
    np.testing.assert_array_equal(columns, rows.T)


def test_table_outlives_every_other_reference():
    view = occtools.occupancy_table(6, 5)[1:]
    np.testing.assert_array_equal(view[0], [5, 1, 0, 0, 0])


def test_counts_are_exact_beyond_64_bits():
    assert occtools.occupancy_count(40, 12) == 47626016970
    assert occtools.occupancy_count(2000, 40) == math.comb(2039, 39)
    assert occtools.occupancy_count(0, 1) == 1


@pytest.mark.parametrize(
    "call, error, reason",
    [
        (lambda: occtools.occupancy_table(-1, 3), ValueError, "channels"),
        (lambda: occtools.occupancy_table(3, 0), ValueError, "states"),
        (lambda: occtools.occupancy_table(2**31, 2), ValueError, "channels"),
        (lambda: occtools.occupancy_table(40, 12), ValueError, "at most 2147483647 entries"),
        # Fewer than 2^31 vectors, but 2^31 or more entries.
        (lambda: occtools.occupancy_table(2, 65536), ValueError, "at most 2147483647 entries"),
        (lambda: occtools.occupancy_table(2, 3, layout="diagonal"), ValueError, "layout"),
        (lambda: occtools.occupancy_table(2.0, 3), TypeError, "integer"),
        (lambda: occtools.occupancy_count(-1, 3), ValueError, "channels"),
        (lambda: occtools.occupancy_count(3, 0), ValueError, "states"),
    ],
)
def test_refusals_raise(call, error, reason):
    with pytest.raises(error, match=reason):
        call()


def test_table_too_large_for_memory_raises_memory_error():
    # 440 million entries (1.8 GB) in a process that may map 1 GB: the allocation fails, the
    # call raises, and the process goes on.
    script = """
import resource
import occtools
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
try:
    occtools.occupancy_table(30, 9)
except MemoryError:
    print("MemoryError")
print(occtools.occupancy_table(2, 3).sum())
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["MemoryError", "12"]

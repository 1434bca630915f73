"""The gating program's file of every cell's counts, as NumPy maps it.

The program is the one that the environment variable GATING names, or else the default
preset's build of it.
"""
import os
import pathlib
import subprocess

import numpy as np
import pytest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def gating():
    program = pathlib.Path(os.environ.get("GATING", REPOSITORY / "build/default/bin/gating"))
    if not program.is_file():
        pytest.fail(f"gating not found at {program}: build it, or set GATING to its path")
    return program


def test_cells_file_maps_without_a_copy_and_its_mean_is_the_tables(gating, tmp_path):
    table = tmp_path / "course.txt"
    cells = tmp_path / "cells.npy"
    subprocess.run(
        [str(gating), "--grid", "4x5x6", "--duration", "2", "--record-every", "0.5",
         "--scheme", "two-state", "--channels", "7", "--start", "steady",
         "--output", str(table), "--cells-output", str(cells)],
        check=True, capture_output=True)
    counts = np.load(cells, mmap_mode="r")
    assert isinstance(counts, np.memmap)
    assert counts.dtype == np.dtype("<i4")
    assert counts.shape == (5, 120, 2)
    assert (counts.sum(axis=2) == 7).all()
    course = np.loadtxt(table)
    means = counts.mean(axis=1)
    # The table holds each mean to 10 significant digits.
    for record, row in zip(means, course):
        for state, mean in enumerate(record):
            assert float(f"{mean:.10g}") == row[1 + 3 * state]

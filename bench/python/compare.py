"""occtools from NumPy against what a Python user has without it, side by side in one run.

- occupancy_table(20, 8) against numpy.loadtxt of occgen's file of the same table and against
  an enumeration by stars and bars written in NumPy;
- read_table of that file against numpy.loadtxt of it;
- Streams.draw against numpy.random.Generator(PCG64).random, for 2^20 x 64 doubles.

Each time is the best of several rounds, which run every candidate once each; each ratio is the baseline's time over occtools'.
occgen is the one that OCCGEN names, or else the default preset's build.

Usage: python bench/python/compare.py
"""

import os
import pathlib
import subprocess
import sys
import tempfile

import numpy as np

import occtools
from rounds import best_times

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
M, N = 20, 8
GENERATORS, DRAWS = 2**20, 64


def stars_and_bars(m, n):
    """Every occupancy vector in occgen's order, in NumPy: each vector of the first s states,
    with r channels left, is followed by the r + 1 ways of giving the next state r, ..., 0."""
    columns = []
    left = np.array([m], dtype=np.int32)
    for _ in range(n - 1):
        ways = left + 1
        parent = np.repeat(np.arange(len(left)), ways)
        start = np.repeat(np.cumsum(ways) - ways, ways)
        given = np.arange(len(parent), dtype=np.int32) - start
        columns = [column[parent] for column in columns]
        columns.append(left[parent] - given)
        left = given.astype(np.int32)
    columns.append(left)
    return np.stack(columns, axis=1)


def occgen_file(directory):
    program = pathlib.Path(os.environ.get("OCCGEN", REPOSITORY / "build/default/bin/occgen"))
    if not program.is_file():
        sys.exit(f"occgen not found at {program}: build the default preset or set OCCGEN")
    path = pathlib.Path(directory) / "table.txt"
    subprocess.run([str(program), str(M), str(N), str(path)], check=True, capture_output=True,
                   env={**os.environ, "NO_STOP_MESSAGE": "1"})
    return path


def report(title, ours_name, ours, baselines):
    print(f"\n{title}")
    print(f"  {ours_name:<42} {ours * 1e3:9.2f} ms")
    for name, seconds in baselines:
        print(f"  {name:<42} {seconds * 1e3:9.2f} ms   ratio {seconds / ours:7.1f}")


def main():
    print(f"NumPy {np.__version__}, Python {sys.version.split()[0]}")
    with tempfile.TemporaryDirectory() as directory:
        path = occgen_file(directory)
        table = occtools.occupancy_table(M, N)
        assert np.array_equal(stars_and_bars(M, N), table)
        assert np.array_equal(occtools.read_table(path), table)
        assert np.array_equal(np.loadtxt(path, dtype=np.int32), table)

        ours, loadtxt, numpy_enumeration, read = best_times(
            [lambda: occtools.occupancy_table(M, N), lambda: np.loadtxt(path, dtype=np.int32),
             lambda: stars_and_bars(M, N), lambda: occtools.read_table(path)], 7)
    rows = len(table)
    report(f"the table of {M} channels over {N} states ({rows} vectors)",
           "occtools.occupancy_table", ours,
           [("numpy.loadtxt of occgen's file", loadtxt),
            ("stars and bars in NumPy", numpy_enumeration)])
    report(f"occgen's file of that table ({path.name}, {rows} lines)", "occtools.read_table",
           read, [("numpy.loadtxt", loadtxt)])
    print(f"  read_table: {rows / read / 1e6:.0f} million lines per second, "
          f"loadtxt {rows / loadtxt / 1e6:.1f} million")

    streams = occtools.Streams(GENERATORS, 2026)
    generator = np.random.Generator(np.random.PCG64(2026))
    draw, pcg = best_times(
        [lambda: streams.draw(DRAWS), lambda: generator.random((DRAWS, GENERATORS))], 7)
    report(f"{DRAWS} x 2^20 doubles", "occtools.Streams.draw", draw,
           [("numpy.random.Generator(PCG64).random", pcg)])


if __name__ == "__main__":
    main()

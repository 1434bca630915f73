import os
import threading
import time

import numpy as np

import occtools

# 2.6 million vectors of 8 states: 84 MB, about a tenth of a second.
M, N = 24, 8


def in_threads(call, count):
    """The results of `call` on `count` threads at once, and the time they took together."""
    results = [None] * count

    def run(i):
        results[i] = call()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results, time.perf_counter() - start


def test_two_threads_fill_tables_at_once_with_the_same_results():
    alone = occtools.occupancy_table(M, N)
    one = min(in_threads(lambda: occtools.occupancy_table(M, N), 1)[1] for _ in range(3))
    two = float("inf")
    for _ in range(3):
        tables, took = in_threads(lambda: occtools.occupancy_table(M, N), 2)
        for table in tables:
            np.testing.assert_array_equal(table, alone)
        two = min(two, took)
    if os.environ.get("OCCTOOLS_UNDER_SANITIZER"):
        return  # the results are what a sanitizer checks; its instrumentation sets the times
    # Serialised, two would take twice as long as one.
    assert two < 1.7 * one, f"one table {one:.3f} s, two at once {two:.3f} s"


def test_threads_of_both_layouts_and_the_reader_give_what_each_gives_alone(tmp_path):
    path = tmp_path / "table.txt"
    rows = occtools.occupancy_table(12, 7)
    text = "".join("".join(f"{e:5d}" for e in v) + " \n" for v in rows.tolist()) + "\n"
    path.write_text(text)
    calls = [
        lambda: occtools.occupancy_table(12, 7),
        lambda: occtools.occupancy_table(12, 7, layout="columns").T,
        lambda: occtools.read_table(path),
        lambda: occtools.Ranking(12, 7).vector_of(np.arange(len(rows))),
    ]
    results, _ = in_threads(lambda: [call() for call in calls], 4)
    for result in results:
        for array in result:
            np.testing.assert_array_equal(array, rows)

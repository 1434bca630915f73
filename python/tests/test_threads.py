import sys
import threading
import time

import numpy as np
import pytest

import occtools

# 2.6 million vectors of 8 states: 84 MB, about a tenth of a second.
M, N = 24, 8


def in_threads(call, count):
    """The results of `call` on `count` threads at once."""
    results = [None] * count

    def run(i):
        results[i] = call()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


class Counter:
    """A pure-Python thread that counts, giving up the GIL after each step.

    While it runs the interpreter's switch interval is set far beyond the test's length, so
    the thread that holds the GIL keeps it until it gives it up itself: the count can advance
    while this thread makes a call only if the call released the GIL.
    """

    def __init__(self):
        self.count = 0
        self._stop = False
        self._thread = threading.Thread(target=self._run)

    def _run(self):
        while not self._stop:
            self.count += 1
            time.sleep(0)  # gives up the GIL

    def __enter__(self):
        self._interval = sys.getswitchinterval()
        sys.setswitchinterval(1000.0)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop = True
        self._thread.join()
        sys.setswitchinterval(self._interval)


def advanced_during(call, counter, attempts=50):
    """Whether the counter advanced while `call` ran, in one of up to `attempts` calls."""
    for _ in range(attempts):
        before = counter.count
        call()
        if counter.count != before:
            return True
    return False


@pytest.mark.parametrize("layout", ["rows", "columns"])
def test_a_python_thread_runs_while_a_table_fills(layout):
    with Counter() as counter:
        assert advanced_during(lambda: occtools.occupancy_table(M, N, layout=layout), counter), \
            "no other thread ran while the table was filled: the call holds the GIL"


def test_two_threads_fill_tables_at_once_with_the_same_results():
    alone = occtools.occupancy_table(M, N)
    for table in in_threads(lambda: occtools.occupancy_table(M, N), 2):
        np.testing.assert_array_equal(table, alone)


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
    for result in in_threads(lambda: [call() for call in calls], 4):
        for array in result:
            np.testing.assert_array_equal(array, rows)

import ctypes
import os
import pathlib
import pickle
import subprocess
import sys
import threading

import numpy as np
import pytest

import occtools

# Generator, seed, its record (lcg_state, weyl_state) and the bits of its first draws.
KNOWN = [
    (0, 0, 0xBD9FAA7A, 0xDD7714C8, [0x3FCA0D2ED9E7B7BC, 0x3FBB57EEB9AE87F9, 0x3FEB052181A245C9]),
    (1, 0, 0x0FD9B347, 0xBFAE178F, [0x3FB19536DD9DFE01]),
    (7, 12345, 0x4A6E7E3C, 0x1C30D007, [0x3FE77AB50B23EB52]),
]


@pytest.mark.parametrize("generator, seed, lcg, weyl, bits", KNOWN)
def test_known_records_and_draws(generator, seed, lcg, weyl, bits):
    streams = occtools.Streams(1, seed, first=generator)
    record = streams.records[0]
    assert (record["lcg_state"], record["weyl_state"]) == (lcg, weyl)
    draws = streams.draw(len(bits))
    assert draws.shape == (len(bits), 1) and draws.dtype == np.float64
    assert draws[:, 0].view(np.uint64).tolist() == bits


def c_library():
    """libgpurng as the package holds it, with the argument types of its C declarations."""
    path = next(pathlib.Path(occtools.__file__).parent.glob("libgpurng.so*"))
    library = ctypes.CDLL(str(path))
    library.init_saru_from.restype = ctypes.c_void_p
    library.init_saru_from.argtypes = [ctypes.c_int32] * 3
    library.gen_rand_saru_c1060.argtypes = [ctypes.c_void_p, ctypes.c_void_p] + [ctypes.c_int32] * 2
    library.finalize_saru.argtypes = [ctypes.c_void_p]
    return library


@pytest.mark.parametrize("count, seed, first, draws", [(1, 0, 0, 5), (1000, 2026, 0, 3), (777, -5, 123456, 4)])
def test_draws_equal_the_c_librarys(count, seed, first, draws):
    library = c_library()
    ours = occtools.Streams(count, seed, first).draw(draws)
    # The C library draws with its other block size into device memory: that of a draw array.
    theirs = occtools.Streams(count, 1).draw(draws)
    states = library.init_saru_from(first, count, seed)
    assert states
    library.gen_rand_saru_c1060(states, theirs.ctypes.data, count, draws)
    assert library.finalize_saru(states) == 0
    np.testing.assert_array_equal(ours.view(np.uint64), theirs.view(np.uint64))


def test_each_generator_is_its_own_stream_wherever_it_sits():
    together = occtools.Streams(300, 99, first=1000).draw(6)
    for i in (0, 1, 255, 256, 299):
        alone = occtools.Streams(1, 99, first=1000 + i).draw(6)
        np.testing.assert_array_equal(together[:, i], alone[:, 0])


def test_draws_continue_where_they_stopped():
    whole = occtools.Streams(500, 3).draw(9)
    streams = occtools.Streams(500, 3)
    parts = [streams.draw(k) for k in (2, 0, 4, 3)]
    np.testing.assert_array_equal(np.concatenate(parts), whole)


@pytest.mark.parametrize(
    "saved",
    [
        lambda records: records,
        lambda records: np.stack([records["lcg_state"], records["weyl_state"]], axis=-1),
        lambda records: pickle.loads(pickle.dumps(records)),
    ],
)
def test_restore_continues_bit_for_bit(saved):
    streams = occtools.Streams(1000, 42, first=17)
    streams.draw(5)
    records = streams.records
    after = streams.draw(8)
    restored = occtools.Streams.from_records(saved(records))
    assert restored.count == 1000
    np.testing.assert_array_equal(restored.draw(8).view(np.uint64), after.view(np.uint64))
    np.testing.assert_array_equal(restored.records, streams.records)


def test_pickled_streams_continue():
    streams = occtools.Streams(10, 8)
    streams.draw(2)
    copy = pickle.loads(pickle.dumps(streams))
    np.testing.assert_array_equal(copy.draw(3), streams.draw(3))


def test_threads_drawing_from_one_streams_share_its_sequence():
    whole = occtools.Streams(4096, 5).draw(2000)
    streams = occtools.Streams(4096, 5)
    results = []
    threads = [threading.Thread(target=lambda: results.append(streams.draw(1000))) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    first, second = sorted(results, key=lambda draws: not np.array_equal(draws, whole[:1000]))
    np.testing.assert_array_equal(first, whole[:1000])
    np.testing.assert_array_equal(second, whole[1000:])


@pytest.mark.parametrize(
    "call, error, reason",
    [
        (lambda: occtools.Streams(0, 1), ValueError, "count must be 1 or more"),
        (lambda: occtools.Streams(10, 1, first=-1), ValueError, "within 0 to 2147483646"),
        (lambda: occtools.Streams(10, 1, first=2**31 - 10), ValueError, "within 0 to 2147483646"),
        (lambda: occtools.Streams(2**40, 1), ValueError, "within 0 to 2147483646"),
        (lambda: occtools.Streams(10, 2**32), ValueError, "32 bits"),
        (lambda: occtools.Streams(10, 1).draw(-1), ValueError, "draws"),
        (lambda: occtools.Streams(2**20, 1).draw(2**21), MemoryError, None),
        (lambda: occtools.Streams.from_records(np.zeros(3, np.uint64)), TypeError, "records"),
        (lambda: occtools.Streams.from_records(np.zeros((0, 2), np.uint32)), ValueError, "no records"),
        # Broadcast arrays take no memory; a copy of them would take 16 GiB.
        (lambda: occtools.Streams.from_records(np.broadcast_to(np.uint32(0), (2**31, 2))),
         ValueError, "at most 2147483647 generators"),
        (lambda: occtools.Streams.from_records(
            np.broadcast_to(np.zeros(1, occtools.RECORD_DTYPE), (2**31,))),
         ValueError, "at most 2147483647 generators"),
    ],
)
def test_refusals_raise(call, error, reason):
    with pytest.raises(error, match=reason):
        call()


def test_seed_words_of_either_sign_are_the_same():
    np.testing.assert_array_equal(
        occtools.Streams(3, 2**32 - 1).draw(2), occtools.Streams(3, -1).draw(2)
    )


def test_no_device_raises_instead_of_ending_the_process():
    script = """
import occtools
try:
    occtools.Streams(4, 1)
except RuntimeError as error:
    print("RuntimeError", error)
"""
    done = subprocess.run(
        [sys.executable, "-c", script],
        capture_output=True,
        text=True,
        env={**os.environ, "HOSTCUDA_DEVICES": ""},
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("RuntimeError")

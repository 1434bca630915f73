"""Timing shared by the Python benchmarks."""

import time


def best_times(calls, rounds):
    """The best time of each call over `rounds` rounds, each round running every call once,
    so that a busy spell of the machine falls on all of them alike."""
    best = [float("inf")] * len(calls)
    for _ in range(rounds):
        for i, call in enumerate(calls):
            start = time.perf_counter()
            call()
            best[i] = min(best[i], time.perf_counter() - start)
    return best

"""occtools.step against the NumPy per-channel stepper that examples/python/relaxation.py
used before it, and against the same launch made from C++, side by side in one run.

- per-channel, 10 channels per cell: occtools.step(method="per_channel") against the NumPy
  stepper (kept below as it was), the same cells, scheme and steps;
- multinomial, 1000 channels per cell: occtools.step(method="multinomial") against the same
  NumPy stepper;
- the cost of one call at 10^4 cells and one step (per-channel, 10 channels) against the same
  kernel launched from C++ through the host stand-in in this process, timed in C++
  (occtools._core._launch_seconds), medians of many calls.

The scheme is the potassium channel at +40 mV, dt = 0.1 ms, every channel in state 1 at
first. Each time is the best of several rounds, each round running every candidate once; each
ratio is the baseline's time over occtools'. The host stand-in runs the kernels on the
processors of this process's affinity mask (HOSTCUDA_THREADS sets how many).

Usage: python bench/python/step.py
"""

import os
import sys
import time

import numpy as np
import scipy.linalg

import occtools
from rounds import best_times

DT = 0.1
SEED = 2026


# ---- the NumPy per-channel stepper of relaxation.py before occtools.step, as it was ----


def channel_step(probabilities):
    """For each state: its destinations, most probable first, and the bounds of the draws
    that go to each (the running sums of their probabilities, 2 from the last reachable one
    on, above every draw)."""
    destinations = np.argsort(-probabilities, axis=1, kind="stable")
    ordered = np.take_along_axis(probabilities, destinations, axis=1)
    bounds = np.cumsum(ordered, axis=1)
    for a in range(len(bounds)):
        last = np.flatnonzero(ordered[a] > 0)[-1]
        bounds[a, last:] = 2.0
    return destinations, bounds


def numpy_step(states, draws, destinations, bounds):
    """Every channel one step on: a channel in state a takes the first destination whose bound
    exceeds its draw. `states` holds each cell's channels sorted by state, so that channel j
    of a cell takes the cell's draw j, as the reference kernel draws state by state."""
    moved = np.empty_like(states)
    for a in range(len(bounds)):
        here = states == a
        k = np.searchsorted(bounds[a], draws[here], side="right")
        moved[here] = destinations[a][k]
    moved.sort(axis=1)
    return moved


def numpy_run(q, cells, channels, steps):
    destinations, bounds = channel_step(scipy.linalg.expm(q * DT))
    streams = occtools.Streams(cells, SEED)
    states = np.zeros((cells, channels), dtype=np.int64)  # every channel in state 1
    for _ in range(steps):
        states = numpy_step(states, streams.draw(channels).T, destinations, bounds)
    return states


# ---- occtools ----


def occtools_run(q, cells, channels, steps, method):
    streams = occtools.Streams(cells, SEED)
    x = np.zeros((cells, len(q)), dtype=np.int32)
    x[:, 0] = channels
    occtools.step(x, streams, occtools.step_matrix(q, DT), method=method, steps=steps)
    return x


def compare(title, q, cells, channels, steps, method, target, rounds):
    numpy_time, ours = best_times(
        [lambda: numpy_run(q, cells, channels, steps),
         lambda: occtools_run(q, cells, channels, steps, method)], rounds)
    ratio = numpy_time / ours
    print(f"{title}: {cells} cells x {channels} channels, {steps} steps")
    print(f"  NumPy per-channel stepper {numpy_time * 1e3:9.1f} ms")
    print(f"  occtools.step {method:12s}{ours * 1e3:9.1f} ms   ratio {ratio:6.1f}x "
          f"(target >= {target}x)")


def median_call(call, calls):
    times = []
    for _ in range(calls):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return float(np.median(times))


def per_call_overhead(q, cells, channels, calls):
    streams = occtools.Streams(cells, SEED)
    x = np.zeros((cells, len(q)), dtype=np.int32)
    x[:, 0] = channels
    p = occtools.step_matrix(q, DT)
    stack = p[np.newaxis]
    python_call = median_call(lambda: occtools.step(x, streams, p), calls)
    launch = float(np.median(occtools._core._launch_seconds(x, streams._streams, stack, calls)))
    python_again = median_call(lambda: occtools.step(x, streams, p), calls)
    python_call = min(python_call, python_again)
    print(f"one call at {cells} cells, one step (per-channel, {channels} channels), "
          f"median of {calls}:")
    print(f"  occtools.step from Python      {python_call * 1e6:8.1f} us")
    print(f"  the same launch from C++       {launch * 1e6:8.1f} us   ratio "
          f"{python_call / launch:5.2f} (target <= 2)")


def main():
    print(f"NumPy {np.__version__}, Python {sys.version.split()[0]}, "
          f"{len(os.sched_getaffinity(0))} processors in the affinity mask")
    q = occtools.potassium_rates(40.0)
    compare("per-channel", q, 32 * 32 * 16, 10, 200, "per_channel", 20, 5)
    compare("multinomial", q, 2048, 1000, 20, "multinomial", 100, 5)
    per_call_overhead(q, 10**4, 10, 2000)


if __name__ == "__main__":
    main()

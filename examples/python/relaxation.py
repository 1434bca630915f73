"""The reference gating simulation's scheme in NumPy, against the master equation.

The potassium channel of the 1952 squid-axon model (four independent n gates, five states,
state k + 1 with k gates open) clamped at 40 mV of depolarisation from rest, on the reference
simulation's grid: 32 x 32 x 16 cells of 10 channels each, every channel in state 1 at first,
moved by exact steps of 0.1 ms for 20 ms. Cell i draws from Saru generator i under seed 2026,
one double per channel per step, the channels of each state in state order, as the reference
kernel does. The mean occupancy of each state over the cells is plotted against the master
equation's, 10 p(t) with p(t) = p(0) exp(Q t), to a PNG.

Needs occtools, SciPy and matplotlib.

Usage: python examples/python/relaxation.py [output.png]   (default relaxation.png)
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import scipy.linalg  # noqa: E402

import occtools  # noqa: E402

CELLS = 32 * 32 * 16
CHANNELS = 10
DT = 0.1  # ms
STEPS_PER_RECORD = 5
RECORDS = 40
SEED = 2026
GATES = 4
CLAMP = 40.0  # mV of depolarisation from rest


def alpha_n(v):
    """Opening rate of one n gate per ms at 6.3 degrees C (0.1 at v = 10, its limit)."""
    return 0.1 if v == 10.0 else 0.01 * (10.0 - v) / np.expm1((10.0 - v) / 10.0)


def beta_n(v):
    """Closing rate of one n gate per ms."""
    return 0.125 * np.exp(-v / 80.0)


def independent_gates(gates, opening, closing):
    """The generator Q of a channel of independent gates: from k open, (gates - k) x opening
    to k + 1 open and k x closing to k - 1 open; rows sum to 0."""
    q = np.zeros((gates + 1, gates + 1))
    for k in range(gates + 1):
        if k < gates:
            q[k, k + 1] = (gates - k) * opening
        if k > 0:
            q[k, k - 1] = k * closing
        q[k, k] = -q[k].sum()
    return q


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


def step(states, draws, destinations, bounds):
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


def simulate(q):
    destinations, bounds = channel_step(scipy.linalg.expm(q * DT))
    streams = occtools.Streams(CELLS, SEED)
    states = np.zeros((CELLS, CHANNELS), dtype=np.int64)  # every channel in state 1
    mean = [np.bincount(states.ravel(), minlength=len(q)) / CELLS]
    for _ in range(RECORDS):
        for _ in range(STEPS_PER_RECORD):
            # Draw j of cell i at row j, column i: one per channel of each cell.
            states = step(states, streams.draw(CHANNELS).T, destinations, bounds)
        mean.append(np.bincount(states.ravel(), minlength=len(q)) / CELLS)
    return np.arange(RECORDS + 1) * STEPS_PER_RECORD * DT, np.array(mean)


def master_equation(q, times):
    p0 = np.zeros(len(q))
    p0[0] = 1.0
    return np.array([CHANNELS * p0 @ scipy.linalg.expm(q * t) for t in times])


def plot(times, simulated, fine_times, expected, output):
    figure, axes = plt.subplots(figsize=(7.5, 4.5), dpi=120)
    colours = plt.cm.viridis(np.linspace(0.0, 0.9, simulated.shape[1]))
    for state, colour in enumerate(colours):
        axes.plot(fine_times, expected[:, state], color=colour, linewidth=1.5,
                  label=f"state {state + 1} ({state} gate{'' if state == 1 else 's'} open)")
        axes.plot(times, simulated[:, state], "o", color=colour, markersize=3.5)
    axes.set_xlabel("time after the clamp (ms)")
    axes.set_ylabel("mean channels per cell")
    axes.set_title(f"Potassium channel at +{CLAMP:.0f} mV: {CELLS} cells of {CHANNELS} channels\n"
                   "dots: simulation through occtools.Streams; lines: master equation",
                   fontsize=10)
    axes.set_xlim(0.0, times[-1])
    axes.set_ylim(0.0, CHANNELS)
    axes.legend(fontsize=8, loc="upper right")
    axes.grid(alpha=0.3)
    figure.tight_layout()
    figure.savefig(output)


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "relaxation.png"
    q = independent_gates(GATES, alpha_n(CLAMP), beta_n(CLAMP))
    times, simulated = simulate(q)
    fine_times = np.linspace(0.0, times[-1], 201)
    expected = master_equation(q, fine_times)
    at_records = master_equation(q, times)
    # The mean of CELLS cells deviates from the expectation by about sqrt(var / CELLS).
    largest = np.abs(simulated - at_records).max()
    print(f"largest deviation of the mean occupancy from the master equation: {largest:.4f}")
    plot(times, simulated, fine_times, expected, output)
    print(f"wrote {output}")


if __name__ == "__main__":
    main()

"""The reference gating simulation in Python, bit for bit, against the master equation.

The potassium channel of the 1952 squid-axon model (four independent n gates, five states,
state k + 1 with k gates open) clamped at 40 mV of depolarisation from rest, on the reference
simulation's grid: 32 x 32 x 16 cells of 10 channels each, every channel in state 1 at first,
moved by exact steps of 0.1 ms for 20 ms with occtools.step. Cell i draws from Saru generator
i under seed 2026, as the reference kernel's thread i does, and the channel is the program's:
its four n gates (occtools.potassium_gates), stepped by their closed-form step matrix
(occtools.step_matrix) or, event by event, by their rates. The mean occupancies are therefore
bit for bit those of the C++ program with the same settings, its defaults,

    gating --method per-channel --grid 32x32x16 --channels 10 --dt 0.1 --duration 20 \\
           --record-every 0.5 --seed 2026 --clamp 40

(python/tests/test_relaxation.py checks this against the built program for every method).
The mean occupancy of each state over the cells is plotted against the master equation's,
10 p(t) with p(t) = p(0) exp(Q t), to a PNG.

Needs occtools, SciPy and matplotlib.

Usage: python examples/python/relaxation.py [output.png] [--method per_channel|multinomial|gillespie]
       (default relaxation.png, per_channel)
"""

import argparse

import numpy as np
import scipy.linalg

import occtools

CELLS = 32 * 32 * 16
CHANNELS = 10
DT = 0.1  # ms
STEPS_PER_RECORD = 5
RECORDS = 40
SEED = 2026
CLAMP = 40.0  # mV of depolarisation from rest


def simulate(gates, method="per_channel", cells=CELLS, channels=CHANNELS, dt=DT,
             steps_per_record=STEPS_PER_RECORD, records=RECORDS, seed=SEED):
    """The recorded times and each state's mean channels per cell at them, as the reference
    program computes them for a channel of `gates` (an occtools.GateFamily): every channel in
    state 1 at first, then `steps_per_record` steps of dt per record, all in one call."""
    streams = occtools.Streams(cells, seed)
    x = np.zeros((cells, gates.states), dtype=np.int32)
    x[:, 0] = channels
    # exp(Q dt) in closed form once, for all cells and steps; the Gillespie stepper takes the
    # rates.
    if method == "gillespie":
        matrix = {"Q": gates.rates(), "dt": dt}
    else:
        matrix = {"P": occtools.step_matrix(gates, dt)}
    mean = [x.sum(axis=0) / cells]
    for _ in range(records):
        occtools.step(x, streams, method=method, steps=steps_per_record, **matrix)
        mean.append(x.sum(axis=0) / cells)
    return np.arange(records + 1) * steps_per_record * dt, np.array(mean)


def master_equation(q, times):
    p0 = np.zeros(len(q))
    p0[0] = 1.0
    return np.array([CHANNELS * p0 @ scipy.linalg.expm(q * t) for t in times])


def plot(times, simulated, fine_times, expected, method, output):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(figsize=(7.5, 4.5), dpi=120)
    colours = plt.cm.viridis(np.linspace(0.0, 0.9, simulated.shape[1]))
    for state, colour in enumerate(colours):
        axes.plot(fine_times, expected[:, state], color=colour, linewidth=1.5,
                  label=f"state {state + 1} ({state} gate{'' if state == 1 else 's'} open)")
        axes.plot(times, simulated[:, state], "o", color=colour, markersize=3.5)
    axes.set_xlabel("time after the clamp (ms)")
    axes.set_ylabel("mean channels per cell")
    axes.set_title(f"Potassium channel at +{CLAMP:.0f} mV: {CELLS} cells of {CHANNELS} channels\n"
                   f"dots: occtools.step ({method}); lines: master equation", fontsize=10)
    axes.set_xlim(0.0, times[-1])
    axes.set_ylim(0.0, CHANNELS)
    axes.legend(fontsize=8, loc="upper right")
    axes.grid(alpha=0.3)
    figure.tight_layout()
    figure.savefig(output)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", nargs="?", default="relaxation.png")
    parser.add_argument("--method", choices=("per_channel", "multinomial", "gillespie"), default="per_channel")
    arguments = parser.parse_args()
    gates = occtools.potassium_gates(CLAMP)
    q = gates.rates()
    times, simulated = simulate(gates, arguments.method)
    fine_times = np.linspace(0.0, times[-1], 201)
    expected = master_equation(q, fine_times)
    at_records = master_equation(q, times)
    # The mean of CELLS cells deviates from the expectation by about sqrt(var / CELLS).
    largest = np.abs(simulated - at_records).max()
    print(f"largest deviation of the mean occupancy from the master equation: {largest:.4f}")
    plot(times, simulated, fine_times, expected, arguments.method, arguments.output)
    print(f"wrote {arguments.output}")


if __name__ == "__main__":
    main()

"""Calcium-induced calcium release in a few hundred release units, stepped with occtools.

Each of 300 calcium release units holds 10 L-type calcium channels (LCC) and 100 ryanodine
receptors (RyR), each channel closed (state 1) or open (state 2). The unit's local calcium is

    c = 0.1 uM + 0.01 uM per open RyR + 0.5 uM per open LCC,

recomputed with NumPy after every step of dt = 0.1 ms, and sets the rates of the next step:

    RyR:  opens at 1.83 c^2 per ms (c in uM), closes at 1 per ms, per unit;
    LCC:  opens at 0.03 / (1 + exp(-(V + 10) / 6)) per ms (V in mV), closes at 2 per ms,

with V an action-potential-like waveform paced at 2 Hz, the same in every unit: an upstroke
to about +30 mV, a plateau near 0 mV for about 300 ms, and repolarisation to -85 mV. An open
LCC raises its unit's calcium, which opens RyRs, whose calcium opens more: a spark, which
ends when the RyRs' own calcium can no longer hold them open.

Each channel is one gate, an occtools.GateFamily, whose step matrix the library gives in
closed form: one for the LCCs, shared by the units (one V), and one per unit for the RyRs,
their opening rates an array over the units. Each step is two calls of occtools.step, one per
population, with those matrices; the LCCs move one draw per channel, the RyRs by
multinomials. Each population draws from its own generators, one per unit. The loop has no
callback: NumPy recomputes the rates between the calls, which run in C++ without the GIL.

Needs occtools and matplotlib.

Usage: python examples/python/coupled.py [output.png]   (default python-coupled.png)
"""

import sys
import time

import numpy as np

import occtools

UNITS = 300
LCC_PER_UNIT = 10
RYR_PER_UNIT = 100
DT = 0.1  # ms
PERIOD = 500.0  # ms: paced at 2 Hz
BEATS = 2
SEED = 2026
RECORD_EVERY = 10  # steps


def membrane_potential(t):
    """mV at t ms: the same action-potential-like waveform in every beat."""
    phase = t % PERIOD
    upstroke = 1.0 - np.exp(-phase / 1.0)
    spike = 0.75 + 0.25 * np.exp(-phase / 10.0)
    repolarised = 1.0 / (1.0 + np.exp((phase - 300.0) / 15.0))
    return -85.0 + 115.0 * upstroke * spike * repolarised


def lcc_gate(v):
    return occtools.GateFamily(1, 0.03 / (1.0 + np.exp(-(v + 10.0) / 6.0)), 2.0)


def ryr_gates(calcium):
    """The RyRs of every unit: opening rates of shape (units,)."""
    return occtools.GateFamily(1, 1.83 * calcium**2, 1.0)


def local_calcium(lcc, ryr):
    return 0.1 + 0.01 * ryr[:, 1] + 0.5 * lcc[:, 1]


def simulate():
    lcc = np.zeros((UNITS, 2), dtype=np.int32)
    ryr = np.zeros((UNITS, 2), dtype=np.int32)
    lcc[:, 0] = LCC_PER_UNIT
    ryr[:, 0] = RYR_PER_UNIT
    lcc_streams = occtools.Streams(UNITS, SEED)
    ryr_streams = occtools.Streams(UNITS, SEED, first=UNITS)
    steps = int(round(BEATS * PERIOD / DT))
    trace = {name: [] for name in ("t", "v", "lcc", "ryr", "calcium", "units")}
    calcium = local_calcium(lcc, ryr)
    for k in range(steps):
        t = k * DT
        v = membrane_potential(t)
        occtools.step(lcc, lcc_streams, occtools.step_matrix(lcc_gate(v), DT))
        occtools.step(ryr, ryr_streams, occtools.step_matrix(ryr_gates(calcium), DT),
                      method="multinomial")
        calcium = local_calcium(lcc, ryr)
        if k % RECORD_EVERY == 0:
            trace["t"].append(t + DT)
            trace["v"].append(v)
            trace["lcc"].append(lcc[:, 1].mean())
            trace["ryr"].append(ryr[:, 1].mean())
            trace["calcium"].append(calcium.mean())
            trace["units"].append(calcium[:3].copy())
    return steps, {name: np.array(values) for name, values in trace.items()}


def plot(trace, output):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(3, 1, figsize=(8.0, 7.0), dpi=120, sharex=True)
    axes[0].plot(trace["t"], trace["v"], color="black", linewidth=1.0)
    axes[0].set_ylabel("V (mV)")
    axes[1].plot(trace["t"], trace["ryr"], color="tab:red", linewidth=1.0,
                 label=f"RyR (of {RYR_PER_UNIT})")
    axes[1].plot(trace["t"], 10.0 * trace["lcc"], color="tab:blue", linewidth=1.0,
                 label=f"LCC x 10 (of {LCC_PER_UNIT})")
    axes[1].set_ylabel("open channels\nper unit (mean)")
    axes[1].legend(fontsize=8, loc="upper right")
    for unit in range(trace["units"].shape[1]):
        axes[2].plot(trace["t"], trace["units"][:, unit], linewidth=0.6, alpha=0.7,
                     label=f"unit {unit}")
    axes[2].plot(trace["t"], trace["calcium"], color="black", linewidth=1.4, label="mean")
    axes[2].set_ylabel("local calcium (uM)")
    axes[2].set_xlabel("time (ms)")
    axes[2].legend(fontsize=8, loc="upper right", ncol=4)
    axes[0].set_title(f"{UNITS} calcium release units, paced at 2 Hz, dt = {DT} ms "
                      "(occtools.step: LCC per channel, RyR multinomial)", fontsize=9)
    for axis in axes:
        axis.grid(alpha=0.3)
    figure.tight_layout()
    figure.savefig(output)


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "python-coupled.png"
    start = time.perf_counter()
    steps, trace = simulate()
    took = time.perf_counter() - start
    print(f"{steps} steps of {UNITS} units in {took:.2f} s ({1e6 * took / steps:.0f} us per step, "
          "two closed-form step matrices and two calls of occtools.step)")
    print(f"largest mean open RyR per unit: {trace['ryr'].max():.1f} of {RYR_PER_UNIT}")
    plot(trace, output)
    print(f"wrote {output}")


if __name__ == "__main__":
    main()

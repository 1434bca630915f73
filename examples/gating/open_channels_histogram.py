"""The histogram of open channels per cell in docs/gating-open-channels.png, against the binomial
of the master equation's open probability. Made from a run of the gating program in the
current directory:

  gating --scheme examples/gating/schemes/sodium.txt --clamp 0 --protocol 1:60 --duration 3 \
    --record-every 0.1 --channels 20 --start steady --output course.txt --cells-output cells.npy
  python open_channels_histogram.py
"""
import math
import numpy as np
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt

counts = np.load("cells.npy", mmap_mode="r")
course = np.loadtxt("course.txt")
record = 16  # t = 1.6 ms, 0.6 ms after the step to 60 mV
t = course[record, 0]
m = int(counts[0, 0].sum())
open_per_cell = counts[record, :, 3]
histogram = np.bincount(open_per_cell, minlength=m + 1) / counts.shape[1]
p = course[record, 1 + 3 * 3 + 1] / m  # master_4 / channels
k = np.arange(m + 1)
binomial = np.array([math.comb(m, j) * p**j * (1 - p) ** (m - j) for j in k])
fig, ax = plt.subplots(figsize=(6, 3.6), dpi=100)
ax.bar(k, histogram, width=0.8, color="#8fb3d9", label=f"{counts.shape[1]} cells, simulated")
ax.plot(k, binomial, "o-", color="#c0392b", ms=4, label=f"binomial({m}, p_open = {p:.3f})")
ax.set_xlabel("open sodium channels per cell (state 4)")
ax.set_ylabel("share of cells")
ax.set_title(f"Sodium channels at t = {t:g} ms, 0.6 ms after a step to 60 mV")
ax.legend(frameon=False)
fig.tight_layout()
fig.savefig("gating-open-channels.png")

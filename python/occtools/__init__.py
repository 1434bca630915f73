"""occtools from NumPy: occupancy tables, their ranking and the Saru random streams.

The functions return NumPy arrays filled by the project's own C++ modules and libgpurng (on
its host backend), so that a Python analysis sees exactly the tables and random numbers that
a simulation run saw.

Functions and classes
---------------------
occupancy_count
    The number of occupancy vectors of m channels over n states, exactly.
occupancy_table
    Every occupancy vector, in occgen's order.
read_table
    occgen's table file as an array.
Ranking
    The row of a vector in the table, and the vector of a row, without the table.
Streams
    libgpurng's Saru generators: draws, and their records saved and restored.
aggregated_generator
    The sparse generator of m channels over the table's rows (needs SciPy).
transient
    The exact distribution of that chain at given times.
step_matrix
    The steppers' exp(Q dt), with the bits of the C++ library; in closed form for gates.
GateFamily, GateProduct
    Channels made of independent gates: structured schemes, with closed-form step matrices.
step
    Arrays of cells moved in place by the library's steppers, with the bits of its kernels.
potassium_rates
    The rates of the squid-axon potassium channel, as the library computes them.
potassium_gates
    The same channel as its four n gates, the reference simulation's built-in scheme.
"""

from ._chain import aggregated_generator, transient
from ._gates import GateFamily, GateProduct, potassium_gates
from ._step import potassium_rates, step, step_matrix
from ._streams import RECORD_DTYPE, Streams
from ._tables import Ranking, occupancy_count, occupancy_table, read_table

__all__ = [
    "GateFamily",
    "GateProduct",
    "RECORD_DTYPE",
    "Ranking",
    "Streams",
    "aggregated_generator",
    "occupancy_count",
    "occupancy_table",
    "potassium_gates",
    "potassium_rates",
    "read_table",
    "step",
    "step_matrix",
    "transient",
]
__version__ = "1.0.0"

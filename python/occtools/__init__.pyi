import os
from typing import Literal, Optional, Union

import numpy as np
import numpy.typing as npt
import scipy.sparse

__version__: str

RECORD_DTYPE: np.dtype  # fields lcg_state and weyl_state, both uint32
RecordArray = np.ndarray  # structured, of dtype RECORD_DTYPE

def occupancy_count(m: int, n: int) -> int:
    """The number of occupancy vectors of m channels over n states, C(m + n - 1, m), exactly."""

def occupancy_table(
    m: int, n: int, layout: Literal["rows", "columns"] = "rows"
) -> npt.NDArray[np.int32]:
    """Every occupancy vector of m channels over n states, in occgen's order: shape
    (vectors, n) for layout "rows", (n, vectors) for "columns"."""

def read_table(path: Union[str, os.PathLike[str]]) -> npt.NDArray[np.int32]:
    """occgen's table file as an int32 array of one vector per row."""

def aggregated_generator(m: int, Q: npt.ArrayLike) -> "scipy.sparse.csr_array":
    """The generator of m independent channels with rates Q, over the table's rows (SciPy)."""

def transient(
    m: int, Q: npt.ArrayLike, p0: npt.ArrayLike, t: Union[float, npt.ArrayLike]
) -> npt.NDArray[np.float64]:
    """The chain's distribution p0 expm(G t) at each time: shape (R,) or t.shape + (R,)."""

class Ranking:
    """The ranking of the occupancy vectors of m channels over n states (0-based rows)."""

    def __init__(self, m: int, n: int) -> None: ...
    @property
    def channels(self) -> int: ...
    @property
    def states(self) -> int: ...
    @property
    def rows(self) -> int: ...
    def row_of(self, vectors: npt.ArrayLike) -> Union[npt.NDArray[np.int64], np.int64]: ...
    def vector_of(self, rows: npt.ArrayLike) -> npt.NDArray[np.int32]: ...

class Streams:
    """Saru generators first to first + count - 1 under a common seed, as libgpurng holds them."""

    def __init__(self, count: int, seed: int, first: int = 0) -> None: ...
    @classmethod
    def from_records(cls, records: npt.NDArray[np.generic]) -> "Streams": ...
    @property
    def count(self) -> int: ...
    def draw(self, draws: int) -> npt.NDArray[np.float64]: ...
    @property
    def records(self) -> RecordArray: ...

Rate = Union[float, npt.ArrayLike]  # a number, or one per cell: shape (cells,)

class GateFamily:
    """`gates` identical independent gates; state k holds the channels with k gates open."""

    def __init__(self, gates: int, opening: Rate, closing: Rate) -> None: ...
    @property
    def gates(self) -> int: ...
    @property
    def opening(self) -> Union[float, npt.NDArray[np.float64]]: ...
    @property
    def closing(self) -> Union[float, npt.NDArray[np.float64]]: ...
    @property
    def states(self) -> int: ...
    def rates(self) -> npt.NDArray[np.float64]: ...

class GateProduct:
    """Two families in one channel; state a + (first.gates + 1) b has a and b gates open."""

    def __init__(self, first: GateFamily, second: GateFamily) -> None: ...
    @property
    def first(self) -> GateFamily: ...
    @property
    def second(self) -> GateFamily: ...
    @property
    def states(self) -> int: ...
    def rates(self) -> npt.NDArray[np.float64]: ...

def step_matrix(
    Q: Union[npt.ArrayLike, GateFamily, GateProduct], dt: float
) -> npt.NDArray[np.float64]:
    """exp(Q dt) with the bits of the C++ library: (n, n), or (cells, n, n) for a stack; in
    closed form for a GateFamily or GateProduct."""

def potassium_rates(v: float) -> npt.NDArray[np.float64]:
    """The squid-axon potassium channel's (5, 5) rates at v mV, as the library computes them."""

def potassium_gates(v: float) -> GateFamily:
    """The same channel as its four n gates at v mV: GateFamily(4, alpha_n(v), beta_n(v))."""

def step(
    x: npt.NDArray[np.int32],
    streams: Streams,
    P: Optional[npt.ArrayLike] = None,
    *,
    Q: Optional[npt.ArrayLike] = None,
    dt: Optional[float] = None,
    method: Literal["per_channel", "multinomial", "gillespie"] = "per_channel",
    steps: int = 1,
) -> None:
    """Moves every cell's vector x[c] by `steps` steps in place, drawing from generator c."""

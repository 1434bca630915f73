"""Structured schemes: channels made of independent gates, named as such, whose step matrices
the library gives in closed form."""

import dataclasses

import numpy as np

from . import _core
from ._arguments import whole_number


def _rate_argument(value, name):
    """`value` as a float, or as a read-only float64 array of shape (cells,): one per cell."""
    array = np.array(value, dtype=np.float64)
    if array.ndim == 0:
        return float(array)
    if array.ndim != 1:
        raise ValueError(
            f"{name} must be a number or an array of shape (cells,), not of shape {array.shape}"
        )
    array.setflags(write=False)
    return array


def _cells_shape(shapes):
    """The broadcast shape, () or (cells,), of the named shapes (each () or (k,)), or
    ValueError naming them. Written out, as the simulations' loops make a scheme per step."""
    sizes = {shape[0] for shape in shapes.values() if shape}
    cells = sizes - {1}
    if len(cells) > 1:
        named = " and ".join(f"{name} of shape {shape}" for name, shape in shapes.items())
        raise ValueError(f"{named} do not broadcast to one shape (cells,)")
    if not sizes:
        return ()
    return (cells.pop() if cells else 1,)


class _Structured:
    """What the two structures share: their rates laid out one row per cell for the extension,
    and the calls that fill a matrix per cell from them."""

    def _rate_rows(self):
        columns = self._rate_columns()
        rows = np.empty(self._shape + (len(columns),))
        for i, column in enumerate(columns):
            rows[..., i] = column
        return rows.reshape(-1, len(columns)), bool(self._shape)

    def _step_matrix(self, dt):
        rows, stacked = self._rate_rows()
        p = _core._gate_step_matrices(self._counts(), rows, float(dt), stacked)
        return p if stacked else p[0]

    def rates(self):
        """The general scheme of the same channel, with the bits of C++'s ``rates_of``.

        Q[i, j] is the rate from state i to state j, in this scheme's numbering; each diagonal
        entry is minus its row's exit rate, so that the rows add up to 0 (as in
        :func:`potassium_rates`; the steppers do not read it). ``step(..., Q=scheme.rates(),
        method="gillespie")`` steps the channel that ``step_matrix(scheme, dt)`` describes,
        and ``step_matrix(scheme.rates(), dt)`` is its exponential by uniformisation.

        Returns
        -------
        numpy.ndarray
            float64, shape (n, n), or (cells, n, n) for rates given per cell.

        Raises
        ------
        ValueError
            With the library's reason: a gate count out of range, or a negative or non-finite
            rate (naming the first refused cell).
        """
        rows, stacked = self._rate_rows()
        q = _core._gate_rates(self._counts(), rows, stacked)
        return q if stacked else q[0]


@dataclasses.dataclass(frozen=True)
class GateFamily(_Structured):
    """`gates` identical, independent gates, each opening at `opening` and closing at `closing`
    per unit of time, as one channel: C++'s ``occtools::gating::GateFamily``.

    Its scheme counts the open gates: state k holds the channels with k gates open, state 0
    all closed and state `gates` all open (the one that conducts in a potassium channel), the
    numbering of :func:`potassium_rates`. :func:`step_matrix` gives its step matrix in closed
    form, each entry within 1 ulp of exp(Q dt) (3 ulp for one gate), where uniformisation
    loses accuracy at long steps; :meth:`rates` gives its general scheme Q.

    The rates may be arrays of shape (cells,), one per cell, broadcast against each other (a
    number serves every cell): the step matrix is then a (cells, n, n) stack, made in one
    call, as a coupled simulation needs each step when a rate follows a local quantity.

    Parameters
    ----------
    gates : int
        1 to 15: n = gates + 1 states.
    opening, closing : float or array_like of shape (cells,)
        Each gate's rates, 0 or more and finite. Kept as floats or as read-only float64
        copies.

    Notes
    -----
    The counts and rates are checked where they are used, by the library, as in C++:
    :func:`step_matrix` and :meth:`rates` raise ValueError for a count or a rate it refuses.
    """

    gates: int
    opening: float
    closing: float
    _shape: tuple = dataclasses.field(init=False, repr=False, compare=False)

    def __post_init__(self):
        object.__setattr__(self, "gates", whole_number(self.gates, "gates"))
        object.__setattr__(self, "opening", _rate_argument(self.opening, "opening"))
        object.__setattr__(self, "closing", _rate_argument(self.closing, "closing"))
        shapes = {"opening": np.shape(self.opening), "closing": np.shape(self.closing)}
        object.__setattr__(self, "_shape", _cells_shape(shapes))

    @property
    def states(self):
        """n = gates + 1."""
        return self.gates + 1

    def _counts(self):
        # for 32 bits: a count below 1 or above 15 is refused as 0 or 16 is
        return [min(max(self.gates, 0), 16)]

    def _rate_columns(self):
        return [self.opening, self.closing]


@dataclasses.dataclass(frozen=True)
class GateProduct(_Structured):
    """Two families of gates in one channel, as the sodium channel's three activation gates
    (m) and one inactivation gate (h): C++'s ``occtools::gating::GateProduct``.

    State a + (first.gates + 1) b holds the channels with a gates of the first family open and
    b of the second. The last state, every gate of both open, is the one that conducts; for
    m^3 h, ``GateProduct(GateFamily(3, alpha_m, beta_m), GateFamily(1, alpha_h, beta_h))`` of
    8 states, it is state 7, and states 0 to 3 are those with h closed. Its step matrix is the
    product of its families' entries, P[a + A b, a' + A b'] = P_first[a, a'] P_second[b, b'],
    each within 1 ulp of exp(Q dt).

    Parameters
    ----------
    first, second : GateFamily
        (first.gates + 1) (second.gates + 1) is at most 16 states. Rates given per cell in
        either broadcast against those of the other.
    """

    first: GateFamily
    second: GateFamily
    _shape: tuple = dataclasses.field(init=False, repr=False, compare=False)

    def __post_init__(self):
        for name in ("first", "second"):
            family = getattr(self, name)
            if not isinstance(family, GateFamily):
                raise TypeError(f"{name} must be an occtools.GateFamily, not {type(family).__name__}")
        shapes = {"first's rates": self.first._shape, "second's rates": self.second._shape}
        object.__setattr__(self, "_shape", _cells_shape(shapes))

    @property
    def states(self):
        """n = (first.gates + 1) (second.gates + 1)."""
        return self.first.states * self.second.states

    def _counts(self):
        return self.first._counts() + self.second._counts()

    def _rate_columns(self):
        return self.first._rate_columns() + self.second._rate_columns()


def potassium_gates(v):
    """The potassium channel of the 1952 squid-axon model as its four n gates: the reference
    simulation's built-in potassium scheme.

    ``GateFamily(4, alpha_n(v), beta_n(v))``, with the bits of C++'s ``potassium_alpha_n`` and
    ``potassium_beta_n``, per ms at 6.3 degrees C: :func:`step_matrix` gives its step matrix in
    closed form, the bits of the program's per-channel and multinomial runs, and its
    :meth:`~GateFamily.rates` are :func:`potassium_rates` bit for bit, those of its Gillespie
    runs.

    Parameters
    ----------
    v : float
        Depolarisation from rest, mV.

    Returns
    -------
    GateFamily
    """
    q = _core._potassium_rates(float(v))
    # q[0, 1] = 4 alpha_n exactly (a power of two) and q[1, 0] = beta_n
    return GateFamily(4, q[0, 1] / 4.0, q[1, 0])


__all__ = ["GateFamily", "GateProduct", "potassium_gates"]

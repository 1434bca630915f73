"""Arrays of cells moved by the library's occupancy steppers, and the step matrices they use."""

import numpy as np

from . import _core
from ._arguments import INT32_MAX, whole_number
from ._gates import GateFamily, GateProduct
from ._streams import Streams

METHODS = ("per_channel", "multinomial", "gillespie")


def _square_stack(values, name):
    """`values` as a C-contiguous float64 stack of square matrices, (k, n, n), and whether it
    was a single (n, n) matrix."""
    array = np.ascontiguousarray(values, dtype=np.float64)
    if array.ndim not in (2, 3) or array.shape[-1] != array.shape[-2]:
        raise ValueError(
            f"{name} must be an (n, n) matrix or a (cells, n, n) stack of them, not of shape "
            f"{array.shape}"
        )
    return (array[np.newaxis] if array.ndim == 2 else array), array.ndim == 2


def step_matrix(Q, dt):
    """The step matrix P = exp(Q dt) of the library's steppers, with the bits of C++: for rates
    Q, those of ``occtools::gating::step_matrix::of``; for a structured scheme (a
    :class:`GateFamily` or :class:`GateProduct`), those of ``step_matrix_of``, in closed form.

    P[i, j] is the probability that a channel in state i is in state j a step of dt later,
    with the rates constant within it. From rates it is computed by uniformisation, a sum of
    nonnegative terms, so that small probabilities keep their relative accuracy; entries are
    within a few ulp of the exact exponential when the largest exit rate times dt is at most
    1, and every row adds up to 1 within 1e-15. A structured scheme's matrix is made from each
    gate's 2 x 2 matrix, every entry within 1 ulp of the exact exponential (3 for one gate) at
    any step, and at a fraction of the cost: name the structure to have it, since rates are
    taken as general whatever their numbers.

    Parameters
    ----------
    Q : array_like, shape (n, n) or (cells, n, n), or GateFamily or GateProduct
        Rates per unit of time: Q[i, j] from state i to state j, each finite and 0 or more;
        the diagonal is not read. n is 1 to 16. A stack gives one matrix per scheme. Or a
        structured scheme, whose rates given per cell, of shape (cells,), give one matrix per
        cell.
    dt : float
        The step, 0 or more.

    Returns
    -------
    numpy.ndarray
        float64, of Q's shape, or (n, n) or (cells, n, n) for a structured scheme.

    Raises
    ------
    ValueError
        With the library's reason (for the first refused scheme of a stack, naming its
        index): n outside 1 to 16 (for a structured scheme, a gate count out of range), a
        negative or non-finite rate, a negative or non-finite dt, or a step too long for the
        rates.
    """
    if isinstance(Q, (GateFamily, GateProduct)):
        return Q._step_matrix(dt)
    q, single = _square_stack(Q, "Q")
    p = _core._step_matrices(q, float(dt))
    return p[0] if single else p


def potassium_rates(v):
    """The rates of the 1952 squid-axon potassium channel, as the library computes them.

    Four independent n gates give five states, state k with k gates open; from state k one
    more gate opens at (4 - k) alpha_n(v) and one closes at k beta_n(v), per ms at 6.3 degrees
    C. These are the bits of C++'s ``rates::potassium(potassium_alpha_n(v),
    potassium_beta_n(v))``, which the reference simulation uses, so that a Python run steps by
    the same matrix.

    Parameters
    ----------
    v : float
        Depolarisation from rest, mV.

    Returns
    -------
    numpy.ndarray
        Shape (5, 5), float64; each diagonal entry is minus its row's exit rate, so that the
        rows add up to 0 (the steppers do not read the diagonal).
    """
    return _core._potassium_rates(float(v))


def _cell_vectors(x):
    if not isinstance(x, np.ndarray) or x.dtype != np.int32 or x.ndim != 2:
        kind = f"{x.dtype} array of shape {x.shape}" if isinstance(x, np.ndarray) else type(x).__name__
        raise TypeError(f"x must be an int32 array of shape (cells, n), not {kind}")
    if not (x.flags.c_contiguous and x.flags.writeable):
        raise ValueError(
            "x must be C-contiguous and writeable: it is changed in place, so it is not copied"
        )
    return x


def step(x, streams, P=None, *, Q=None, dt=None, method="per_channel", steps=1):
    """Moves every cell's occupancy vector by `steps` steps, in place, on the library's
    steppers: the same bits as the reference simulation's kernel.

    Cell c holds x[c, i] channels in state i and draws from generator c of `streams`, as
    thread c of a kernel draws from record c: for the same vectors, records and matrix, the
    vectors and the records afterwards are exactly those that the C++ kernel leaves. The
    cells move in C++ on the host stand-in's threads, without the GIL, so other Python
    threads run meanwhile; several steps with the same matrix or rates go in one call.

    The name and form follow NumPy: like ``ndarray.sort`` and
    ``numpy.random.Generator.shuffle`` it changes its first argument in place and returns
    None, so that the change is never mistaken for a copy; the step matrix is P and the
    rates Q, as SciPy and the literature write them; the method is chosen by a string, as in
    ``numpy.quantile`` and ``scipy.integrate.solve_ivp``.

    Parameters
    ----------
    x : numpy.ndarray
        int32, shape (cells, n), C-contiguous and writeable; changed in place. Each row's
        entries are 0 or more; their sum is the cell's channel count, kept by every step.
    streams : Streams
        One generator per cell (``streams.count == cells``); each goes on from where it
        stopped.
    P : array_like, shape (n, n) or (cells, n, n), optional
        The step matrix of the per_channel and multinomial methods (:func:`step_matrix`),
        shared by the cells or one per cell.
    Q : array_like, shape (n, n) or (cells, n, n), optional
        Rates instead of P, shared or one per cell, with `dt`: the gillespie method steps by
        them event by event; the others step by exp(Q dt), made by each cell's thread (or
        once, for shared rates) with the bits of :func:`step_matrix`.
    dt : float, optional
        The step, with Q.
    method : {"per_channel", "multinomial", "gillespie"}, optional
        One draw per channel (for tens of channels); each state's channels by a multinomial
        over P's row (for many channels); or event by event from the rates (when few
        transitions happen in a step). Default "per_channel".
    steps : int, optional
        Number of steps, 0 or more; default 1.

    Raises
    ------
    ValueError
        With the library's reason, naming the first refused cell: a negative entry of x, a
        matrix entry outside [0, 1] or a row that does not add up to 1, a negative or
        non-finite rate or dt, n outside 1 to 16; or shapes that do not fit together, or P
        and Q both given or neither. x and the streams are then as they were.
    TypeError
        If x is not an int32 array of two axes or streams is not a Streams.

    Notes
    -----
    A call costs the launch and a few microseconds: at 10^4 cells of 10 channels, one
    per-channel step takes about 0.1 to 0.3 ms on 13 processors (bench/python/step.py), within
    a few percent of the same launch made from C++. Calls from several threads release the
    GIL, but the stand-in runs the launches of one device one after another; a Streams is
    moved by one call at a time.
    """
    x = _cell_vectors(x)
    if not isinstance(streams, Streams):
        raise TypeError(f"streams must be an occtools.Streams, not {type(streams).__name__}")
    if method not in METHODS:
        raise ValueError(f"method must be one of {', '.join(METHODS)}, not {method!r}")
    steps = whole_number(steps, "steps")
    if not 0 <= steps <= INT32_MAX:
        raise ValueError(f"steps = {steps}: it must lie within 0 to {INT32_MAX}")
    if (P is None) == (Q is None):
        raise ValueError("give either the step matrix P or the rates Q (with dt), not both or neither")
    if P is not None:
        if dt is not None:
            raise ValueError("dt goes with the rates Q; P is already the matrix of a step")
        p, _ = _square_stack(P, "P")
        _core._step_by_matrix(x, streams._streams, method, p, steps)
        return
    if dt is None:
        raise ValueError("the rates Q need the step dt")
    q, _ = _square_stack(Q, "Q")
    _core._step_by_rates(x, streams._streams, method, q, float(dt), steps)


__all__ = ["potassium_rates", "step", "step_matrix"]

"""The aggregated chain of m identical channels over the rows of the occupancy table."""

import numpy as np

from . import _core
from ._arguments import count_argument


def _rates(q):
    rates = np.ascontiguousarray(q, dtype=np.float64)
    if rates.ndim != 2 or rates.shape[0] != rates.shape[1]:
        raise ValueError(f"Q must be a square matrix of rates, not of shape {rates.shape}")
    return rates


def aggregated_generator(m, Q):
    """The generator of m independent channels, as a sparse matrix over the table's rows.

    From the occupancy vector x, one channel moves from state i to state j at the rate
    x[i] Q[i, j]. The chain's states are the rows of :func:`occupancy_table` in its order
    (index r is row r, as :class:`Ranking` numbers them), so that p(t) = p(0) expm(G t) for a
    row vector p of R = occupancy_count(m, n) probabilities.

    Parameters
    ----------
    m : int
        Number of channels, 0 or more.
    Q : array_like, shape (n, n)
        The single channel's rates per unit of time: Q[i, j] from state i to state j, each
        finite and 0 or more; the diagonal is not read. n is 1 to 16.

    Returns
    -------
    scipy.sparse.csr_array
        Shape (R, R), float64; every diagonal entry stored, each row adding up to 0 within
        rounding.

    Raises
    ------
    ValueError
        With the chain's reason: m < 0, n outside 1 to 16, a negative, infinite or NaN rate,
        a total rate too large, or a table beyond the chain's limits (10^6 rows for every
        n <= 16, 10^7 for n <= 5).
    MemoryError
        If the matrix cannot be stored.
    ImportError
        Without SciPy, which this function alone needs.
    """
    import scipy.sparse

    m = count_argument(m, "m (channels)", 0)
    row_pointers, columns, values, rows = _core._aggregated_generator(m, _rates(Q))
    return scipy.sparse.csr_array((values, columns, row_pointers), shape=(rows, rows))


def transient(m, Q, p0, t):
    """The distribution of the aggregated chain at the times t, exactly.

    p(t) = p0 expm(G t) for the generator G of :func:`aggregated_generator`, by uniformisation
    with the Poisson weights computed so that none underflows; each distribution is within
    about 10^-14 (in the sum of absolute differences) of the exact one, plus rounding.

    Parameters
    ----------
    m : int
        Number of channels, 0 or more.
    Q : array_like, shape (n, n)
        The single channel's rates, as for :func:`aggregated_generator`.
    p0 : array_like, shape (R,)
        The distribution at time 0 over the table's rows: entries 0 or more adding up to 1.
        All channels in state 1 is ``p0[0] = 1``.
    t : float or array_like of float
        Times, 0 or more, in any order.

    Returns
    -------
    numpy.ndarray
        float64, shape (R,) for a scalar t, else (len(t), R): p(t[k]) in row k.

    Raises
    ------
    ValueError
        With the chain's reason: those of :func:`aggregated_generator`, a p0 of other than R
        entries or not a distribution, a negative or non-finite time, a horizon of more than
        10^8 uniformisation steps, more than 2^30 values to return, or more work than a few
        minutes of one core: the generator's stored entries times the uniformisation steps
        (about Lambda max(t), Lambda the largest exit rate of any row) above 3 x 10^10, so
        for example 10^7 rows of n = 2 take at most 1,000 steps.
    MemoryError
        If the work or the result cannot be stored.
    """
    m = count_argument(m, "m (channels)", 0)
    times = np.asarray(t, dtype=np.float64)
    distributions = _core._transient(
        m,
        _rates(Q),
        np.ascontiguousarray(p0, dtype=np.float64).reshape(-1),
        np.ascontiguousarray(times.reshape(-1)),
    )
    return distributions[0] if times.ndim == 0 else distributions.reshape(times.shape + (-1,))


__all__ = ["aggregated_generator", "transient"]

"""Occupancy vectors: their count, their table, occgen's table file and their ranking."""

import math
import os

import numpy as np

from . import _core
from ._arguments import count_argument

_LAYOUTS = {"rows": True, "columns": False}


def occupancy_count(m, n):
    """The number of occupancy vectors of `m` channels over `n` states.

    Parameters
    ----------
    m : int
        Number of channels, 0 or more.
    n : int
        Number of states per channel, 1 or more.

    Returns
    -------
    int
        C(m + n - 1, m), exactly, however large.

    Raises
    ------
    ValueError
        If m < 0 or n < 1, or either is 2^31 or more.
    """
    m = count_argument(m, "m (channels)", 0)
    n = count_argument(n, "n (states)", 1)
    return math.comb(m + n - 1, m)


def occupancy_table(m, n, layout="rows"):
    """Every occupancy vector of `m` channels over `n` states, in occgen's order.

    The vectors come in descending lexicographic order, as occgen writes them: the first
    state takes m, m - 1, ..., 0 channels, and for each of these the remaining channels are
    spread over the remaining states in the same order. The library's enumeration fills the
    array's own memory directly, without the GIL.

    Parameters
    ----------
    m : int
        Number of channels, 0 or more.
    n : int
        Number of states per channel, 1 or more.
    layout : {"rows", "columns"}, optional
        "rows" (the default): shape (vectors, n), one vector per row, as the lines of
        occgen's file. "columns": shape (n, vectors), one vector per column; its memory is
        the library's row-layout table (count_ball2bin) as simulation code holds it, column
        by column. Both arrays are C-contiguous int32.

    Returns
    -------
    numpy.ndarray
        The table, int32.

    Raises
    ------
    ValueError
        If m < 0 or n < 1, if the layout is neither "rows" nor "columns", or if the table
        would hold 2^31 or more vectors or entries, the most that the library's tables hold.
    MemoryError
        If the memory for the table cannot be had.
    """
    m = count_argument(m, "m (channels)", 0)
    n = count_argument(n, "n (states)", 1)
    if layout not in _LAYOUTS:
        raise ValueError(f"layout must be 'rows' or 'columns', not {layout!r}")
    vectors = occupancy_count(m, n)
    limit = _core._table_limit()
    if vectors * n > limit:
        raise ValueError(
            f"{m} channels over {n} states give {vectors} occupancy vectors, "
            f"{vectors * n} entries; a table holds at most {limit} entries"
        )
    return _core._occupancy_table(m, n, _LAYOUTS[layout])


def read_table(path):
    """occgen's table file as an array.

    The file holds one line per vector, each entry right-justified in five characters, then
    one blank and the line end, and after the last vector one empty line. The parser reads
    the file at about the speed of memory, without the GIL.

    Parameters
    ----------
    path : str or os.PathLike
        The file.

    Returns
    -------
    numpy.ndarray
        Shape (lines, fields per line), int32, one vector per row; (0, 0) for an empty file.

    Raises
    ------
    ValueError
        Naming the first bad line, if a field is ``*****`` (a count of 100000 or more, too
        wide for its field), a field is not a whole number right-justified in its five
        characters, a line differs in length from the first or lacks its closing blank, the
        file ends inside a line or before the empty line that ends it, or text follows that
        empty line. Naming the file, if it is shortened or written to while it is read (the
        file is read, never mapped, so that this cannot end the process). If the path holds
        a NUL byte, as :func:`open` does.
    OSError
        If the file cannot be opened or read (FileNotFoundError and the like), or is not a
        regular file.
    MemoryError
        If the table cannot be stored.
    """
    return _core._read_table(os.fsdecode(os.fspath(path)))


def _integer_array(values, name):
    array = np.asarray(values)
    if array.dtype.kind not in "iu":
        raise TypeError(f"{name} must be integers, not {array.dtype}")
    if array.dtype == np.uint64:
        # Counts beyond the 64-bit signed range are refused as too large, not wrapped.
        array = np.minimum(array, np.iinfo(np.int64).max)
    return array.astype(np.int64, copy=False)


class Ranking:
    """The ranking of the occupancy vectors of `m` channels over `n` states.

    The row of a vector is its 0-based index in :func:`occupancy_table` (layout "rows"), so
    that ``table[ranking.row_of(v)]`` is ``v``; the library itself counts rows from 1. Both
    calls take arrays and work on the last axis; each costs O(n) per vector (O(n log m) for
    `vector_of`), without the table and without the GIL.

    Parameters
    ----------
    m : int
        Number of channels, 0 or more.
    n : int
        Number of states per channel, 1 or more.

    Raises
    ------
    ValueError
        If m < 0 or n < 1, or the vectors are 2^63 or more.
    MemoryError
        If the ranking's (m + 1) x (n - 1) counts cannot be stored.
    """

    def __init__(self, m, n):
        m = count_argument(m, "m (channels)", 0)
        n = count_argument(n, "n (states)", 1)
        self._ranking = _core._Ranking(m, n)

    @property
    def channels(self):
        """int: The number of channels, m."""
        return self._ranking.channels

    @property
    def states(self):
        """int: The number of states, n."""
        return self._ranking.states

    @property
    def rows(self):
        """int: The number of vectors, C(m + n - 1, m)."""
        return self._ranking.rows

    def __repr__(self):
        return f"Ranking({self.channels}, {self.states})"

    def row_of(self, vectors):
        """The 0-based rows of occupancy vectors.

        Parameters
        ----------
        vectors : array_like of int, shape (..., n)
            One vector per entry of the leading axes.

        Returns
        -------
        numpy.ndarray or numpy.int64
            The rows, int64, of shape (...); a scalar for a single vector.

        Raises
        ------
        ValueError
            For the first bad vector, giving its index (counted over the leading axes in C
            order) and the reason: a last axis of other than n entries, a negative entry,
            entries that do not add up to m.
        TypeError
            If the entries are not integers.
        """
        array = _integer_array(vectors, "vectors")
        if array.ndim == 0:
            raise ValueError("a vector is an array of one entry per state, not a scalar")
        leading = array.shape[:-1]
        flat = np.ascontiguousarray(array.reshape(-1, array.shape[-1]))
        rows = self._ranking.row_of(flat).reshape(leading)
        return rows[()] if rows.ndim == 0 else rows

    def vector_of(self, rows):
        """The occupancy vectors of 0-based rows.

        Parameters
        ----------
        rows : array_like of int
            Rows from 0 to ``self.rows - 1``, of any shape.

        Returns
        -------
        numpy.ndarray
            The vectors, int32, of shape ``rows.shape + (n,)``.

        Raises
        ------
        ValueError
            For the first row outside 0 to ``self.rows - 1``, giving its index (counted in C
            order) and its value.
        TypeError
            If the rows are not integers.
        """
        array = _integer_array(rows, "rows")
        flat = np.ascontiguousarray(array.reshape(-1))
        return self._ranking.vector_of(flat).reshape(array.shape + (self.states,))


__all__ = ["Ranking", "occupancy_count", "occupancy_table", "read_table"]

"""libgpurng's Saru generators, on the host backend."""

import numpy as np

from . import _core
from ._arguments import whole_number

RECORD_DTYPE = np.dtype([("lcg_state", np.uint32), ("weyl_state", np.uint32)])


def _seed_word(seed):
    """The seed as the library's 32-bit word: any int from -2^31 to 2^32 - 1."""
    seed = whole_number(seed, "seed")
    if not -(2**31) <= seed < 2**32:
        raise ValueError(f"seed = {seed}: it must lie within -2^31 to 2^32 - 1 (32 bits)")
    return seed - 2**32 if seed >= 2**31 else seed


# The most generators that a Streams holds: generators 0 to 2^31 - 2.
_MOST_GENERATORS = 2**31 - 1


def _check_record_count(array):
    """Refuses records of no generator or of more than a Streams holds, from the shape alone,
    so that an array too long (a broadcast one takes no memory) is never copied."""
    if array.ndim == 0:
        return  # not records at all: refused for its form
    count = array.shape[0]
    if count == 0:
        raise ValueError("there are no records: a Streams holds 1 generator or more")
    if count > _MOST_GENERATORS:
        raise ValueError(
            f"{count} records: a Streams holds at most {_MOST_GENERATORS} generators"
        )


class Streams:
    """Saru generators first to first + count - 1 under a common seed, as libgpurng holds them.

    Generator g under seed s is always the same sequence, Saru(g, s), the one that
    ``init_saru_from`` seeds on a device: a Streams of generators 100 to 199 draws exactly
    what generators 100 to 199 of a larger run draw.

    Parameters
    ----------
    count : int
        Number of generators, 1 or more.
    seed : int
        Common seed, a 32-bit word (from -2^31 to 2^32 - 1; w and w - 2^32 are the same).
    first : int, optional
        Number of the first generator, 0 by default; first + count - 1 must not exceed
        2^31 - 2.

    Raises
    ------
    ValueError
        If the generators do not lie within 0 to 2^31 - 2, or the seed is beyond 32 bits.
    MemoryError
        If the records cannot be stored.
    RuntimeError
        If the host stand-in refuses the seeding (for example with no device in its table).
    """

    def __init__(self, count, seed, first=0):
        count = whole_number(count, "count")
        first = whole_number(first, "first")
        self._streams = _core._Streams(count, _seed_word(seed), first)

    @classmethod
    def from_records(cls, records):
        """Generators that continue from saved records.

        Parameters
        ----------
        records : numpy.ndarray
            As :attr:`records` returned them: a structured array of fields ``lcg_state`` and
            ``weyl_state`` (uint32), or a uint32 array of shape (count, 2) with those words
            in each row.

        Returns
        -------
        Streams
            Generators whose next draws are exactly those that the saved generators would
            have drawn next.

        Raises
        ------
        TypeError
            If the records are neither of those forms.
        ValueError
            If there are no records, or more than 2^31 - 1 (the most generators a Streams
            holds); checked before any copy of the records is made.
        """
        array = np.asarray(records)
        _check_record_count(array)
        if array.dtype.names is not None:
            if set(array.dtype.names) != set(RECORD_DTYPE.names) or array.ndim != 1:
                raise TypeError(f"records must be a 1-D array of dtype {RECORD_DTYPE}")
            words = np.stack(
                [array["lcg_state"], array["weyl_state"]], axis=-1, dtype=np.uint32
            )
        elif array.dtype == np.uint32 and array.ndim == 2 and array.shape[1] == 2:
            words = array
        else:
            raise TypeError(
                f"records must be a 1-D array of dtype {RECORD_DTYPE} or a uint32 array of "
                f"shape (count, 2), not {array.dtype} of shape {array.shape}"
            )
        streams = cls.__new__(cls)
        streams._streams = _core._Streams(np.ascontiguousarray(words))
        return streams

    @property
    def count(self):
        """int: The number of generators."""
        return self._streams.count

    def draw(self, draws):
        """The next `draws` doubles of every generator.

        The bits are those that ``gen_rand_saru_c2050`` stores on a device: draw k of
        generator i (counted from this Streams' first) at ``out[k, i]``, that is at
        ``out.ravel()[k * count + i]``. Each generator goes on from where it stopped.

        Parameters
        ----------
        draws : int
            Number of draws per generator, 0 or more.

        Returns
        -------
        numpy.ndarray
            Shape (draws, count), float64, values in [0, 1].

        Raises
        ------
        ValueError
            If draws < 0 or is 2^31 or more.
        MemoryError
            If the output cannot be stored.
        """
        draws = whole_number(draws, "draws")
        if not 0 <= draws < 2**31:
            raise ValueError(f"draws = {draws}: it must lie within 0 to {2**31 - 1}")
        return self._streams.draw(draws)

    @property
    def records(self):
        """numpy.ndarray: A copy of the generators' records, to save and restore.

        A structured array of shape (count,) with the fields ``lcg_state`` and
        ``weyl_state`` (uint32), the two words of each Saru record in the order of the
        library's 8-byte records.
        """
        return self._streams.records().view(RECORD_DTYPE).reshape(self.count)

    def __reduce__(self):
        return (Streams.from_records, (self.records,))

    def __repr__(self):
        return f"<occtools.Streams of {self.count} generators>"


__all__ = ["RECORD_DTYPE", "Streams"]

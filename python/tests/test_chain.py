import math

import numpy as np
import pytest

import occtools

scipy = pytest.importorskip("scipy")
import scipy.linalg  # noqa: E402
import scipy.sparse  # noqa: E402

# A three-state scheme with every kind of entry: two-way, one-way and no transition.
Q3 = np.array([[0.0, 2.0, 0.5], [1.0, 0.0, 0.0], [0.0, 3.0, 0.0]])


def generator_from_the_table(m, q):
    """The chain's generator built densely from the table and the ranking."""
    table = occtools.occupancy_table(m, len(q))
    ranking = occtools.Ranking(m, len(q))
    dense = np.zeros((len(table), len(table)))
    for r, x in enumerate(table):
        for i in range(len(q)):
            for j in range(len(q)):
                if i != j and x[i] > 0 and q[i, j] > 0:
                    y = x.copy()
                    y[i] -= 1
                    y[j] += 1
                    dense[r, ranking.row_of(y)] += x[i] * q[i, j]
        dense[r, r] = -dense[r].sum()
    return dense


@pytest.mark.parametrize("m, q", [(0, Q3), (1, Q3), (4, Q3), (3, np.array([[0.0]]))])
def test_generator_over_the_tables_rows(m, q):
    generator = occtools.aggregated_generator(m, q)
    assert isinstance(generator, scipy.sparse.csr_array)
    assert generator.shape == (occtools.occupancy_count(m, len(q)),) * 2
    np.testing.assert_allclose(generator.toarray(), generator_from_the_table(m, q), atol=1e-15)


def test_transient_is_the_multinomial_law_of_independent_channels():
    m = 6
    table = occtools.occupancy_table(m, 3)
    p0 = np.zeros(len(table))
    p0[0] = 1.0  # every channel in state 1
    times = np.array([0.0, 0.3, 2.0, 0.3])
    distributions = occtools.transient(m, Q3, p0, times)
    assert distributions.shape == (len(times), len(table))
    q = Q3 - np.diag(Q3.sum(axis=1))
    for t, p in zip(times, distributions):
        single = scipy.linalg.expm(q * t)[0]
        law = [math.factorial(m) / np.prod([math.factorial(k) for k in x]) * np.prod(single**x)
               for x in table]
        np.testing.assert_allclose(p, law, atol=1e-14)
    assert occtools.transient(m, Q3, p0, 0.3).shape == (len(table),)
    np.testing.assert_allclose(occtools.transient(m, Q3, p0, 0.3), distributions[1], atol=1e-15)


@pytest.mark.parametrize(
    "call, reason",
    [
        (lambda: occtools.aggregated_generator(2, -Q3), "rate is negative"),
        (lambda: occtools.aggregated_generator(2, np.ones((17, 17))), "within 1 to 16"),
        (lambda: occtools.aggregated_generator(2, np.ones((2, 3))), "square"),
        (lambda: occtools.aggregated_generator(-1, Q3), "channels"),
        (lambda: occtools.aggregated_generator(2000, np.ones((16, 16))), "more rows"),
        (lambda: occtools.transient(2, Q3, np.ones(5) / 5, 1.0), "one value per row"),
        (lambda: occtools.transient(2, Q3, np.ones(6), 1.0), "add up to 1"),
        (lambda: occtools.transient(2, Q3, np.ones(6) / 6, [1.0, -1.0]), "time is negative"),
        (lambda: occtools.transient(2, Q3, np.ones(6) / 6, 1e9), r"10\^8"),
        # 1,001 rows at 10^8 steps: hours of work, though within the horizon.
        (lambda: occtools.transient(1000, [[0, 1], [1, 0]], np.ones(1001) / 1001, 1e5),
         r"exceed 3 x 10\^10"),
    ],
)
def test_refusals_raise_with_the_chains_reason(call, reason):
    with pytest.raises(ValueError, match=reason):
        call()

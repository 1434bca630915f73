import numpy as np
import pytest

import occtools


@pytest.mark.parametrize("m, n", [(0, 3), (5, 1), (7, 2), (6, 5), (10, 8), (3, 12)])
def test_ranking_round_trips_over_the_table(m, n):
    table = occtools.occupancy_table(m, n)
    ranking = occtools.Ranking(m, n)
    assert ranking.rows == len(table)
    rows = np.arange(len(table))
    np.testing.assert_array_equal(ranking.row_of(table), rows)
    np.testing.assert_array_equal(ranking.vector_of(rows), table)


def test_calls_work_on_the_last_axis_of_any_shape():
    ranking = occtools.Ranking(4, 3)
    table = occtools.occupancy_table(4, 3)
    rows = np.array([[14, 0, 3], [7, 7, 1]])
    vectors = ranking.vector_of(rows)
    assert vectors.shape == (2, 3, 3) and vectors.dtype == np.int32
    np.testing.assert_array_equal(vectors, table[rows])
    np.testing.assert_array_equal(ranking.row_of(vectors), rows)
    assert ranking.row_of([0, 0, 4]) == 14
    np.testing.assert_array_equal(ranking.vector_of(3), [2, 2, 0])


def test_large_ranking_without_its_table():
    ranking = occtools.Ranking(200, 10)
    assert ranking.rows == occtools.occupancy_count(200, 10)
    last = np.zeros(10, dtype=np.int64)
    last[-1] = 200
    assert ranking.row_of(last) == ranking.rows - 1
    np.testing.assert_array_equal(ranking.vector_of(ranking.rows - 1), last)


@pytest.mark.parametrize(
    "vectors, message",
    [
        ([[2, 0, 0], [1, -1, 2]], "vector 1 has no row: an entry is negative"),
        ([[2, 0, 0], [0, 2, 0], [1, 0, 0]], "vector 2 has no row: .* do not add up"),
        ([[2, 0, 0], [0, 2**32 + 2, 0]], "vector 1 has no row: .* do not add up"),
        ([[2, 0]], "vector 0 has no row: .* one entry per state"),
    ],
)
def test_bad_vector_names_its_index(vectors, message):
    with pytest.raises(ValueError, match=message):
        occtools.Ranking(2, 3).row_of(vectors)


@pytest.mark.parametrize("rows, index", [([0, 5, 6], 2), ([-1], 0), ([3, 2**62], 1)])
def test_bad_row_names_its_index(rows, index):
    with pytest.raises(ValueError, match=rf"row {index} \(-?\d+\) has no vector: .* 0 to 5"):
        occtools.Ranking(2, 3).vector_of(rows)


def test_refusals_of_the_ranking_itself():
    with pytest.raises(ValueError, match="channels"):
        occtools.Ranking(-1, 3)
    with pytest.raises(ValueError, match="no ranking"):
        occtools.Ranking(2**31 - 2, 2**31 - 2)
    with pytest.raises(TypeError, match="integers"):
        occtools.Ranking(2, 3).row_of([[1.0, 1.0, 0.0]])

import pathlib
import re
import threading

import numpy as np
import pytest
import scipy.linalg

import occtools

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
TWO_STATE = np.array([[-0.5, 0.5], [1.0, -1.0]])
POTASSIUM_40 = occtools.potassium_rates(40.0)


def cells_in_state_1(cells, channels, states):
    x = np.zeros((cells, states), dtype=np.int32)
    x[:, 0] = channels
    return x


# ---- the reference kernel's golden rows (tests/examples/golden_rows_test.cpp) ----

# The program's built-in schemes: families of gates, stepped by their closed-form step matrix
# (per_channel, multinomial) or by their rates (gillespie).
TWO_STATE_GATES = occtools.GateFamily(1, 0.5, 1.0)
POTASSIUM_40_GATES = occtools.potassium_gates(40.0)
GOLDEN_CELLS, GOLDEN_SEED, GOLDEN_DT, GOLDEN_STEPS, GOLDEN_RECORDS = 7 * 5 * 11, 20261221, 0.1, 4, 6
GOLDEN_CASES = {
    "two_state_10": (TWO_STATE_GATES, 10, "per_channel"),
    "potassium_1": (POTASSIUM_40_GATES, 1, "per_channel"),
    "potassium_10": (POTASSIUM_40_GATES, 10, "per_channel"),
    "potassium_100": (POTASSIUM_40_GATES, 100, "per_channel"),
    "multinomial_two_state_10": (TWO_STATE_GATES, 10, "multinomial"),
    "multinomial_potassium_100": (POTASSIUM_40_GATES, 100, "multinomial"),
    "gillespie_two_state_10": (TWO_STATE_GATES, 10, "gillespie"),
    "gillespie_potassium_100": (POTASSIUM_40_GATES, 100, "gillespie"),
}


@pytest.fixture(scope="module")
def golden_rows():
    """(case, record) -> the grid's 1-based rows after that record, cell 1 first."""
    rows = {}
    for line in (REPOSITORY / "tests/examples/golden/cell_rows.txt").read_text().splitlines():
        name, record, *values = line.split()
        rows[name, int(record)] = np.array(values, dtype=np.int64)
    return rows


def matrix_arguments(gates, form, cells):
    """The step's matrix as `form` gives it: the gates' closed-form P (shared, or made per cell
    from rates given per cell), or their rates Q, shared or one per cell."""
    if form == "P":
        return {"P": occtools.step_matrix(gates, GOLDEN_DT)}
    if form == "P per cell":
        per_cell = occtools.GateFamily(gates.gates, np.full(cells, gates.opening), gates.closing)
        return {"P": occtools.step_matrix(per_cell, GOLDEN_DT)}
    q = gates.rates()
    return {"Q": np.broadcast_to(q, (cells,) + q.shape) if form == "Q per cell" else q,
            "dt": GOLDEN_DT}


def golden_run(gates, channels, method, arguments):
    """The golden grid's vectors and streams after each record, stepped with `arguments`."""
    x = cells_in_state_1(GOLDEN_CELLS, channels, gates.states)
    streams = occtools.Streams(GOLDEN_CELLS, GOLDEN_SEED)
    for _ in range(GOLDEN_RECORDS):
        occtools.step(x, streams, method=method, steps=GOLDEN_STEPS, **arguments)
        yield x, streams


@pytest.mark.parametrize(
    "name, form",
    [(name, form) for name, (_, _, method) in GOLDEN_CASES.items()
     for form in (("Q", "Q per cell") if method == "gillespie" else ("P", "P per cell"))],
)
def test_rows_are_the_reference_kernels_for_every_method(golden_rows, name, form):
    gates, channels, method = GOLDEN_CASES[name]
    ranking = occtools.Ranking(channels, gates.states)
    arguments = matrix_arguments(gates, form, GOLDEN_CELLS)
    for record, (x, _) in enumerate(golden_run(gates, channels, method, arguments), start=1):
        np.testing.assert_array_equal(ranking.row_of(x) + 1, golden_rows[name, record],
                                      err_msg=f"record {record}")


@pytest.mark.parametrize("method", ["per_channel", "multinomial"])
@pytest.mark.parametrize("form", ["Q", "Q per cell"])
def test_rates_step_by_their_uniformised_matrix(method, form):
    """Rates are general: the stepper makes P from them, once or in each cell's thread, as
    step_matrix(Q, dt) does (by uniformisation, whatever structure their numbers have), and
    steps the cells and their streams as that P does."""
    arguments = matrix_arguments(POTASSIUM_40_GATES, form, GOLDEN_CELLS)
    by_matrix = {"P": occtools.step_matrix(POTASSIUM_40_GATES.rates(), GOLDEN_DT)}
    for record, ((x, streams), (x_p, streams_p)) in enumerate(
            zip(golden_run(POTASSIUM_40_GATES, 100, method, arguments),
                golden_run(POTASSIUM_40_GATES, 100, method, by_matrix)), start=1):
        np.testing.assert_array_equal(x, x_p, err_msg=f"record {record}")
        np.testing.assert_array_equal(streams.records, streams_p.records,
                                      err_msg=f"record {record}")


# ---- the same-bits cells (tests/gating/bits_cells.h, golden_bits.h): rates per cell and step ----

BITS_CELLS, BITS_STEPS, BITS_DT, BITS_SEED = 12, 20, 0.1, 2026
BITS_CHANNELS = [0, 1, 3, 10, 13, 100, 999, 2000, 12345, 100000, 7, 50000]
BITS_METHODS = ["per_channel", "multinomial", "gillespie", "binomial", "step_matrix"]


@pytest.fixture(scope="module")
def golden_bits():
    """method -> the cells' (status, occupancy, lcg_state, weyl_state, matrix_hash)."""
    text = " ".join((REPOSITORY / "tests/gating/golden_bits.h").read_text().split())
    entries = re.findall(
        r"\{(-?\d+), \{([^}]*)\}, 0x([0-9A-F]+)u, 0x([0-9A-F]+)u, 0x([0-9A-F]+)u\}", text
    )
    assert len(entries) == len(BITS_METHODS) * BITS_CELLS
    parsed = [
        (int(status), [int(v) for v in occupancy.split(",")], int(lcg, 16), int(weyl, 16),
         int(h, 16))
        for status, occupancy, lcg, weyl, h in entries
    ]
    return {m: parsed[k * BITS_CELLS:(k + 1) * BITS_CELLS] for k, m in enumerate(BITS_METHODS)}


def bits_rates(step):
    """Each cell's potassium rates in `step`: cell c at -30 + 9 c + 4 (step mod 5) mV."""
    return np.stack([occtools.potassium_rates(-30.0 + 9.0 * c + 4.0 * (step % 5))
                     for c in range(BITS_CELLS)])


def fnv1a(matrix):
    h = 0xCBF29CE484222325
    for word in np.ascontiguousarray(matrix, dtype=np.float64).view(np.uint64).ravel().tolist():
        h = ((h ^ word) * 0x100000001B3) % 2**64
    return h


@pytest.mark.parametrize("method", ["per_channel", "multinomial", "gillespie"])
def test_cells_with_rates_of_their_own_each_step_are_the_same_bits_cells(golden_bits, method):
    x = np.zeros((BITS_CELLS, 5), dtype=np.int32)
    x[:, 0] = BITS_CHANNELS
    streams = occtools.Streams(BITS_CELLS, BITS_SEED)
    for s in range(BITS_STEPS):
        occtools.step(x, streams, Q=bits_rates(s), dt=BITS_DT, method=method)
    records = streams.records
    for c, (_, occupancy, lcg, weyl, _) in enumerate(golden_bits[method]):
        assert x[c].tolist() == occupancy, f"cell {c}"
        assert (int(records["lcg_state"][c]), int(records["weyl_state"][c])) == (lcg, weyl)


def test_step_matrix_is_the_libraries_bits_and_scipys_expm(golden_bits):
    q = bits_rates(BITS_STEPS - 1)
    p = occtools.step_matrix(q, BITS_DT)
    for c, (*_, matrix_hash) in enumerate(golden_bits["step_matrix"]):
        assert fnv1a(p[c]) == matrix_hash, f"cell {c}"
        np.testing.assert_array_equal(occtools.step_matrix(q[c], BITS_DT), p[c])
    rng = np.random.default_rng(7)
    schemes = [TWO_STATE, POTASSIUM_40, *q, rng.uniform(0.0, 3.0, (6, 6)),
               rng.uniform(0.0, 0.2, (16, 16))]
    for scheme in schemes:
        rates = scheme - np.diag(np.diag(scheme))
        generator = rates - np.diag(rates.sum(axis=1))
        for dt in (0.01, 0.1, 0.3):
            np.testing.assert_allclose(occtools.step_matrix(scheme, dt),
                                       scipy.linalg.expm(generator * dt), rtol=0, atol=1e-13)


# ---- refusals: ValueError with the library's reason, and nothing changed ----

CELLS = 100
LAST = CELLS - 1


def potassium_stack():
    return np.broadcast_to(POTASSIUM_40, (CELLS, 5, 5)).copy()


def with_last(stack, change):
    change(stack[LAST])
    return stack


REFUSALS = {
    "negative entry": (lambda x: x.__setitem__((LAST, 1), -1), {"P": occtools.step_matrix(POTASSIUM_40, 0.1)},
                       "per_channel", f"cell {LAST}: the occupancy vector has a negative entry"),
    "bad matrix of a cell": (None, {"P": with_last(occtools.step_matrix(potassium_stack(), 0.1),
                                                   lambda p: p.__setitem__((0, 0), 1.5))},
                             "multinomial", f"cell {LAST}: the step matrix has an entry outside"),
    "shared matrix off 1": (None, {"P": occtools.step_matrix(POTASSIUM_40, 0.1) * 0.9},
                            "per_channel", "the step matrix has an entry outside"),
    "negative rate of a cell": (None, {"Q": with_last(potassium_stack(),
                                                      lambda q: q.__setitem__((1, 2), -1.0)),
                                       "dt": 0.1},
                                "gillespie", f"cell {LAST}: a transition rate is negative"),
    "NaN rate of a cell": (None, {"Q": with_last(potassium_stack(),
                                                 lambda q: q.__setitem__((3, 2), np.nan)),
                                  "dt": 0.1},
                           "per_channel", f"cell {LAST}: a transition rate is negative or not finite"),
    "step too long for a cell": (None, {"Q": with_last(potassium_stack(),
                                                       lambda q: q.__setitem__((0, 1), 1e300)),
                                        "dt": 0.1},
                                 "multinomial", f"cell {LAST}: the step length"),
    "negative dt": (None, {"Q": POTASSIUM_40, "dt": -0.1}, "gillespie", "the step length is negative"),
    "infinite dt": (None, {"Q": POTASSIUM_40, "dt": np.inf}, "multinomial", "the step length"),
}


@pytest.mark.parametrize("case", REFUSALS)
def test_a_refusal_raises_the_libraries_reason_and_changes_nothing(case):
    change_x, arguments, method, message = REFUSALS[case]
    x = cells_in_state_1(CELLS, 100, 5)
    streams = occtools.Streams(CELLS, 5)
    occtools.step(x, streams, occtools.step_matrix(POTASSIUM_40, 0.1), steps=2)  # cells differ
    if change_x:
        change_x(x)
    x_before, records_before = x.copy(), streams.records
    with pytest.raises(ValueError, match=re.escape(message)):
        occtools.step(x, streams, method=method, steps=3, **arguments)
    np.testing.assert_array_equal(x, x_before)
    np.testing.assert_array_equal(streams.records, records_before)


@pytest.mark.parametrize(
    "x, arguments, error, message",
    [
        (np.zeros((4, 2), np.int64), {"P": np.eye(2)}, TypeError, "int32"),
        (np.zeros((4, 2), np.int32)[:, ::-1], {"P": np.eye(2)}, ValueError, "C-contiguous"),
        (np.zeros((4, 2), np.int32), {"P": np.eye(3)}, ValueError, "P must be of shape (2, 2)"),
        (np.zeros((4, 2), np.int32), {"P": np.eye(2)[None].repeat(3, 0)}, ValueError, "(4, 2, 2)"),
        (np.zeros((4, 2), np.int32), {"P": np.eye(2), "Q": TWO_STATE}, ValueError, "not both"),
        (np.zeros((4, 2), np.int32), {"Q": TWO_STATE}, ValueError, "need the step dt"),
        (np.zeros((4, 17), np.int32), {"P": np.eye(17)}, ValueError, "the state count is not 1 to 16"),
        (np.zeros((4, 2), np.int32), {"P": np.eye(2), "method": "gillespie"}, ValueError, "give Q"),
        (np.zeros((4, 2), np.int32), {"P": np.eye(2), "method": "exact"}, ValueError, "method"),
        (np.zeros((5, 2), np.int32), {"P": np.eye(2)}, ValueError, "one generator per cell"),
    ],
)
def test_arguments_that_do_not_fit_are_refused(x, arguments, error, message):
    streams = occtools.Streams(4, 1)
    records = streams.records
    with pytest.raises(error, match=re.escape(message)):
        occtools.step(x, streams, **arguments)
    np.testing.assert_array_equal(streams.records, records)


# ---- threads ----


def test_two_threads_stepping_two_populations_give_what_each_gives_alone():
    populations = [
        (4000, 10, TWO_STATE, "per_channel", 11),
        (3000, 200, POTASSIUM_40, "multinomial", 12),
    ]

    def run(cells, channels, q, method, seed, results, i):
        x = cells_in_state_1(cells, channels, len(q))
        streams = occtools.Streams(cells, seed)
        for _ in range(40):
            occtools.step(x, streams, Q=q, dt=0.1, method=method, steps=2)
        results[i] = (x, streams.records)

    alone = [None, None]
    for i, population in enumerate(populations):
        run(*population, alone, i)
    together = [None, None]
    threads = [threading.Thread(target=run, args=(*p, together, i)) for i, p in enumerate(populations)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for (x_alone, records_alone), (x, records) in zip(alone, together):
        np.testing.assert_array_equal(x, x_alone)
        np.testing.assert_array_equal(records, records_alone)

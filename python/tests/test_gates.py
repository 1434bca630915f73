import pathlib
import re

import numpy as np
import pytest
import scipy.linalg

import occtools
from occtools import GateFamily, GateProduct

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]


def generator(q):
    """Q with each diagonal entry minus its row's other rates, for expm."""
    rates = q - np.diag(np.diag(q))
    return rates - np.diag(rates.sum(axis=1))


# ---- the bits of C++: the golden hash of tests/gating/gate_family_bits_test.cpp ----

# The case table of tests/gating/gate_family_cases.h: case c has opening RATES[c % 5], closing
# RATES[c // 5 % 5], step STEPS[c // 25]; per case, the two-state, potassium and sodium
# matrices, 4 + 25 + 64 doubles, the sodium's h opening at RATES[(c + 2) % 5].
RATES = np.array([0.0, 1e-6, 0.3, 7.5, 1e4])
STEPS = [1e-9, 0.01, 1.0, 1e3]


@pytest.fixture(scope="module")
def golden_hash():
    text = (REPOSITORY / "tests/gating/gate_family_bits_test.cpp").read_text()
    return int(re.search(r"hash_of\(own_values\(\)\), 0x([0-9A-F]+)u", text).group(1), 16)


def fnv1a_bytes(values):
    h = 0xCBF29CE484222325
    for byte in np.ascontiguousarray(values, dtype="<f8").view(np.uint8).ravel().tolist():
        h = ((h ^ byte) * 0x100000001B3) % 2**64
    return h


def test_step_matrices_of_stacks_are_the_bits_of_cpps_step_matrix_of(golden_hash):
    opening = np.tile(RATES, 5)
    closing = np.repeat(RATES, 5)
    h_opening = RATES[(np.arange(25) + 2) % 5]
    cases = []
    for dt in STEPS:
        two_state = occtools.step_matrix(GateFamily(1, opening, closing), dt)
        potassium = occtools.step_matrix(GateFamily(4, opening, closing), dt)
        sodium = occtools.step_matrix(
            GateProduct(GateFamily(3, opening, closing), GateFamily(1, h_opening, closing)), dt)
        cases.append(np.concatenate([m.reshape(25, -1) for m in (two_state, potassium, sodium)],
                                    axis=1))
    assert fnv1a_bytes(np.concatenate(cases)) == golden_hash


def test_potassium_gates_rates_are_the_bits_of_the_librarys_potassium_scheme():
    for v in (-30.0, 0.0, 10.0, 12.5, 40.0, 100.0):
        family = occtools.potassium_gates(v)
        assert family.gates == 4
        assert family.rates().tobytes() == occtools.potassium_rates(v).tobytes(), f"v = {v}"


def test_product_rates_are_the_kronecker_sum_of_the_families():
    first, second = GateFamily(3, 0.4, 2.5), GateFamily(2, 7.0, 0.03)
    q = GateProduct(first, second).rates()
    a, b = first.rates(), second.rates()
    expected = np.kron(np.eye(second.states), a) + np.kron(b, np.eye(first.states))
    off = ~np.eye(12, dtype=bool)
    assert q[off].tobytes() == expected[off].tobytes()
    np.testing.assert_allclose(q.sum(axis=1), 0.0, atol=1e-14)


# ---- the exponential ----

SCHEMES = {
    "one gate": GateFamily(1, 0.5, 1.0),
    "four gates": GateFamily(4, 0.3, 2.0),
    "fifteen gates": GateFamily(15, 0.05, 0.2),
    "a gate that cannot close": GateFamily(3, 1.0, 0.0),
    "m3h": GateProduct(GateFamily(3, 1.2, 0.4), GateFamily(1, 0.02, 0.8)),
    "two and five": GateProduct(GateFamily(2, 0.7, 0.1), GateFamily(4, 0.3, 3.0)),
    "one and one": GateProduct(GateFamily(1, 0.9, 0.0), GateFamily(1, 0.0, 0.4)),
}


@pytest.mark.parametrize("name", SCHEMES)
def test_step_matrix_is_scipys_expm_and_uniformisations_of_the_same_rates(name):
    scheme = SCHEMES[name]
    q = scheme.rates()
    assert q.shape == (scheme.states, scheme.states)
    for dt in (0.0, 0.01, 0.1, 1.0, 20.0):
        p = occtools.step_matrix(scheme, dt)
        np.testing.assert_allclose(p, scipy.linalg.expm(generator(q) * dt), rtol=0, atol=1e-13,
                                   err_msg=f"dt = {dt}")
        np.testing.assert_allclose(p, occtools.step_matrix(q, dt), rtol=0, atol=1e-13)
    np.testing.assert_array_equal(occtools.step_matrix(scheme, 0.0), np.eye(scheme.states))


# ---- rates per cell ----

CELLS = 7
PER_CELL = np.linspace(0.0, 40.0, CELLS) ** 2 / 100.0


@pytest.mark.parametrize(
    "scheme, shape",
    [
        (GateFamily(1, PER_CELL, 1.0), (CELLS, 2, 2)),
        (GateFamily(4, 0.5, PER_CELL), (CELLS, 5, 5)),
        (GateFamily(2, PER_CELL, PER_CELL[::-1]), (CELLS, 3, 3)),
        (GateFamily(2, [0.5], PER_CELL), (CELLS, 3, 3)),
        (GateFamily(3, np.zeros(0), 1.0), (0, 4, 4)),
        (GateProduct(GateFamily(3, PER_CELL, 0.3), GateFamily(1, 0.1, 0.5)), (CELLS, 8, 8)),
        (GateProduct(GateFamily(1, 0.4, 0.3), GateFamily(2, 0.1, PER_CELL)), (CELLS, 6, 6)),
    ],
)
def test_rates_per_cell_give_stacks_equal_to_each_cells_own_call(scheme, shape):
    p = occtools.step_matrix(scheme, 0.1)
    q = scheme.rates()
    assert p.shape == shape and q.shape == shape
    for cell in range(shape[0]):
        alone = scalar_cell(scheme, cell)
        assert p[cell].tobytes() == occtools.step_matrix(alone, 0.1).tobytes(), f"cell {cell}"
        assert q[cell].tobytes() == alone.rates().tobytes(), f"cell {cell}"


def scalar_cell(scheme, cell):
    """The scheme of one cell of a scheme with rates per cell."""
    if isinstance(scheme, GateProduct):
        return GateProduct(scalar_cell(scheme.first, cell), scalar_cell(scheme.second, cell))

    def rate(value):
        return float(np.broadcast_to(value, (CELLS,))[cell]) if np.ndim(value) else value

    return GateFamily(scheme.gates, rate(scheme.opening), rate(scheme.closing))


def test_a_family_keeps_its_own_read_only_rates():
    opening = PER_CELL.copy()
    family = GateFamily(2, opening, 1)
    opening[0] = -1.0
    assert family.opening[0] == PER_CELL[0] and isinstance(family.closing, float)
    with pytest.raises(ValueError):
        family.opening[1] = 5.0
    with pytest.raises(AttributeError):
        family.gates = 3


def test_closed_form_stacks_step_the_cells():
    """Per-cell matrices at extreme rates pass the steppers' checks."""
    family = GateFamily(4, np.geomspace(1e-6, 1e4, 50), 0.3)
    x = np.zeros((50, 5), dtype=np.int32)
    x[:, 0] = 1000
    streams = occtools.Streams(50, 3)
    occtools.step(x, streams, P=occtools.step_matrix(family, 1e3), method="multinomial")
    assert (x.sum(axis=1) == 1000).all()
    assert x[-1, 4] > 900  # opening at 1e4 per ms: nearly all open


# ---- refusals ----

REFUSALS = [
    (GateFamily(0, 1.0, 1.0), 0.1, "GateFamily of no gates: the state count is not 1 to 16"),
    (GateFamily(-3, 1.0, 1.0), 0.1, "GateFamily of no gates: the state count is not 1 to 16"),
    (GateFamily(16, 1.0, 1.0), 0.1, "GateFamily of 16 or more gates: the state count"),
    (GateFamily(2**70, 1.0, 1.0), 0.1, "GateFamily of 16 or more gates: the state count"),
    (GateProduct(GateFamily(4, 1.0, 1.0), GateFamily(3, 1.0, 1.0)), 0.1,
     "GateProduct of 4 and 3 gates: the state count is not 1 to 16"),
    (GateFamily(2, -1.0, 1.0), 0.1, "a transition rate is negative or not finite"),
    (GateFamily(2, 1.0, np.inf), 0.1, "a transition rate is negative or not finite"),
    (GateFamily(2, [1.0, 2.0, np.nan], 1.0), 0.1, "cell 2: a transition rate is negative"),
    (GateProduct(GateFamily(1, 1.0, 1.0), GateFamily(1, [0.0, -0.5], 1.0)), 0.1,
     "cell 1: a transition rate is negative"),
    (GateFamily(2, 1.0, 1.0), -0.1, "the step length is negative or not finite"),
    (GateFamily(2, 1.0, 1.0), np.nan, "the step length is negative or not finite"),
    (GateFamily(2, 1.0, 1.0), np.inf, "the step length is negative or not finite"),
]


@pytest.mark.parametrize("scheme, dt, message", REFUSALS)
def test_a_refused_scheme_raises_the_librarys_reason(scheme, dt, message):
    with pytest.raises(ValueError, match="^" + re.escape(message)):
        occtools.step_matrix(scheme, dt)
    if "step length" not in message:
        with pytest.raises(ValueError, match="^" + re.escape(message)):
            scheme.rates()


@pytest.mark.parametrize(
    "make, error, message",
    [
        (lambda: GateFamily(2.5, 1.0, 1.0), TypeError, "gates must be an integer"),
        (lambda: GateFamily(2, np.ones((2, 2)), 1.0), ValueError, "opening must be a number or"),
        (lambda: GateFamily(2, [1.0, 2.0], [1.0, 2.0, 3.0]), ValueError,
         "opening of shape (2,) and closing of shape (3,) do not broadcast"),
        (lambda: GateProduct(GateFamily(1, [1.0, 2.0], 1.0), GateFamily(1, 1.0, [1.0] * 3)),
         ValueError, "first's rates of shape (2,) and second's rates of shape (3,)"),
        (lambda: GateProduct(GateFamily(1, 1.0, 1.0), np.eye(2)), TypeError,
         "second must be an occtools.GateFamily"),
    ],
)
def test_arguments_that_make_no_scheme_are_refused(make, error, message):
    with pytest.raises(error, match=re.escape(message)):
        make()

// The closed-form step matrices of gate families and their products against exp(Q dt) in
// quadruple precision, entry by entry in ulp, over a table of rates and steps; their rows,
// their exact zeros and ones; their refusals; the general schemes they stand for.
#include "gating/gate_family.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "gating/rates.h"
#include "tests/gating/quad_reference.h"

namespace {

using occtools::gating::GateFamily;
using occtools::gating::GateProduct;
using occtools::gating::Status;
using quad_reference::Quad;

// A matrix type of the shape step_matrix_of fills.
template <std::int32_t N>
struct Matrix {
  double p[N][N];
};

template <std::int32_t N>
struct QuadMatrix {
  Quad p[N][N] = {};
};

template <std::int32_t N>
QuadMatrix<N> product(const QuadMatrix<N>& a, const QuadMatrix<N>& b) {
  QuadMatrix<N> c;
  for (std::int32_t i = 0; i < N; ++i)
    for (std::int32_t k = 0; k < N; ++k)
      for (std::int32_t j = 0; j < N; ++j) c.p[i][j] += a.p[i][k] * b.p[k][j];
  return c;
}

// exp(Q dt) in quadruple precision, by uniformisation (a series of nonnegative terms, so that
// the smallest entries keep their relative accuracy) over dt / 2^s with lambda dt / 2^s <= 1/2
// to 50 terms, then squared s times.
template <std::int32_t N>
QuadMatrix<N> exact_step(const QuadMatrix<N>& q, double dt) {
  Quad lambda = 0;
  Quad exits[N] = {};
  for (std::int32_t i = 0; i < N; ++i) {
    for (std::int32_t j = 0; j < N; ++j)
      if (j != i) exits[i] += q.p[i][j];
    lambda = std::max(lambda, exits[i]);
  }
  QuadMatrix<N> sum;
  for (std::int32_t i = 0; i < N; ++i) sum.p[i][i] = 1;
  if (lambda * dt == 0) return sum;
  std::int32_t squarings = 0;
  Quad h = dt;
  while (lambda * h > 0.5) {
    h /= 2;
    ++squarings;
  }
  QuadMatrix<N> u;
  for (std::int32_t i = 0; i < N; ++i)
    for (std::int32_t j = 0; j < N; ++j)
      u.p[i][j] = i == j ? 1 - exits[i] / lambda : q.p[i][j] / lambda;
  QuadMatrix<N> term = sum;
  for (std::int32_t k = 1; k <= 50; ++k) {
    term = product(term, u);
    for (auto& row : term.p)
      for (Quad& entry : row) entry *= lambda * h / k;
    for (std::int32_t i = 0; i < N; ++i)
      for (std::int32_t j = 0; j < N; ++j) sum.p[i][j] += term.p[i][j];
  }
  const Quad weight = quad_reference::exp(-lambda * h);
  for (auto& row : sum.p)
    for (Quad& entry : row) entry *= weight;
  for (std::int32_t s = 0; s < squarings; ++s) sum = product(sum, sum);
  return sum;
}

// The generator of k gates in quadruple precision, written out here apart from the header.
QuadMatrix<16> family_generator(const GateFamily& family) {
  QuadMatrix<16> q;
  for (std::int32_t open = 0; open < family.gates; ++open) {
    q.p[open][open + 1] = static_cast<Quad>(family.gates - open) * family.opening;
    q.p[open + 1][open] = static_cast<Quad>(open + 1) * family.closing;
  }
  return q;
}

template <std::int32_t N>
QuadMatrix<N> generator(const GateFamily& family) {
  const QuadMatrix<16> q = family_generator(family);
  QuadMatrix<N> out;
  for (std::int32_t i = 0; i < N; ++i)
    for (std::int32_t j = 0; j < N; ++j) out.p[i][j] = q.p[i][j];
  return out;
}

// The generator of a product: a transition of one family's gates, the other's as they are.
template <std::int32_t N>
QuadMatrix<N> generator(const GateProduct& product) {
  const QuadMatrix<16> first = family_generator(product.first);
  const QuadMatrix<16> second = family_generator(product.second);
  const std::int32_t a_states = product.first.gates + 1;
  QuadMatrix<N> out;
  for (std::int32_t s = 0; s < N; ++s)
    for (std::int32_t t = 0; t < N; ++t) {
      const std::int32_t a = s % a_states, b = s / a_states;
      const std::int32_t a_to = t % a_states, b_to = t / a_states;
      if (b == b_to && a != a_to) out.p[s][t] = first.p[a][a_to];
      if (a == a_to && b != b_to) out.p[s][t] = second.p[b][b_to];
    }
  return out;
}

constexpr double rate_table[] = {0.0, 1e-6, 1e-3, 0.3, 1.0, 7.5, 100.0, 1e4};
constexpr double step_table[] = {1e-9, 1e-6, 1e-3, 0.1, 1.0, 10.0, 1e3};
constexpr std::int32_t rate_count = sizeof rate_table / sizeof rate_table[0];

// What the comparisons found: the largest distance of an entry in ulp, and of a row sum from 1.
struct Worst {
  double ulp = 0.0;
  double row_sum = 0.0;
};

// Every entry within `ulps` of exp(Q dt) and in [0, 1]; every row summing to 1 within 2^-52;
// an exact zero where exp(Q dt) has one.
template <std::int32_t N, typename Scheme>
void expect_near_exact(const Scheme& scheme, double dt, Worst& worst, double ulps = 1.0) {
  Matrix<N> got;
  ASSERT_EQ(occtools::gating::step_matrix_of(scheme, dt, got), Status::ok);
  const QuadMatrix<N> exact = exact_step(generator<N>(scheme), dt);
  for (std::int32_t i = 0; i < N; ++i) {
    Quad sum = 0;
    for (std::int32_t j = 0; j < N; ++j) {
      const double distance = quad_reference::ulp_distance(got.p[i][j], exact.p[i][j]);
      worst.ulp = std::max(worst.ulp, distance);
      EXPECT_LE(distance, ulps) << "entry " << i << "," << j << " dt " << dt;
      EXPECT_TRUE(got.p[i][j] >= 0.0 && got.p[i][j] <= 1.0) << i << "," << j << " dt " << dt;
      if (exact.p[i][j] == 0) {
        EXPECT_EQ(got.p[i][j], 0.0) << i << "," << j << " dt " << dt;
      }
      sum += got.p[i][j];
    }
    const double off = static_cast<double>(quad_reference::abs(sum - 1));
    worst.row_sum = std::max(worst.row_sum, off);
    EXPECT_LE(off, 0x1p-52) << "row " << i << " dt " << dt;
  }
}

std::string describe(const Worst& worst) {
  return "largest distance " + std::to_string(worst.ulp) + " ulp, row sums within " +
         std::to_string(worst.row_sum / 0x1p-53) + " x 2^-53";
}

TEST(GateFamily, SingleGateAgainstQuadruplePrecision) {
  Worst worst;
  for (const double opening : rate_table)
    for (const double closing : rate_table)
      for (const double dt : step_table) {
        SCOPED_TRACE(testing::Message() << "opening " << opening << " closing " << closing);
        expect_near_exact<2>(GateFamily{1, opening, closing}, dt, worst, 3.0);
      }
  RecordProperty("worst", describe(worst));
}

TEST(GateFamily, FourGatesAgainstQuadruplePrecision) {
  Worst worst;
  for (const double opening : rate_table)
    for (const double closing : rate_table)
      for (const double dt : step_table) {
        SCOPED_TRACE(testing::Message() << "opening " << opening << " closing " << closing);
        expect_near_exact<5>(GateFamily{4, opening, closing}, dt, worst);
      }
  RecordProperty("worst", describe(worst));
}

// Three activation gates and one inactivation gate (the sodium channel's m^3 h), the
// inactivation gate's rates paired with the activation's in a rotation through the table.
TEST(GateProduct, ThreeAndOneGatesAgainstQuadruplePrecision) {
  Worst worst;
  for (std::int32_t a = 0; a < rate_count; ++a)
    for (std::int32_t b = 0; b < rate_count; ++b)
      for (const double dt : step_table) {
        const GateProduct sodium{
            {3, rate_table[a], rate_table[b]},
            {1, rate_table[(a + 3) % rate_count], rate_table[(a + b + 5) % rate_count]}};
        SCOPED_TRACE(testing::Message()
                     << "m " << sodium.first.opening << " " << sodium.first.closing << " h "
                     << sodium.second.opening << " " << sodium.second.closing);
        expect_near_exact<8>(sodium, dt, worst);
      }
  RecordProperty("worst", describe(worst));
}

// The other shapes a product may take, to 16 states: the factor order, and both factors large.
TEST(GateProduct, OtherShapesAgainstQuadruplePrecision) {
  Worst worst;
  for (const double dt : {1e-6, 0.1, 10.0})
    for (std::int32_t a = 1; a < rate_count; a += 2) {
      const GateFamily one{1, rate_table[a], rate_table[(a + 2) % rate_count]};
      const GateFamily three{3, rate_table[(a + 1) % rate_count], rate_table[(a + 5) % rate_count]};
      const GateFamily seven{7, rate_table[(a + 4) % rate_count], rate_table[a]};
      expect_near_exact<8>(GateProduct{one, three}, dt, worst);
      expect_near_exact<16>(GateProduct{three, three}, dt, worst);
      expect_near_exact<16>(GateProduct{one, seven}, dt, worst);
      expect_near_exact<6>(GateProduct{{2, 0.5, 2.0}, one}, dt, worst);
    }
  RecordProperty("worst", describe(worst));
}

// A gate that cannot leave a state keeps the channel there with probability exactly 1, and
// dt = 0 gives the identity, so that the multinomial's tables accept the matrix as it is.
TEST(GateFamily, AbsorbingStatesAndZeroStepAreExact) {
  for (const double dt : step_table) {
    Matrix<2> gate_never_opens;  // one gate: the path in doubles
    ASSERT_EQ(occtools::gating::step_matrix_of(GateFamily{1, 0.0, 3.0}, dt, gate_never_opens),
              Status::ok);
    EXPECT_EQ(gate_never_opens.p[0][0], 1.0) << dt;
    EXPECT_EQ(gate_never_opens.p[0][1], 0.0) << dt;
    Matrix<2> gate_never_closes;
    ASSERT_EQ(occtools::gating::step_matrix_of(GateFamily{1, 3.0, 0.0}, dt, gate_never_closes),
              Status::ok);
    EXPECT_EQ(gate_never_closes.p[1][1], 1.0) << dt;
    Matrix<5> never_opens;
    ASSERT_EQ(occtools::gating::step_matrix_of(GateFamily{4, 0.0, 3.0}, dt, never_opens),
              Status::ok);
    EXPECT_EQ(never_opens.p[0][0], 1.0) << dt;
    Matrix<5> never_closes;
    ASSERT_EQ(occtools::gating::step_matrix_of(GateFamily{4, 3.0, 0.0}, dt, never_closes),
              Status::ok);
    EXPECT_EQ(never_closes.p[4][4], 1.0) << dt;
    Matrix<8> sodium;
    ASSERT_EQ(
        occtools::gating::step_matrix_of(GateProduct{{3, 0.0, 2.0}, {1, 0.0, 0.5}}, dt, sodium),
        Status::ok);
    EXPECT_EQ(sodium.p[0][0], 1.0) << dt;
  }
  Matrix<8> still;
  ASSERT_EQ(occtools::gating::step_matrix_of(GateProduct{{3, 5.0, 2.0}, {1, 1.0, 0.5}}, 0.0, still),
            Status::ok);
  for (std::int32_t i = 0; i < 8; ++i)
    for (std::int32_t j = 0; j < 8; ++j) EXPECT_EQ(still.p[i][j], i == j ? 1.0 : 0.0);
}

// Each entry in [0, 1], each row adding up to 1 within 2^-52.
template <std::int32_t N>
void expect_probabilities(const Matrix<N>& p, double rate, double dt) {
  for (const auto& row : p.p) {
    Quad sum = 0;
    for (const double entry : row) {
      EXPECT_TRUE(entry >= 0.0 && entry <= 1.0) << rate << " " << dt;
      sum += entry;
    }
    EXPECT_LE(static_cast<double>(quad_reference::abs(sum - 1)), 0x1p-52) << rate << " " << dt;
  }
}

// Rates and steps at the ends of the double range give probabilities still.
TEST(GateFamily, ExtremeRatesAndStepsGiveProbabilities) {
  constexpr double largest = std::numeric_limits<double>::max();
  for (const double rate : {1e-300, 1e200, 1e300, largest})
    for (const double dt : {1e-300, 1e-20, 1.0, 1e20, 1e300, largest}) {
      Matrix<5> four;
      ASSERT_EQ(occtools::gating::step_matrix_of(GateFamily{4, rate, 0.5 * rate}, dt, four),
                Status::ok);
      expect_probabilities(four, rate, dt);
      Matrix<2> one;
      ASSERT_EQ(occtools::gating::step_matrix_of(GateFamily{1, 0.5 * rate, rate}, dt, one),
                Status::ok);
      expect_probabilities(one, rate, dt);
    }
}

// Rates and steps drawn over many decades give probabilities: no rounding takes an entry
// above 1 or a row's sum away from 1.
TEST(GateFamily, RandomRatesAndStepsGiveProbabilities) {
  std::mt19937_64 engine(29);
  std::uniform_real_distribution<double> decade(-8.0, 5.0);
  for (std::int32_t i = 0; i < 200000; ++i) {
    const double opening = std::pow(10.0, decade(engine));
    const double closing = std::pow(10.0, decade(engine));
    const double dt = std::pow(10.0, decade(engine) - 2.0);
    Matrix<2> one;
    ASSERT_EQ(occtools::gating::step_matrix_of(GateFamily{1, opening, closing}, dt, one),
              Status::ok);
    expect_probabilities(one, opening, dt);
    if (i % 10 == 0) {
      Matrix<5> four;
      ASSERT_EQ(occtools::gating::step_matrix_of(GateFamily{4, opening, closing}, dt, four),
                Status::ok);
      expect_probabilities(four, opening, dt);
    }
  }
}

// Each refusal names what was wrong, and leaves the output as it was.
TEST(GateFamily, RefusesBadGatesRatesAndSteps) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    GateFamily family;
    double dt;
    Status status;
  };
  const Case family_cases[] = {
      {{0, 1.0, 1.0}, 0.1, Status::bad_state_count},
      {{-1, 1.0, 1.0}, 0.1, Status::bad_state_count},
      {{16, 1.0, 1.0}, 0.1, Status::bad_state_count},
      {{3, 1.0, 1.0}, 0.1, Status::bad_state_count},
      {{4, -1.0, 1.0}, 0.1, Status::bad_rate},
      {{4, 1.0, nan}, 0.1, Status::bad_rate},
      {{4, infinity, 1.0}, 0.1, Status::bad_rate},
      {{4, 1.0, 1.0}, -0.1, Status::bad_step},
      {{4, 1.0, 1.0}, nan, Status::bad_step},
      {{4, 1.0, 1.0}, infinity, Status::bad_step},
  };
  for (const Case& c : family_cases) {
    Matrix<5> out;
    for (auto& row : out.p)
      for (double& entry : row) entry = 7.0;
    EXPECT_EQ(occtools::gating::step_matrix_of(c.family, c.dt, out), c.status) << c.family.gates;
    for (const auto& row : out.p)
      for (const double entry : row) EXPECT_EQ(entry, 7.0);
  }
  struct ProductCase {
    GateProduct product;
    Status status;
  };
  const ProductCase product_cases[] = {
      {{{3, 1.0, 1.0}, {0, 1.0, 1.0}}, Status::bad_state_count},
      {{{15, 1.0, 1.0}, {1, 1.0, 1.0}}, Status::bad_state_count},  // 32 states
      {{{3, 1.0, 1.0}, {2, 1.0, 1.0}}, Status::bad_state_count},   // 12, not the matrix's 8
      {{{1, 1.0, 1.0}, {3, 1.0, 1.0}}, Status::ok},
      {{{3, 1.0, 1.0}, {1, -2.0, 1.0}}, Status::bad_rate},
      {{{3, nan, 1.0}, {1, 2.0, 1.0}}, Status::bad_rate},
  };
  for (const ProductCase& c : product_cases) {
    Matrix<8> out{};
    EXPECT_EQ(occtools::gating::step_matrix_of(c.product, 0.1, out), c.status);
    if (c.status != Status::ok) {
      for (const auto& row : out.p)
        for (const double entry : row) EXPECT_EQ(entry, 0.0);
    }
  }
  Matrix<16> sixteen;
  EXPECT_EQ(
      occtools::gating::step_matrix_of(GateProduct{{3, 1.0, 1.0}, {3, 1.0, 1.0}}, nan, sixteen),
      Status::bad_step);
  Matrix<16> too_many;  // (7 + 1)(3 + 1) = 32
  EXPECT_EQ(
      occtools::gating::step_matrix_of(GateProduct{{7, 1.0, 1.0}, {3, 1.0, 1.0}}, 0.1, too_many),
      Status::bad_state_count);
}

// The general scheme of a family is bit for bit the one rates::independent_gates gives, and a
// product's moves one gate of one family at a time, numbered a + (first.gates + 1) b.
TEST(GateFamily, RatesOfAreTheGeneralScheme) {
  for (const std::int32_t gates : {1, 4, 15}) {
    const auto general = occtools::gating::rates::independent_gates(gates, 0.37, 1.3);
    occtools::gating::with_state_count(gates + 1, [&]<std::int32_t N>() {
      occtools::gating::Rates<N> sized;
      ASSERT_EQ(occtools::gating::rates_of(GateFamily{gates, 0.37, 1.3}, sized), Status::ok);
      for (std::int32_t i = 0; i < N; ++i)
        for (std::int32_t j = 0; j < N; ++j) EXPECT_EQ(sized.q[i][j], general.q[i][j]) << i << j;
    });
  }
  occtools::gating::Rates<8> sodium;
  ASSERT_EQ(occtools::gating::rates_of(GateProduct{{3, 2.0, 5.0}, {1, 0.25, 0.75}}, sodium),
            Status::ok);
  const QuadMatrix<8> expected = generator<8>(GateProduct{{3, 2.0, 5.0}, {1, 0.25, 0.75}});
  for (std::int32_t i = 0; i < 8; ++i)
    for (std::int32_t j = 0; j < 8; ++j)
      if (i != j) {
        EXPECT_TRUE(sodium.q[i][j] == expected.p[i][j]) << i << " " << j;
      }
  EXPECT_EQ(sodium.q[7][3], 0.75);  // all open: h closes
  EXPECT_EQ(sodium.q[7][6], 15.0);  // all open: one of three m gates closes
  EXPECT_EQ(sodium.q[0][1], 6.0);   // all closed: one of three m gates opens
  EXPECT_EQ(sodium.q[0][4], 0.25);  // all closed: h opens
  occtools::gating::Rates<8> untouched;
  EXPECT_EQ(occtools::gating::rates_of(GateProduct{{3, 2.0, 5.0}, {2, 0.25, 0.75}}, untouched),
            Status::bad_state_count);
  occtools::gating::Rates<5> wrong_size;
  EXPECT_EQ(occtools::gating::rates_of(GateFamily{3, 1.0, 1.0}, wrong_size),
            Status::bad_state_count);
}

// The run-time layer gives the sized calls' bits, its state count set, and refuses as they do.
TEST(GateFamily, RunTimeLayerHasTheSizedBits) {
  const GateFamily potassium{4, 0.3, 0.125};
  const GateProduct sodium{{3, 2.5, 4.0}, {1, 0.07, 1.0}};
  Matrix<5> sized_potassium;
  Matrix<8> sized_sodium;
  ASSERT_EQ(occtools::gating::step_matrix_of(potassium, 0.1, sized_potassium), Status::ok);
  ASSERT_EQ(occtools::gating::step_matrix_of(sodium, 0.1, sized_sodium), Status::ok);
  occtools::gating::step_matrix::Matrix run_time;
  ASSERT_EQ(occtools::gating::step_matrix_of(potassium, 0.1, run_time), Status::ok);
  EXPECT_EQ(run_time.states, 5);
  for (std::int32_t i = 0; i < 5; ++i)
    for (std::int32_t j = 0; j < 5; ++j) EXPECT_EQ(run_time.p[i][j], sized_potassium.p[i][j]);
  ASSERT_EQ(occtools::gating::step_matrix_of(sodium, 0.1, run_time), Status::ok);
  EXPECT_EQ(run_time.states, 8);
  for (std::int32_t i = 0; i < 8; ++i)
    for (std::int32_t j = 0; j < 8; ++j) EXPECT_EQ(run_time.p[i][j], sized_sodium.p[i][j]);

  occtools::gating::rates::Rates general;
  ASSERT_EQ(occtools::gating::rates_of(sodium, general), Status::ok);
  occtools::gating::Rates<8> sized_rates;
  ASSERT_EQ(occtools::gating::rates_of(sodium, sized_rates), Status::ok);
  EXPECT_EQ(general.states, 8);
  for (std::int32_t i = 0; i < 8; ++i)
    for (std::int32_t j = 0; j < 8; ++j) EXPECT_EQ(general.q[i][j], sized_rates.q[i][j]);

  EXPECT_EQ(
      occtools::gating::step_matrix_of(GateProduct{{7, 1.0, 1.0}, {3, 1.0, 1.0}}, 0.1, run_time),
      Status::bad_state_count);
  EXPECT_EQ(occtools::gating::step_matrix_of(potassium, -1.0, run_time), Status::bad_step);
  EXPECT_EQ(occtools::gating::rates_of(GateFamily{0, 1.0, 1.0}, general), Status::bad_state_count);
  EXPECT_EQ(run_time.states, 8);  // as the last accepted call left it
  EXPECT_EQ(run_time.p[7][7], sized_sodium.p[7][7]);
  EXPECT_EQ(general.states, 8);
}

}  // namespace

// The aggregated chain against what independent channels give: its generator against the
// Kronecker sum of the single channel's, lumped onto occupancy vectors; its stationary
// distribution and its transient against the multinomial of the single channel's; and every
// refusal, with the caller's storage left as it was.
#include "gating/occupancy_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "modules/error_codes.h"
#include "modules/math_utility.h"
#include "modules/matrix.h"

namespace {

using occtools::gating::occupancy_chain::Generator;
using occtools::gating::occupancy_chain::Status;
using Real = long double;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Single-channel rates, row-major, with the diagonal left 0.
using Rates = std::vector<double>;

// Rates spread over four decades, each missing with probability `gaps`, so that the sums of a
// row round and the generator has holes.
Rates random_rates(std::int32_t n, double gaps, std::mt19937_64& pick) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Rates q(n * n, 0.0);
  for (std::int32_t a = 0; a < n; ++a)
    for (std::int32_t b = 0; b < n; ++b)
      if (a != b && unit(pick) >= gaps) q[a * n + b] = std::pow(10.0, 4 * unit(pick) - 2);
  return q;
}

// The five-state channel of four independent gates, opening at alpha and closing at beta per
// ms: state k has k gates open.
Rates potassium(double alpha, double beta) {
  Rates q(25, 0.0);
  for (std::int32_t k = 0; k < 4; ++k) {
    q[k * 5 + k + 1] = (4 - k) * alpha;
    q[(k + 1) * 5 + k] = (k + 1) * beta;
  }
  return q;
}

math_utility::OccupancyRanking ranking_of(std::int32_t m, std::int32_t n) {
  std::int32_t status = -1;
  math_utility::OccupancyRanking ranking(m, n, status);
  EXPECT_EQ(status, error_codes::success);
  return ranking;
}

Generator generator_of(std::int32_t m, std::int32_t n, const Rates& q) {
  Generator generator;
  EXPECT_EQ(occtools::gating::occupancy_chain::aggregated_generator(m, n, q, generator),
            Status::ok);
  return generator;
}

// ---- The Kronecker sum of m channels, lumped ----

// The single channel's generator as a modules matrix, its diagonal minus the sum of its row.
occ::DoubleMatrix single_channel_matrix(std::int32_t n, const Rates& q) {
  occ::DoubleMatrix matrix;
  matrix.allocate(n, n);
  for (std::int32_t a = 0; a < n; ++a) {
    double exit = 0;
    for (std::int32_t b = 0; b < n; ++b) {
      matrix(a + 1, b + 1) = q[a * n + b];
      if (b != a) exit += q[a * n + b];
    }
    matrix(a + 1, a + 1) = -exit;
  }
  return matrix;
}

occ::DoubleMatrix identity(std::int32_t size) {
  occ::DoubleMatrix matrix;
  matrix.allocate(size, size);
  for (std::int32_t i = 1; i <= size; ++i)
    for (std::int32_t j = 1; j <= size; ++j) matrix(i, j) = i == j ? 1.0 : 0.0;
  return matrix;
}

occ::DoubleMatrix kron_of(const occ::DoubleMatrix& a, const occ::DoubleMatrix& b) {
  occ::DoubleMatrix z;
  z.allocate(a.rows() * b.rows(), a.cols() * b.cols());
  math_utility::kron(a, b, z, a.rows(), a.cols(), b.rows(), b.cols());
  return z;
}

// Q ⊕ ... ⊕ Q over m channels: K_1 = Q, K_k = K_(k-1) ⊗ I + I ⊗ Q, so that the first channel's
// state is the most significant digit of a joint state's index in base n.
occ::DoubleMatrix kronecker_sum(const occ::DoubleMatrix& q, std::int32_t m) {
  const std::int32_t n = q.rows();
  occ::DoubleMatrix sum = kron_of(identity(1), q);
  for (std::int32_t k = 2; k <= m; ++k) {
    occ::DoubleMatrix left = kron_of(sum, identity(n));
    const occ::DoubleMatrix right = kron_of(identity(sum.rows()), q);
    for (std::int64_t e = 0; e < left.size(); ++e) left.data()[e] += right.data()[e];
    sum = std::move(left);
  }
  return sum;
}

std::vector<std::int32_t> occupancy_of(std::int64_t joint, std::int32_t m, std::int32_t n) {
  std::vector<std::int32_t> x(n, 0);
  for (std::int32_t k = 0; k < m; ++k, joint /= n) ++x[joint % n];
  return x;
}

std::vector<double> dense_of(const Generator& g) {
  std::vector<double> dense(g.rows * g.rows, 0.0);
  for (std::int64_t r = 0; r < g.rows; ++r)
    for (std::int64_t k = g.row_pointers[r]; k < g.row_pointers[r + 1]; ++k)
      dense[r * g.rows + g.columns[k]] = g.values[k];
  return dense;
}

// The layout that scipy.sparse and the row loops rely on: pointers from 0 to the entry count,
// columns strictly increasing within a row, the diagonal always stored.
void expect_csr_layout(const Generator& g) {
  ASSERT_EQ(g.row_pointers.size(), static_cast<std::size_t>(g.rows + 1));
  ASSERT_EQ(g.row_pointers.front(), 0);
  ASSERT_EQ(g.row_pointers.back(), static_cast<std::int64_t>(g.columns.size()));
  ASSERT_EQ(g.values.size(), g.columns.size());
  for (std::int64_t r = 0; r < g.rows; ++r) {
    const auto first = g.columns.begin() + g.row_pointers[r];
    const auto end = g.columns.begin() + g.row_pointers[r + 1];
    ASSERT_TRUE(std::adjacent_find(first, end, std::greater_equal<>()) == end) << "row " << r;
    ASSERT_TRUE(std::find(first, end, r) != end) << "row " << r << " has no diagonal";
  }
}

double ulp_of(double value) {
  return std::nextafter(std::fabs(value), infinity) - std::fabs(value);
}

TEST(AggregatedGenerator, IsTheKroneckerSumLumpedOntoOccupancies) {
  std::mt19937_64 pick(20261221);
  for (std::int32_t m = 1; m <= 4; ++m) {
    for (std::int32_t n = 1; n <= 4; ++n) {
      SCOPED_TRACE(testing::Message() << m << " channels, " << n << " states");
      const Rates q = random_rates(n, 0.3, pick);
      const Generator g = generator_of(m, n, q);
      expect_csr_layout(g);
      const std::vector<double> aggregated = dense_of(g);
      const occ::DoubleMatrix joint = kronecker_sum(single_channel_matrix(n, q), m);
      const math_utility::OccupancyRanking ranking = ranking_of(m, n);
      ASSERT_EQ(g.rows, ranking.rows());

      // Every joint state's row, lumped by the occupancy it leads to, is its occupancy's row;
      // the few equal rates that add up are summed exactly in long double.
      std::vector<std::int64_t> row_of_joint(joint.rows());
      for (std::int32_t s = 0; s < joint.rows(); ++s)
        ASSERT_EQ(ranking.row_of(occupancy_of(s, m, n), row_of_joint[s]), error_codes::success);
      for (std::int32_t s = 1; s <= joint.rows(); ++s) {
        const std::int64_t row = row_of_joint[s - 1];
        std::vector<Real> lumped(g.rows, 0);
        for (std::int32_t t = 1; t <= joint.cols(); ++t)
          lumped[row_of_joint[t - 1] - 1] += joint(s, t);
        for (std::int64_t c = 0; c < g.rows; ++c) {
          const double entry = aggregated[(row - 1) * g.rows + c];
          const auto expected = static_cast<double>(lumped[c]);
          if (c == row - 1)
            EXPECT_LE(std::fabs(entry - expected), 4 * ulp_of(expected)) << "row " << row;
          else
            EXPECT_EQ(entry, expected) << "row " << row << ", column " << c;
        }
      }
    }
  }
}

// ---- Single-channel laws in long double ----

// Solves pi Q = 0, sum pi = 1 for an irreducible single channel, by Gaussian elimination with
// the last balance equation replaced by the normalisation.
std::vector<Real> single_channel_stationary(std::int32_t n, const Rates& q) {
  std::vector<std::vector<Real>> a(n, std::vector<Real>(n + 1, 0));
  for (std::int32_t j = 0; j < n; ++j)  // equation j: sum_i pi_i Q(i, j) = 0
    for (std::int32_t i = 0; i < n; ++i) {
      Real entry = q[i * n + j];
      if (i == j) {
        entry = 0;
        for (std::int32_t b = 0; b < n; ++b)
          if (b != i) entry -= q[i * n + b];
      }
      a[j][i] = entry;
    }
  for (std::int32_t i = 0; i <= n; ++i) a[n - 1][i] = 1;
  for (std::int32_t c = 0; c < n; ++c) {
    std::int32_t pivot = c;
    for (std::int32_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    std::swap(a[c], a[pivot]);
    for (std::int32_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const Real factor = a[r][c] / a[c][c];
      for (std::int32_t k = c; k <= n; ++k) a[r][k] -= factor * a[c][k];
    }
  }
  std::vector<Real> pi(n);
  for (std::int32_t i = 0; i < n; ++i) pi[i] = a[i][n] / a[i][i];
  return pi;
}

// p exp(Q t) for one channel: steps of length h with (largest exit rate) h <= 20, each step
// the matrix exp(Q h) formed by uniformisation with explicit Poisson weights.
std::vector<Real> single_channel_transient(std::int32_t n, const Rates& q, std::vector<Real> p,
                                           double t) {
  Real lambda = 0;
  for (std::int32_t a = 0; a < n; ++a) {
    Real exit = 0;
    for (std::int32_t b = 0; b < n; ++b)
      if (b != a) exit += q[a * n + b];
    lambda = std::max(lambda, exit);
  }
  if (lambda == 0 || t == 0) return p;
  const auto steps = static_cast<std::int64_t>(std::ceil(lambda * t / 20));
  const Real h = static_cast<Real>(t) / steps;
  const auto stochastic_step = [&](const std::vector<Real>& v) {
    std::vector<Real> w(n, 0);
    for (std::int32_t a = 0; a < n; ++a) {
      Real stay = 1;
      for (std::int32_t b = 0; b < n; ++b)
        if (b != a) {
          w[b] += v[a] * q[a * n + b] / lambda;
          stay -= q[a * n + b] / lambda;
        }
      w[a] += v[a] * stay;
    }
    return w;
  };
  for (std::int64_t step = 0; step < steps; ++step) {
    Real weight = std::exp(-lambda * h);
    std::vector<Real> power = p;
    std::vector<Real> next(n, 0);
    for (std::int32_t k = 0; weight > 1e-30L || k <= lambda * h; ++k) {
      for (std::int32_t s = 0; s < n; ++s) next[s] += weight * power[s];
      power = stochastic_step(power);
      weight *= lambda * h / (k + 1);
    }
    p = next;
  }
  return p;
}

// The multinomial law of m channels over the single channel's probabilities, in row order.
std::vector<Real> multinomial(std::int32_t m, const std::vector<Real>& probability) {
  const auto n = static_cast<std::int32_t>(probability.size());
  const math_utility::OccupancyRanking ranking = ranking_of(m, n);
  std::vector<Real> law(ranking.rows());
  std::vector<std::int32_t> x(n);
  for (std::int64_t r = 1; r <= ranking.rows(); ++r) {
    EXPECT_EQ(ranking.vector_of(r, x), error_codes::success);
    Real log_p = std::lgamma(Real(m) + 1);
    for (std::int32_t s = 0; s < n; ++s)
      if (x[s] > 0) log_p += x[s] * std::log(probability[s]) - std::lgamma(Real(x[s]) + 1);
    law[r - 1] = std::exp(log_p);
  }
  return law;
}

std::vector<double> as_doubles(const std::vector<Real>& values) {
  return {values.begin(), values.end()};
}

// ---- Stationary and transient laws ----

TEST(AggregatedGenerator, StationaryDistributionIsTheMultinomialOfTheChannels) {
  struct Shape {
    std::int32_t m, n;
  };
  std::vector<Shape> shapes;
  for (std::int32_t m = 1; m <= 4; ++m)
    for (std::int32_t n = 2; n <= 4; ++n) shapes.push_back({m, n});
  for (const Shape shape : {Shape{30, 5}, Shape{200, 3}, Shape{8, 9}}) shapes.push_back(shape);
  std::mt19937_64 pick(7);
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(testing::Message() << shape.m << " channels, " << shape.n << " states");
    const Rates q = random_rates(shape.n, 0.0, pick);
    const Generator g = generator_of(shape.m, shape.n, q);
    const std::vector<Real> pi = multinomial(shape.m, single_channel_stationary(shape.n, q));
    // pi Q_m = 0 within the rounding of the rates that flow into each row.
    std::vector<Real> balance(g.rows, 0), flow(g.rows, 0);
    for (std::int64_t r = 0; r < g.rows; ++r)
      for (std::int64_t k = g.row_pointers[r]; k < g.row_pointers[r + 1]; ++k) {
        balance[g.columns[k]] += pi[r] * g.values[k];
        flow[g.columns[k]] += pi[r] * std::fabs(g.values[k]);
      }
    for (std::int64_t r = 0; r < g.rows; ++r)
      ASSERT_LE(std::fabs(balance[r]), 1e-14L * flow[r]) << "row " << r;
  }
}

struct TransientCase {
  std::string name;
  std::int32_t m;
  Rates q;
  std::vector<Real> start;  // the single channel's initial distribution
  std::vector<double> times;
};

// Each transient of `c` against the multinomial of the single channel's, through the largest
// absolute difference over the rows.
void expect_multinomial_transients(const TransientCase& c) {
  SCOPED_TRACE(c.name);
  const auto n = static_cast<std::int32_t>(c.start.size());
  const std::vector<double> p0 = as_doubles(multinomial(c.m, c.start));
  std::vector<double> distributions;
  ASSERT_EQ(occtools::gating::occupancy_chain::transient(c.m, n, c.q, p0, c.times, distributions),
            Status::ok);
  ASSERT_EQ(distributions.size(), c.times.size() * p0.size());
  for (std::size_t k = 0; k < c.times.size(); ++k) {
    const std::vector<Real> expected =
        multinomial(c.m, single_channel_transient(n, c.q, c.start, c.times[k]));
    Real largest = 0;
    for (std::size_t r = 0; r < p0.size(); ++r)
      largest = std::max(largest, std::fabs(distributions[k * p0.size() + r] - expected[r]));
    EXPECT_LE(largest, 1e-12L) << "t = " << c.times[k];
  }
}

// 37 potassium channels at 40 mV make a table of 101270 rows; the times come in no order,
// repeat and include 0, where p0 comes back as it was.
TEST(Transient, IsTheMultinomialOfTheSingleChannelTransient) {
  const TransientCase c{"potassium",
                        37,
                        potassium(0.3157, 0.0758),
                        {0.6, 0.25, 0.1, 0.04, 0.01},
                        {2.0, 0.0, 0.25, 6.0, 2.0}};
  expect_multinomial_transients(c);
  const std::vector<double> p0 = as_doubles(multinomial(c.m, c.start));
  std::vector<double> distributions;
  ASSERT_EQ(occtools::gating::occupancy_chain::transient(c.m, 5, c.q, p0, {{0.0}}, distributions),
            Status::ok);
  EXPECT_EQ(distributions, p0);
}

// A scheme where every state leads to every other, at rates over four decades: each row takes
// in channels from all its neighbours, not only those of a chain of gates.
TEST(Transient, EveryMoveOfADenseSchemeFlowsAsTheMultinomialSays) {
  std::mt19937_64 pick(11);
  expect_multinomial_transients(
      {"dense four-state", 12, random_rates(4, 0.0, pick), {0.1, 0.2, 0.3, 0.4}, {0.05, 0.5}});
}

// Fast moves between the first two states and slow ones through the third: Lambda t reaches
// 3 x 10^5 steps, cut into pieces of at most 2^16, while the slow relaxation is still under
// way; and 1000 two-state channels, 6 x 10^4 steps in one piece, far beyond exp(-Lambda t)'s
// range.
TEST(Transient, LongHorizonsCutIntoPiecesStayExact) {
  Rates stiff(9, 0.0);
  stiff[0 * 3 + 1] = 100;
  stiff[1 * 3 + 0] = 60;
  stiff[1 * 3 + 2] = 0.01;
  stiff[2 * 3 + 0] = 0.004;
  expect_multinomial_transients({"stiff", 10, stiff, {0.0, 0.0, 1.0}, {300.0, 30.0, 100.0}});
  expect_multinomial_transients(
      {"two-state", 1000, {0, 1.0, 0.25, 0}, {1.0, 0.0}, {4.0, 1.0, 60.0}});
}

// ---- Edges and refusals ----

TEST(AggregatedChain, OneRowChainsStayPut) {
  struct Case {
    std::int32_t m, n;
  };
  for (const Case c : {Case{0, 3}, Case{7, 1}, Case{0, 1}}) {
    SCOPED_TRACE(testing::Message() << c.m << " channels, " << c.n << " states");
    const Rates q(c.n * c.n, 2.0);
    const Generator g = generator_of(c.m, c.n, q);
    EXPECT_EQ(g.rows, 1);
    EXPECT_EQ(g.row_pointers, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(g.columns, (std::vector<std::int32_t>{0}));
    EXPECT_EQ(g.values, (std::vector<double>{0.0}));
    std::vector<double> distributions;
    ASSERT_EQ(occtools::gating::occupancy_chain::transient(c.m, c.n, q, {{1.0}}, {{0.0, 5.0}},
                                                           distributions),
              Status::ok);
    EXPECT_EQ(distributions, (std::vector<double>{1.0, 1.0}));
  }
}

// A state that nothing leaves keeps a stored diagonal of 0, and takes all the mass in time.
TEST(AggregatedChain, AbsorbingStateCollectsEveryChannel) {
  const Rates q = {0, 2.0, 0, 0, 0, 3.0, 0, 0, 0};
  const Generator g = generator_of(5, 3, q);
  expect_csr_layout(g);
  const std::int64_t last = g.rows - 1;
  EXPECT_EQ(g.row_pointers[last + 1] - g.row_pointers[last], 1);
  EXPECT_EQ(g.values.back(), 0.0);
  std::vector<double> p0(g.rows, 0.0);
  p0[0] = 1.0;
  std::vector<double> distributions;
  ASSERT_EQ(occtools::gating::occupancy_chain::transient(5, 3, q, p0, {{40.0}}, distributions),
            Status::ok);
  EXPECT_NEAR(distributions[last], 1.0, 1e-13);
}

TEST(AggregatedChain, RefusesWhatItCannotTakeAndLeavesTheOutputAsItWas) {
  const Rates two_state = {0, 1.0, 2.0, 0};
  const std::vector<double> p_two = {0.25, 0.5, 0.25};  // two channels over two states
  const auto with = [](Rates q, std::size_t at, double value) {
    q[at] = value;
    return q;
  };
  struct GeneratorCase {
    std::string what;
    std::int32_t m, n;
    Rates q;
    Status expected;
  };
  const GeneratorCase generator_cases[] = {
      {"negative channels", -1, 2, two_state, Status::channels_negative},
      {"no states", 2, 0, {}, Status::states_out_of_range},
      {"17 states", 2, 17, Rates(289, 1.0), Status::states_out_of_range},
      {"rates of 3 values", 2, 2, {0, 1.0, 2.0}, Status::rates_length},
      {"negative rate", 2, 2, with(two_state, 2, -1e-300), Status::rate_invalid},
      {"NaN rate", 2, 2, with(two_state, 1, nan), Status::rate_invalid},
      {"infinite rate", 2, 2, with(two_state, 1, infinity), Status::rate_invalid},
      {"exit rate overflowing", 2, 2, {0, 1e308, 1.0, 0}, Status::total_rate_overflow},
      {"10^7 + 1 rows", 10'000'000, 2, two_state, Status::table_too_large},
      {"too many entries at 16 states", 9, 16, Rates(256, 1.0), Status::table_too_large},
      {"too many rows at 8 states", 1000, 8, Rates(64, 1.0), Status::table_too_large},
  };
  for (const GeneratorCase& c : generator_cases) {
    SCOPED_TRACE(c.what);
    Generator untouched;
    untouched.rows = -7;
    untouched.row_pointers = {42};
    EXPECT_EQ(occtools::gating::occupancy_chain::aggregated_generator(c.m, c.n, c.q, untouched),
              c.expected);
    EXPECT_EQ(untouched.rows, -7);
    EXPECT_EQ(untouched.row_pointers, (std::vector<std::int64_t>{42}));
    EXPECT_TRUE(untouched.columns.empty() && untouched.values.empty());
    std::vector<double> distributions = {-1.0};
    EXPECT_EQ(
        occtools::gating::occupancy_chain::transient(c.m, c.n, c.q, p_two, {{1.0}}, distributions),
        c.expected);
    EXPECT_EQ(distributions, (std::vector<double>{-1.0}));
  }

  struct RefusedTransient {
    std::string what;
    std::vector<double> p0;
    std::vector<double> times;
    Status expected;
  };
  const RefusedTransient transient_cases[] = {
      {"p0 of 2 values", {0.5, 0.5}, {1.0}, Status::distribution_length},
      {"negative p0 entry", {0.75, 0.5, -0.25}, {1.0}, Status::distribution_invalid},
      {"NaN p0 entry", {0.5, nan, 0.5}, {1.0}, Status::distribution_invalid},
      {"p0 adding up to 0.99", {0.25, 0.5, 0.24}, {1.0}, Status::distribution_invalid},
      {"negative time", p_two, {1.0, -1e-300}, Status::time_invalid},
      {"NaN time", p_two, {nan}, Status::time_invalid},
      {"infinite time", p_two, {infinity}, Status::time_invalid},
      {"10^8 steps and more", p_two, {1.0, 2.5e7 + 1}, Status::horizon_too_long},
  };
  for (const RefusedTransient& c : transient_cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> distributions = {-1.0};
    EXPECT_EQ(
        occtools::gating::occupancy_chain::transient(2, 2, two_state, c.p0, c.times, distributions),
        c.expected);
    EXPECT_EQ(distributions, (std::vector<double>{-1.0}));
  }

  const std::int32_t m = 99'999;  // 10^5 rows
  const std::vector<double> uniform(m + 1, 1e-5);
  std::vector<double> distributions = {-1.0};
  EXPECT_EQ(occtools::gating::occupancy_chain::transient(
                m, 2, two_state, uniform, std::vector<double>((1 << 30) / (m + 1) + 1, 0.0),
                distributions),
            Status::output_too_large);
  EXPECT_EQ(distributions, (std::vector<double>{-1.0}));
}

// A call whose steps are within the horizon but whose work, generator entries x steps, would
// take hours is refused before anything is built or returned.
TEST(AggregatedChain, RefusesWorkOfMoreThanMinutes) {
  struct Case {
    std::string what;
    std::int32_t m;
    std::int32_t n;
    double t;  // for rates of 1 between every two states
    Status expected;
  };
  const Case cases[] = {
      // 1,001 rows, 3,001 entries, Lambda = 1000.
      {"10^8 steps of 1,001 rows", 1000, 2, 1e5, Status::work_too_large},
      {"1.1 x 10^7 steps of 1,001 rows", 1000, 2, 1.1e4, Status::work_too_large},
      {"10^7 steps of 3 rows", 2, 2, 5e6, Status::ok},
      // 490,314 rows, 4.1 x 10^7 entries, Lambda = 120: 1,200 steps.
      {"1,200 steps of 16 states", 8, 16, 10.0, Status::work_too_large},
      {"no step of 16 states", 8, 16, 0.0, Status::ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rates q(std::size_t(c.n) * c.n, 1.0);
    const auto rows = static_cast<std::size_t>(math_utility::combination_wide(c.m, c.n));
    std::vector<double> p0(rows, 0.0);
    p0[0] = 1.0;
    std::vector<double> distributions = {-1.0};
    EXPECT_EQ(occtools::gating::occupancy_chain::transient(c.m, c.n, q, p0, {{c.t}}, distributions),
              c.expected);
    if (c.expected != Status::ok) {
      EXPECT_EQ(distributions, (std::vector<double>{-1.0}));
    }
  }
}

// The diagonal of the rates is not read, and p0 may miss 1 by rounding.
TEST(AggregatedChain, TakesWhatItDoesNotRead) {
  const Rates q = {nan, 1.0, 2.0, -infinity};
  std::vector<double> distributions;
  EXPECT_EQ(occtools::gating::occupancy_chain::transient(2, 2, q, {{0.25, 0.5, 0.25 + 1e-13}},
                                                         {{1.0}}, distributions),
            Status::ok);
  const Generator g = generator_of(2, 2, q);
  EXPECT_EQ(g.values, (std::vector<double>{-2.0, 2.0, 2.0, -3.0, 1.0, 4.0, -4.0}));
}

}  // namespace

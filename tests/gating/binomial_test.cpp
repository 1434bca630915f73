// The binomial sampler against the exact binomial probabilities, over a table of trial counts
// and probabilities that covers both of its methods, both ends of p and the largest k; and a
// sampler 1% off, which the same test must reject.
#include "gating/binomial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "gpurng/saru.h"
#include "tests/gating/occupancy_theory.h"

namespace {

constexpr std::int32_t largest_k = std::numeric_limits<std::int32_t>::max();

// Counts its draws, to show which calls draw nothing.
struct CountingDraws {
  Saru saru;
  std::int64_t count = 0;

  double draw_double() {
    ++count;
    return saru.draw_double();
  }
};

std::vector<std::int32_t> samples(std::int32_t k, double p, std::int32_t draws,
                                  std::uint32_t seed) {
  Saru saru(seed, 2026);
  std::vector<std::int32_t> values(draws);
  for (std::int32_t& value : values) value = occtools::gating::binomial::draw(k, p, saru);
  return values;
}

struct Case {
  std::int32_t k;
  double p;
};

std::string name_of(const testing::TestParamInfo<Case>& info) {
  std::string p = std::to_string(info.param.p);
  if (info.param.p == 1e-12) p = "1e_12";
  if (info.param.p == 1.0 - 1e-12) p = "1_minus_1e_12";
  for (char& c : p)
    if (c == '.') c = '_';
  return "k" + std::to_string(info.param.k) + "_p" + p + "_" + std::to_string(info.index);
}

class BinomialTable : public testing::TestWithParam<Case> {};
class BinomialPower : public testing::TestWithParam<Case> {};

constexpr std::int32_t draws_per_case = 200000;

// Every case against its exact distribution, at p > 1e-4.
TEST_P(BinomialTable, MatchesTheExactProbabilities) {
  const auto [k, p] = GetParam();
  const auto values = samples(k, p, draws_per_case, static_cast<std::uint32_t>(k) ^ 0x5EED);
  for (const std::int32_t v : values) ASSERT_TRUE(v >= 0 && v <= k) << v;
  const auto test = occupancy_theory::binomial_chi_square(values, k, p);
  EXPECT_GT(test.p_value, 1e-4) << "chi-square " << test.statistic << " on " << test.degrees;
}

// The same test rejects a sampler whose smaller probability min(p, 1 - p) is 1% too large,
// for every case of the table with k >= 10^4 whose mean count is large enough to show it.
TEST_P(BinomialPower, RejectsASamplerOnePercentOff) {
  const auto [k, p] = GetParam();
  const double off = p <= 0.5 ? p * 1.01 : 1.0 - (1.0 - p) * 1.01;
  const auto values = samples(k, off, draws_per_case, static_cast<std::uint32_t>(k) ^ 0x5EED);
  EXPECT_LT(occupancy_theory::binomial_chi_square(values, k, p).p_value, 1e-4);
}

constexpr double ps[] = {0.0, 1e-12, 1e-6, 1e-3, 0.01, 0.1, 0.3, 0.5, 0.7, 0.99, 1.0 - 1e-12, 1.0};

std::vector<Case> table() {
  std::vector<Case> cases;
  for (const std::int32_t k : {1, 2, 7, 30, 99, 100, 1000, 10000, 100000, 1000000, largest_k})
    for (const double p : ps) cases.push_back({k, p});
  // Either side of the hand-over from inversion to BTRD at a mean of 10.
  cases.push_back({1000, 0.00999});
  cases.push_back({1000, 0.01001});
  return cases;
}

std::vector<Case> resolvable() {
  std::vector<Case> cases;
  for (const Case& c : table())
    if (c.k >= 10000 && c.k * std::min(c.p, 1.0 - c.p) >= 5.0) cases.push_back(c);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Binomial, BinomialTable, testing::ValuesIn(table()), name_of);
INSTANTIATE_TEST_SUITE_P(Binomial, BinomialPower, testing::ValuesIn(resolvable()), name_of);

// At the largest k the mean of 10^7 draws lies within 4 standard errors of k p, for BTRD and
// for the inversion.
TEST(Binomial, MeanAtTheLargestCount) {
  constexpr std::int32_t draws = 10000000;
  for (const double p : {0.5, 1e-9}) {
    Saru saru(7, 2026);
    long double sum = 0.0L;
    for (std::int32_t i = 0; i < draws; ++i)
      sum += occtools::gating::binomial::draw(largest_k, p, saru);
    const double mean = static_cast<double>(sum / draws);
    const double expected = largest_k * p;
    const double standard_error = std::sqrt(largest_k * p * (1.0 - p) / draws);
    EXPECT_LT(std::abs(mean - expected), 4.0 * standard_error) << "p = " << p;
  }
}

// k = 0, p = 0 and p = 1 draw nothing and give 0, 0 and k; a negative k and a p outside [0, 1]
// or NaN draw nothing and give -1.
TEST(Binomial, EdgesAndRefusals) {
  struct Edge {
    std::int32_t k;
    double p;
    std::int32_t expected;
  };
  const Edge edges[] = {{0, 0.3, 0},
                        {0, 1.0, 0},
                        {5, 0.0, 0},
                        {5, 1.0, 5},
                        {largest_k, 1.0, largest_k},
                        {largest_k, 0.0, 0},
                        {-1, 0.5, -1},
                        {5, -1e-300, -1},
                        {5, std::nextafter(1.0, 2.0), -1},
                        {5, std::nan(""), -1},
                        {5, std::numeric_limits<double>::infinity(), -1}};
  for (const Edge& edge : edges) {
    CountingDraws draws{Saru(1, 2)};
    EXPECT_EQ(occtools::gating::binomial::draw(edge.k, edge.p, draws), edge.expected)
        << edge.k << " " << edge.p;
    EXPECT_EQ(draws.count, 0) << edge.k << " " << edge.p;
  }
}

// Draws of exactly 0.0 and 1.0, which the record gives rarely, are handled by both methods: a
// result within 0 to k, and no endless loop.
TEST(Binomial, DrawsAtBothEndsOfTheUnitInterval) {
  struct Constant {
    double value;
    std::int32_t left;
    Saru saru{3, 4};
    double draw_double() { return left-- > 0 ? value : saru.draw_double(); }
  };
  for (const double end : {0.0, 1.0})
    for (const auto [k, p] : {Case{50, 0.1}, Case{1000, 0.3}, Case{largest_k, 0.5}}) {
      Constant draws{end, 3};
      const std::int32_t v = occtools::gating::binomial::draw(k, p, draws);
      EXPECT_TRUE(v >= 0 && v <= k) << k << " " << p << " " << end << ": " << v;
    }
}

}  // namespace

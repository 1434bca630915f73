// The tables' last words: every bound of the per-channel and multinomial tables of a set of
// schemes and steps is decided by its last word as draw_double decides it, and the steppers
// that compare a Saru record's words move exactly as those that compare its doubles.
#include "gating/multinomial.h"
#include "gating/per_channel.h"
#include "gating/per_channel_registers.h"
#include "gating/rates.h"
#include "gating/step_matrix.h"
#include "gpurng/saru.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

namespace gating = occtools::gating;

// The draw of word F: draw_double's rounding of F / 2^64, from the record's two halves.
double draw_of(std::uint64_t word) {
  return saru::fraction_double(static_cast<std::uint32_t>(word >> 32) ^ 0x80000000u,
                               static_cast<std::uint32_t>(word) ^ 0x80000000u);
}

struct Case {
  gating::rates::Rates scheme;
  double dt;
};

// Schemes from two to sixteen states, at steps from far below to far above their time scales:
// bounds near 0, near 1 and the sentinel 2.
std::vector<Case> cases() {
  const std::vector<gating::rates::Rates> schemes = {
      gating::rates::two_state(0.3, 0.1),
      gating::rates::two_state(1e-9, 50.0),
      gating::rates::potassium(gating::rates::potassium_alpha_n(-30.0),
                               gating::rates::potassium_beta_n(-30.0)),
      gating::rates::potassium(gating::rates::potassium_alpha_n(40.0),
                               gating::rates::potassium_beta_n(40.0)),
      gating::rates::independent_gates(7, 2.0, 0.5),
      gating::rates::independent_gates(15, 0.04, 3.0)};
  std::vector<Case> all;
  for (const auto& scheme : schemes)
    for (const double dt : {1e-6, 1e-3, 0.1, 1.0, 30.0, 1e4}) all.push_back({scheme, dt});
  return all;
}

// Calls f.template operator()<N>() with N = n for the state counts of the cases: every stepper
// is instantiated for these four, not for all sixteen, which keeps the test's build short.
template <typename F>
void with_case_states(std::int32_t n, F&& f) {
  switch (n) {
    case 2: f.template operator()<2>(); return;
    case 5: f.template operator()<5>(); return;
    case 8: f.template operator()<8>(); return;
    case 16: f.template operator()<16>(); return;
  }
  ADD_FAILURE() << "no case has " << n << " states";
}

// Whether the last word decides, at L - 1, L, L + 1 and both ends of the word range, as the
// draw compared with the bound does.
::testing::AssertionResult decides_as_the_draw(double bound, std::uint64_t last_word) {
  constexpr std::uint64_t last = ~std::uint64_t{0};
  std::vector<std::uint64_t> words = {0, last, last_word};
  if (last_word > 0) words.push_back(last_word - 1);
  if (last_word < last) words.push_back(last_word + 1);
  for (const std::uint64_t word : words)
    if ((draw_of(word) < bound) != (word <= last_word))
      return ::testing::AssertionFailure()
             << std::hexfloat << "bound " << bound << std::hex << ": word " << word
             << " against last word " << last_word;
  return ::testing::AssertionSuccess();
}

TEST(Thresholds, EveryBoundOfTheTablesIsDecidedByItsLastWord) {
  for (const Case& c : cases()) {
    const gating::step_matrix::Matrix matrix = gating::step_matrix::of(c.scheme, c.dt);
    auto table = std::make_unique<gating::multinomial::Table>();
    ASSERT_EQ(gating::multinomial::make_table(matrix, *table), gating::Status::ok);
    const std::int32_t n = matrix.states;
    for (std::int32_t i = 0; i < n; ++i) {
      const gating::per_channel::Table& channels = table->channels;
      for (std::int32_t k = 0; k < n; ++k)
        ASSERT_TRUE(decides_as_the_draw(channels.bounds[i][k], channels.last_words[i][k]))
            << n << " states, dt " << c.dt << ", row " << i << ", entry " << k;
      const gating::multinomial::Row& row = table->rows[i];
      for (std::int32_t k = 0; k < row.destination_count; ++k)
        ASSERT_TRUE(decides_as_the_draw(row.leaver_bounds[k], row.leaver_last_words[k]))
            << n << " states, dt " << c.dt << ", leavers of row " << i << ", entry " << k;
    }
  }
}

// A Saru record seen through draw_double alone, as the array way draws: the steppers then
// compare doubles with the bounds.
struct DoublesOnly {
  Saru saru;
  double draw_double() { return saru.draw_double(); }
};

static_assert(gating::per_channel::DrawsWords<Saru>);
static_assert(!gating::per_channel::DrawsWords<DoublesOnly>);

// Every step of the per-channel and multinomial steppers (the table's, P's own, and the step
// of a cell in registers) by words and by doubles: the same vectors and the same records.
TEST(Thresholds, StepsByWordsAreTheStepsByDoubles) {
  for (const Case& c : cases()) {
    const gating::step_matrix::Matrix matrix = gating::step_matrix::of(c.scheme, c.dt);
    auto table = std::make_unique<gating::multinomial::Table>();
    ASSERT_EQ(gating::multinomial::make_table(matrix, *table), gating::Status::ok);
    with_case_states(matrix.states, [&]<std::int32_t N>() {
      gating::StepMatrix<N> sized{};
      for (std::int32_t i = 0; i < N; ++i)
        for (std::int32_t j = 0; j < N; ++j) sized.p[i][j] = matrix.p[i][j];
      for (const std::int32_t channels : {1, 7, 12, 13, 40, 300, 5000}) {
        std::int32_t by_words[4][N] = {};
        std::int32_t by_doubles[4][N] = {};
        for (auto& x : by_words) x[0] = channels;
        for (auto& x : by_doubles) x[0] = channels;
        Saru words[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
        DoublesOnly doubles[4] = {{{1, 2}}, {{3, 4}}, {{5, 6}}, {{7, 8}}};
        for (std::int32_t s = 0; s < 20; ++s) {
          ASSERT_EQ(gating::per_channel::step<N>(table->channels, channels, by_words[0], words[0]),
                    gating::per_channel::step<N>(table->channels, channels, by_doubles[0],
                                                 doubles[0]));
          ASSERT_EQ(gating::multinomial::step<N>(*table, channels, by_words[1], words[1]),
                    gating::multinomial::step<N>(*table, channels, by_doubles[1], doubles[1]));
          // With one state a row has no leavers' destinations, which g++ 12 cannot see are
          // never read: it warns of an unset row.
          if constexpr (N > 1) {
            ASSERT_EQ(gating::multinomial::step(sized, channels, by_words[2], words[2]),
                      gating::multinomial::step(sized, channels, by_doubles[2], doubles[2]));
          }
          gating::per_channel::move_channels(table->channels, channels, by_words[3], words[3]);
          gating::per_channel::move_channels(table->channels, channels, by_doubles[3], doubles[3]);
        }
        for (std::int32_t w = 0; w < 4; ++w) {
          for (std::int32_t s = 0; s < N; ++s)
            ASSERT_EQ(by_words[w][s], by_doubles[w][s])
                << "way " << w << ", " << N << " states, dt " << c.dt << ", " << channels
                << " channels, state " << s;
          ASSERT_EQ(words[w].lcg_state, doubles[w].saru.lcg_state);
          ASSERT_EQ(words[w].weyl_state, doubles[w].saru.weyl_state);
        }
      }
    });
  }
}

// The rows that a GPU holds in registers (selected by the channel's state) give every channel
// the destination that the table's row in memory gives, by words and by doubles.
template <typename Draws>
void expect_the_same_destinations(const gating::per_channel::Table& table, Draws draws) {
  with_case_states(table.states, [&]<std::int32_t N>() {
    if constexpr (N > 1) {
      const gating::per_channel::detail::ChannelMover<N, Draws> in_registers{table};
      const gating::per_channel::detail::ChannelMoverFromMemory<N, Draws> from_memory{table};
      for (std::int32_t from = 0; from < N; ++from)
        for (std::int32_t c = 0; c < 500; ++c) {
          Draws again = draws;
          ASSERT_EQ(in_registers.destination(from, draws), from_memory.destination(from, again))
              << N << " states, from " << from << ", draw " << c;
        }
    }
  });
}

TEST(Thresholds, RowsInRegistersGiveTheDestinationsOfTheTable) {
  for (const Case& c : cases()) {
    gating::per_channel::Table table;
    ASSERT_EQ(gating::per_channel::make_table(gating::step_matrix::of(c.scheme, c.dt), table),
              gating::Status::ok);
    expect_the_same_destinations(table, Saru{9, 10});
    expect_the_same_destinations(table, DoublesOnly{{9, 10}});
  }
}

}  // namespace

// The aggregated chain's sparse matrices over the occupancy table's rows, and its transient by
// uniformisation.
#include "gating/occupancy_chain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <numeric>
#include <utility>

#include "modules/error_codes.h"
#include "modules/math_utility.h"

namespace occtools::gating::occupancy_chain {

std::string_view status_text(Status status) { return message(status); }

namespace {

using math_utility::OccupancyRankingView;

// The checked single-channel rates and the chain that m channels make of them.
struct Chain {
  std::int32_t channels = 0;
  std::int32_t states = 0;
  std::int64_t rows = 0;
  std::array<double, max_states * max_states> rate{};  // q[a][b] at a * states + b, 0 for a == b
  std::array<double, max_states> exit{};               // sum over b != a of q[a][b], in b's order
  double lambda = 0;                                   // m max_a exit[a]

  double q(std::int32_t a, std::int32_t b) const { return rate[a * states + b]; }

  // The total rate at which the channels of `x` leave their states.
  double exit_of(const std::int32_t* x) const {
    double total = 0;
    for (std::int32_t a = 0; a < states; ++a) total += x[a] * exit[a];
    return total;
  }
};

bool is_finite_and_nonnegative(double value) {
  return value >= 0 && value <= std::numeric_limits<double>::max();
}

Status check_table(std::int32_t channels, std::int32_t states, Chain& chain) {
  if (channels < 0) return Status::channels_negative;
  if (states < 1 || states > max_states) return Status::states_out_of_range;
  chain.channels = channels;
  chain.states = states;
  chain.rows = math_utility::combination_wide(channels, states);
  return Status::ok;
}

Status check_rates(std::span<const double> rates, Chain& chain) {
  const std::int32_t n = chain.states;
  if (rates.size() != static_cast<std::size_t>(n) * n) return Status::rates_length;
  for (std::int32_t a = 0; a < n; ++a)
    for (std::int32_t b = 0; b < n; ++b)
      if (a != b && !is_finite_and_nonnegative(rates[a * n + b])) return Status::rate_invalid;
  double largest_exit = 0;
  for (std::int32_t a = 0; a < n; ++a) {
    for (std::int32_t b = 0; b < n; ++b) {
      if (a == b) continue;
      chain.rate[a * n + b] = rates[a * n + b];
      chain.exit[a] += rates[a * n + b];
    }
    largest_exit = std::max(largest_exit, chain.exit[a]);
  }
  chain.lambda = chain.channels * largest_exit;
  if (!(chain.lambda <= std::numeric_limits<double>::max() / 2)) return Status::total_rate_overflow;
  return Status::ok;
}

Status check_size(const Chain& chain) {
  const std::int64_t n = chain.states;
  if (chain.rows > max_rows || chain.rows * (n * (n - 1) + 1) > max_entries)
    return Status::table_too_large;
  return Status::ok;
}

Status check_chain(std::int32_t channels, std::int32_t states, std::span<const double> rates,
                   Chain& chain) {
  Status status = check_table(channels, states, chain);
  if (status == Status::ok) status = check_rates(rates, chain);
  if (status == Status::ok) status = check_size(chain);
  return status;
}

// The vector of the row after x's in the table's descending lexicographic order: the last state
// but one that holds a channel gives one to the state after it, which also takes the channels
// of the last state. x must not be the last row's vector (every channel in the last state).
void advance(std::int32_t* x, std::int32_t states) {
  std::int32_t k = states - 2;
  while (x[k] == 0) --k;
  const std::int32_t last = x[states - 1];
  x[states - 1] = 0;
  --x[k];
  x[k + 1] = last + 1;
}

// The rows one move away from a given row. In the ranking's terms the row of x is
// 1 + sum over s = 0 .. n - 2 of V(A_s - 1, n - s), with A_s the channels in the states after s.
// Moving a channel from state a to state b adds one to A_s for a <= s < b, or takes one from it
// for b <= s < a, and leaves the others: so the neighbour's row differs from x's by a sum of
// per-state differences of V, which prefix sums give in O(1) for each move.
class Moves {
 public:
  explicit Moves(OccupancyRankingView view) : view_(view) {}

  void set(const std::int32_t* x, std::int64_t row) {
    row_ = row;
    const std::int32_t n = view_.states;
    std::int32_t after = 0;
    for (std::int32_t s = n - 2; s >= 0; --s) {
      after += x[s + 1];
      after_[s] = after;
    }
    up_[0] = 0;
    down_[0] = 0;
    for (std::int32_t s = 0; s + 1 < n; ++s) {
      const std::int32_t d = n - s;
      const std::int64_t here = view_.vectors(after_[s] - 1, d);
      up_[s + 1] = up_[s] + (view_.vectors(after_[s], d) - here);
      down_[s + 1] = down_[s] + (here - view_.vectors(after_[s] - 2, d));
    }
  }

  // The 0-based row of x - e_a + e_b.
  std::int64_t row_after(std::int32_t a, std::int32_t b) const {
    return a < b ? row_ + (up_[b] - up_[a]) : row_ - (down_[a] - down_[b]);
  }

 private:
  OccupancyRankingView view_;
  std::int64_t row_ = 0;
  std::array<std::int32_t, max_states> after_{};
  std::array<std::int64_t, max_states> up_{};
  std::array<std::int64_t, max_states> down_{};
};

// Calls move(a, b) for each move a -> b of x's channels (x[a] > 0) in increasing order of the
// row it leads to, and diagonal() between the moves to rows before x's and those after it. A move
// to a lower state b < a gives a vector that comes before x (its entry b is larger, and the entries
// before b agree), so its row is lower; among those the smaller b comes first, then the larger a. A
// move to a higher state b > a gives a vector after x; among those the larger a comes first, then
// the smaller b.
template <typename Move, typename Diagonal>
void visit_moves(const std::int32_t* x, std::int32_t n, Move&& move, Diagonal&& diagonal) {
  for (std::int32_t b = 0; b < n; ++b)
    for (std::int32_t a = n - 1; a > b; --a)
      if (x[a] > 0) move(a, b);
  diagonal();
  for (std::int32_t a = n - 2; a >= 0; --a)
    if (x[a] > 0)
      for (std::int32_t b = a + 1; b < n; ++b) move(a, b);
}

struct Csr {
  std::vector<std::int64_t> row_pointers;
  std::vector<std::int32_t> columns;
  std::vector<double> values;
};

// The vectors of the table's rows in order, each handed to visit(x, r) with its 0-based row.
template <typename Visit>
void for_each_row(const Chain& chain, Visit&& visit) {
  std::array<std::int32_t, max_states> x{};
  x[0] = chain.channels;
  for (std::int64_t r = 0; r < chain.rows; ++r) {
    if (r > 0) advance(x.data(), chain.states);
    visit(x.data(), r);
  }
}

// A matrix over the table's rows whose row x holds weight(x, a, b) in the row of x - e_a + e_b,
// for each move with x[a] > 0 whose rate factor factor[a][b] is above 0, and, when
// `stores_diagonal`, diagonal(x) in its own column. The rows are visited twice: once to count
// the entries, once to write them.
template <bool stores_diagonal, typename Weight, typename Diagonal>
Csr fill_matrix(const Chain& chain, const OccupancyRankingView& view,
                const std::array<double, max_states * max_states>& factor, Weight&& weight,
                Diagonal&& diagonal) {
  const std::int32_t n = chain.states;
  std::array<std::int64_t, max_states> moves_from{};
  for (std::int32_t a = 0; a < n; ++a)
    for (std::int32_t b = 0; b < n; ++b) moves_from[a] += factor[a * n + b] > 0 ? 1 : 0;

  Csr csr;
  csr.row_pointers.resize(chain.rows + 1);
  csr.row_pointers[0] = 0;
  for_each_row(chain, [&](const std::int32_t* x, std::int64_t r) {
    std::int64_t entries = stores_diagonal ? 1 : 0;
    for (std::int32_t a = 0; a < n; ++a) entries += x[a] > 0 ? moves_from[a] : 0;
    csr.row_pointers[r + 1] = csr.row_pointers[r] + entries;
  });

  csr.columns.resize(csr.row_pointers[chain.rows]);
  csr.values.resize(csr.row_pointers[chain.rows]);
  std::int32_t* column = csr.columns.data();
  double* value = csr.values.data();
  Moves moves(view);
  for_each_row(chain, [&](const std::int32_t* x, std::int64_t r) {
    moves.set(x, r);
    visit_moves(
        x, n,
        [&](std::int32_t a, std::int32_t b) {
          if (!(factor[a * n + b] > 0)) return;
          *column++ = static_cast<std::int32_t>(moves.row_after(a, b));
          *value++ = weight(x, a, b);
        },
        [&] {
          if constexpr (stores_diagonal) {
            *column++ = static_cast<std::int32_t>(r);
            *value++ = diagonal(x);
          }
        });
  });
  return csr;
}

// The ranking of the chain's table. The checks have made sure that its counts can be formed, so
// the only refusal left is that their storage cannot be obtained.
math_utility::OccupancyRanking ranking_of(const Chain& chain) {
  std::int32_t status = error_codes::success;
  math_utility::OccupancyRanking ranking(chain.channels, chain.states, status);
  if (status != error_codes::success) throw std::bad_alloc();
  return ranking;
}

// The generator: x[a] q[a][b] for the move a -> b, and minus x's exit rate on the diagonal.
Csr generator_matrix(const Chain& chain) {
  const math_utility::OccupancyRanking ranking = ranking_of(chain);
  return fill_matrix<true>(
      chain, ranking.view(), chain.rate,
      [&](const std::int32_t* x, std::int32_t a, std::int32_t b) { return x[a] * chain.q(a, b); },
      [&](const std::int32_t* x) { return -chain.exit_of(x); });
}

// P = I + Q_m / Lambda, kept as what flows between rows in one step and what stays: p P is
// p[y] + (inflow(y) - p[y] leave[y]) in row y, where inflow(y) = sum over x != y of p[x] P(x, y)
// and leave[y] = sum over x != y of P(y, x). Written so, rather than with the diagonal
// 1 - leave[y], a row that its channels leave slowly keeps its own mass to full precision: a
// diagonal next to 1 would carry an absolute rounding of up to 2^-54, the same in every step,
// and over many steps that would drift the distribution.
struct Uniformised {
  Csr inflow;                 // row y: P(x, y) for the rows x that lead to y
  std::vector<double> leave;  // leave[y], from the very products that `inflow` holds
};

// An x that leads to y is y - e_a + e_b for a move a -> b of y's channels: it moves one of its
// x[b] = y[b] + 1 channels from b to a, at x[b] q[b][a] / Lambda. Row y's own leaving moves
// a -> b weigh y[a] q[a][b] / Lambda, the same product that the row it leads to holds.
Uniformised uniformised(const Chain& chain) {
  const std::int32_t n = chain.states;
  std::array<double, max_states * max_states> scaled{};  // q[b][a] / Lambda at a * n + b
  for (std::int32_t a = 0; a < n; ++a)
    for (std::int32_t b = 0; b < n; ++b) scaled[a * n + b] = chain.q(b, a) / chain.lambda;
  const math_utility::OccupancyRanking ranking = ranking_of(chain);
  Uniformised u;
  u.inflow = fill_matrix<false>(
      chain, ranking.view(), scaled,
      [&](const std::int32_t* y, std::int32_t a, std::int32_t b) {
        return (y[b] + 1) * scaled[a * n + b];
      },
      [](const std::int32_t*) { return 0.0; });
  u.leave.resize(chain.rows);
  for_each_row(chain, [&](const std::int32_t* y, std::int64_t r) {
    long double leave = 0;
    for (std::int32_t a = 0; a < n; ++a)
      for (std::int32_t b = 0; b < n; ++b)
        if (y[a] > 0) leave += y[a] * scaled[b * n + a];
    u.leave[r] = static_cast<double>(leave);
  });
  return u;
}

// ---- Uniformisation ----

// Steps of one piece at most: a piece's weights reach about 2^16 + 10 x 2^8 terms.
constexpr double piece_steps = 65536;
// The truncation allowed to each returned distribution, in the sum of absolute differences.
constexpr double truncation_budget = 1e-14;

// The Poisson weights of one piece, k = first to first + weights.size() - 1, adding up to 1.
struct PoissonWeights {
  std::int64_t first = 0;
  std::vector<double> weights;
};

// The Poisson(lambda) probabilities, formed from the mode outward by the ratios
// w(k + 1) / w(k) = lambda / (k + 1), with the mode's weight 1, and then scaled to add up to 1.
// Beyond the mode the ratios fall, so the weights after K add up to at most
// w(K) lambda / (K + 1 - lambda); below it they fall too, so those before L add up to at most
// w(L) L / (lambda - L). Each side stops once its bound is within `tail` of the weights kept.
//
// walk_right hands the weights after the mode, in turn, to keep(w), and returns the sum of
// the mode's weight and theirs.
template <typename Keep>
double walk_right(double lambda, double tail, Keep&& keep) {
  const auto mode = static_cast<std::int64_t>(lambda);
  double sum = 1.0;
  double w = 1.0;
  for (std::int64_t k = mode; w * lambda > tail * sum * (k + 1 - lambda); ++k) {
    w *= lambda / (k + 1);
    keep(w);
    sum += w;
  }
  return sum;
}

PoissonWeights poisson_weights(double lambda, double tail) {
  const auto mode = static_cast<std::int64_t>(lambda);
  std::vector<double> right{1.0};
  double sum = walk_right(lambda, tail, [&](double w) { right.push_back(w); });
  std::vector<double> left;
  double w = 1.0;
  for (std::int64_t k = mode; k > 0 && w * k > tail * sum * (lambda - k); --k) {
    w *= k / lambda;
    left.push_back(w);
    sum += w;
  }
  PoissonWeights result;
  result.first = mode - static_cast<std::int64_t>(left.size());
  result.weights.reserve(left.size() + right.size());
  result.weights.assign(left.rbegin(), left.rend());
  result.weights.insert(result.weights.end(), right.begin(), right.end());
  for (double& weight : result.weights) weight /= sum;
  return result;
}

// The sparse products that a piece of poisson_weights(lambda, tail) takes: one for each k from
// 1 to its last weight's.
std::int64_t products_of_piece(double lambda, double tail) {
  std::int64_t after_mode = 0;
  walk_right(lambda, tail, [&](double) { ++after_mode; });
  return static_cast<std::int64_t>(lambda) + after_mode;
}

// next = power P; with `accumulate`, also sum += w next.
template <bool accumulate>
void product(const Uniformised& u, const double* __restrict power, double* __restrict next,
             double* __restrict sum, double w) {
  const std::int64_t* row_pointers = u.inflow.row_pointers.data();
  const std::int32_t* columns = u.inflow.columns.data();
  const double* values = u.inflow.values.data();
  const double* leave = u.leave.data();
  const auto rows = static_cast<std::int64_t>(u.leave.size());
  for (std::int64_t r = 0; r < rows; ++r) {
    double inflow = 0;
    for (std::int64_t k = row_pointers[r]; k < row_pointers[r + 1]; ++k)
      inflow += values[k] * power[columns[k]];
    const double total = power[r] + (inflow - power[r] * leave[r]);
    next[r] = total;
    if constexpr (accumulate) sum[r] += w * total;
  }
}

// The work vectors of uniformisation: the terms p P^k in turn.
struct Work {
  std::vector<double> power;
  std::vector<double> next;
};

// p becomes sum over the piece's k of w(k) p P^k, scaled to add up to 1 as it does in exact
// arithmetic, so that the rounding of many pieces does not drift the total.
void advance_piece(const Uniformised& u, const PoissonWeights& poisson, std::vector<double>& p,
                   Work& work) {
  std::copy(p.begin(), p.end(), work.power.begin());
  const double first_weight = poisson.first == 0 ? poisson.weights[0] : 0.0;
  for (double& entry : p) entry *= first_weight;
  const std::int64_t last = poisson.first + static_cast<std::int64_t>(poisson.weights.size()) - 1;
  for (std::int64_t k = 1; k <= last; ++k) {
    if (k < poisson.first)
      product<false>(u, work.power.data(), work.next.data(), nullptr, 0.0);
    else
      product<true>(u, work.power.data(), work.next.data(), p.data(),
                    poisson.weights[k - poisson.first]);
    std::swap(work.power, work.next);
  }
  long double mass = 0;
  for (const double entry : p) mass += entry;
  const auto scale = static_cast<double>(1.0L / mass);
  for (double& entry : p) entry *= scale;
}

// The pieces that an interval of `steps` uniformisation steps is cut into.
std::int64_t pieces_of(double steps) {
  return steps > 0 ? static_cast<std::int64_t>(std::ceil(steps / piece_steps)) : 0;
}

Status check_distribution(const Chain& chain, std::span<const double> p0) {
  if (p0.size() != static_cast<std::size_t>(chain.rows)) return Status::distribution_length;
  long double sum = 0;
  for (const double entry : p0) {
    if (!is_finite_and_nonnegative(entry)) return Status::distribution_invalid;
    sum += entry;
  }
  if (!(std::fabs(sum - 1.0L) <= distribution_sum_tolerance)) return Status::distribution_invalid;
  return Status::ok;
}

Status check_times(const Chain& chain, std::span<const double> times) {
  double largest = 0;
  for (const double t : times) {
    if (!is_finite_and_nonnegative(t)) return Status::time_invalid;
    largest = std::max(largest, t);
  }
  if (chain.lambda * largest > max_steps) return Status::horizon_too_long;
  if (static_cast<double>(times.size()) * static_cast<double>(chain.rows) >
      static_cast<double>(max_output_values))
    return Status::output_too_large;
  return Status::ok;
}

std::vector<std::size_t> increasing_order(std::span<const double> times) {
  std::vector<std::size_t> order(times.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t i, std::size_t j) { return times[i] < times[j]; });
  return order;
}

// The course of a call: the order in which it takes the times, each from the one before, the
// pieces that their intervals are cut into, the truncation of each piece, and the sparse
// products that the pieces take in all.
struct Plan {
  std::vector<std::size_t> order;
  std::int64_t pieces = 0;
  double tail = 0;
  double products = 0;
};

Plan plan_of(const Chain& chain, std::span<const double> times) {
  Plan plan;
  plan.order = increasing_order(times);
  double before = 0;
  for (const std::size_t k : plan.order) {
    plan.pieces += pieces_of(chain.lambda * (times[k] - before));
    before = times[k];
  }
  plan.tail =
      truncation_budget / (4.0 * static_cast<double>(std::max<std::int64_t>(plan.pieces, 1)));
  before = 0;
  for (const std::size_t k : plan.order) {
    const double steps = chain.lambda * (times[k] - before);
    if (const std::int64_t cut = pieces_of(steps); cut > 0)
      plan.products += static_cast<double>(cut) *
                       static_cast<double>(products_of_piece(steps / double(cut), plan.tail));
    before = times[k];
  }
  return plan;
}

// The entries that the generator stores: one on the diagonal of every row, and one for each
// move a -> b at a positive rate in every row whose state a holds a channel, which are the
// rows of m - 1 channels over the n states.
double stored_entries(const Chain& chain) {
  if (chain.channels == 0) return static_cast<double>(chain.rows);
  std::int64_t moves = 0;
  for (std::int32_t a = 0; a < chain.states; ++a)
    for (std::int32_t b = 0; b < chain.states; ++b) moves += a != b && chain.q(a, b) > 0 ? 1 : 0;
  const std::int64_t rows_holding_a_channel =
      math_utility::combination_wide(chain.channels - 1, chain.states);
  return static_cast<double>(chain.rows) +
         static_cast<double>(moves) * static_cast<double>(rows_holding_a_channel);
}

Status check_work(const Chain& chain, const Plan& plan) {
  return stored_entries(chain) * plan.products > max_work ? Status::work_too_large : Status::ok;
}

std::vector<double> transient_of(const Chain& chain, std::span<const double> p0,
                                 std::span<const double> times, const Plan& plan) {
  const auto rows = static_cast<std::size_t>(chain.rows);
  std::vector<double> distributions(times.size() * rows);
  std::vector<double> p(p0.begin(), p0.end());
  // Nothing moves without a step, so a call whose every time is 0 (or whose chain has no rate)
  // builds no matrix.
  Uniformised u;
  Work work;
  if (plan.pieces > 0) {
    u = uniformised(chain);
    work.power.resize(rows);
    work.next.resize(rows);
  }
  double before = 0;
  for (const std::size_t k : plan.order) {
    const double steps = chain.lambda * (times[k] - before);
    const std::int64_t cut = pieces_of(steps);
    if (cut > 0) {
      const PoissonWeights poisson = poisson_weights(steps / static_cast<double>(cut), plan.tail);
      for (std::int64_t piece = 0; piece < cut; ++piece) advance_piece(u, poisson, p, work);
    }
    std::copy(p.begin(), p.end(), distributions.begin() + static_cast<std::ptrdiff_t>(k * rows));
    before = times[k];
  }
  return distributions;
}

}  // namespace

Status aggregated_generator(std::int32_t channels, std::int32_t states,
                            std::span<const double> rates, Generator& generator) {
  Chain chain;
  const Status status = check_chain(channels, states, rates, chain);
  if (status != Status::ok) return status;
  try {
    Csr csr = generator_matrix(chain);
    generator.channels = channels;
    generator.states = states;
    generator.rows = chain.rows;
    generator.row_pointers = std::move(csr.row_pointers);
    generator.columns = std::move(csr.columns);
    generator.values = std::move(csr.values);
  } catch (const std::bad_alloc&) {
    return Status::out_of_memory;
  }
  return Status::ok;
}

Status transient(std::int32_t channels, std::int32_t states, std::span<const double> rates,
                 std::span<const double> p0, std::span<const double> times,
                 std::vector<double>& distributions) {
  Chain chain;
  Status status = check_chain(channels, states, rates, chain);
  if (status == Status::ok) status = check_distribution(chain, p0);
  if (status == Status::ok) status = check_times(chain, times);
  if (status != Status::ok) return status;
  try {
    const Plan plan = plan_of(chain, times);
    if (status = check_work(chain, plan); status != Status::ok) return status;
    distributions = transient_of(chain, p0, times, plan);
  } catch (const std::bad_alloc&) {
    return Status::out_of_memory;
  }
  return Status::ok;
}

}  // namespace occtools::gating::occupancy_chain

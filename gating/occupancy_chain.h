// The aggregated chain of m independent identical channels: its generator over the rows of
// count_ball2bin's table, and its transient distribution, computed exactly by uniformisation.
//
// A channel moves among n states with the rates q[i][j] per ms (i != j). m of them, each on its
// own, make a Markov chain on the occupancy vectors x (x[s] channels in state s, summing to m):
// from x, the rate of x - e_i + e_j is x[i] q[i][j], and no other move has a rate. This chain is
// the exact law of a cell's occupancy, the reference that every stepper of a cell is measured
// against, and the master equation of small models and fits.
//
// Row order. The chain's states are numbered as the rows of count_ball2bin(m, n): the vectors in
// descending lexicographic order, row r + 1 of that table (1-based) being index r here (0-based)
// in every array below, as math_utility::OccupancyRanking gives it (index = row_of(x) - 1).
//
// Rates. `rates` is the single channel's n x n matrix, row-major: rates[i * n + j] = q[i][j],
// per unit of time (ms in occtools' models). Its diagonal entries are not read; each off-diagonal
// one must be finite and 0 or more.
//
// Limits. The chain has R = C(m + n - 1, m) states. Both calls accept n from 1 to 16, m >= 0,
// R <= max_rows and R x (n (n - 1) + 1) <= max_entries, a bound on the stored entries: so up to
// 10^6 rows for every n <= 16 and 10^7 rows for n <= 5. The generator's storage is then at most
// 12 bytes per entry and 8 per row, about 3.2 GB at the bound; the transient needs at most the
// same for its matrix, four vectors of R doubles, and the distributions it returns, whose size
// it bounds too (below).
//
// Work. `transient` takes one sparse product over the generator's stored entries for each
// uniformisation step, and refuses a call whose work, stored entries x products, exceeds
// max_work: on this project's 15-core development machine, shared with other work, one core
// did 1.2 x 10^8 to 8 x 10^8 of these units per second (the slowest for 10^7 rows, whose
// vectors do not fit in the caches; 240 ms per step), so the largest accepted call takes about
// one to five minutes, besides the few seconds that building the matrix of the largest tables
// takes. So 10^7 rows at n = 2 (3 x 10^7 entries) take about 1,000 steps at most, 1,001 rows
// at n = 2 about 10^7, and a chain of a few rows is held by max_steps alone.
//
// Refusals. Each call checks everything before it allocates anything (but the order of the
// times, from which `transient` counts its products) and returns a Status;
// what it was to fill is left exactly as it was on every status but success. No call ends the
// process, prints, writes a file or starts a thread, and no exception leaves it: storage that
// cannot be obtained is the status out_of_memory. The calls share no state, so several may run
// at once on different threads.
#pragma once

#include "gating/legacy_names.h"
#include "gating/status.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace occtools::gating::occupancy_chain {

inline constexpr std::int32_t max_states = 16;
inline constexpr std::int64_t max_rows = 10'000'000;
inline constexpr std::int64_t max_entries = std::int64_t{1} << 28;
// The most uniformisation steps, Lambda x (largest time), that `transient` takes on.
inline constexpr double max_steps = 1e8;
// The most values, times x rows, that `transient` returns (8 GiB of doubles).
inline constexpr std::int64_t max_output_values = std::int64_t{1} << 30;
// The most work, generator entries x sparse products, that `transient` takes on.
inline constexpr double max_work = 3e10;
// How far p0's entries may add up from 1.
inline constexpr double distribution_sum_tolerance = 1e-12;

// The chain's refusals are values of the one status of gating/ (<gating/status.h>), checked
// in the order that each call gives below.
using Status = gating::Status;

// One sentence that says what the status means, for a message to the user.
std::string_view status_text(Status status);

// The generator Q_m as a compressed sparse row matrix of `rows` x `rows`, 0-based: the entries
// of row r are at positions row_pointers[r] to row_pointers[r + 1] - 1 of `columns` and
// `values`, their columns strictly increasing (the layout of scipy.sparse.csr_array(
// (values, columns, row_pointers))). Row r holds x[i] q[i][j] in the column of x - e_i + e_j for
// every i != j with x[i] > 0 and q[i][j] > 0, where x is row r's vector, and its diagonal
// entry, always stored (0 where no channel can move): -sum_i x[i] (sum_{j != i} q[i][j]), each
// inner sum taken in the order of j, so each row adds up to 0 within rounding.
struct Generator {
  std::int32_t channels = 0;
  std::int32_t states = 0;
  std::int64_t rows = 0;
  std::vector<std::int64_t> row_pointers;  // rows + 1 values, from 0 to the number of entries
  std::vector<std::int32_t> columns;
  std::vector<double> values;
};

// Builds the generator of m = `channels` channels with the single-channel rates `rates` of
// n = `states` states into `generator`, in O(R n^2) time. Refused, checked in this order:
// channels_negative, states_out_of_range, rates_length, rate_invalid, total_rate_overflow,
// table_too_large; then out_of_memory.
Status aggregated_generator(std::int32_t channels, std::int32_t states,
                            std::span<const double> rates, Generator& generator);

// The distributions p(t) = p0 exp(Q_m t) of the chain started from the distribution `p0` (R
// values in row order), at each of `times` (any order, repeats allowed; 0 gives p0 itself).
// `distributions` becomes times.size() x R values: p(times[k]) at positions k R to (k + 1) R - 1.
//
// Method: uniformisation with Lambda = m max_i sum_{j != i} q[i][j], the largest exit rate of
// any row, and P = I + Q_m / Lambda, a matrix of nonnegative entries whose rows add up to 1:
// p(t) = sum_k Poisson(k; Lambda t) p0 P^k, each term p P by one sparse product, formed as
// p[y] + (the inflow to y - p[y] x the rate of leaving y / Lambda) so that rows that are left
// slowly keep full precision. The times are taken in increasing order, each from the one before
// it; each interval is cut into pieces of at most 2^16 steps (Lambda tau <= 65536). Within a
// piece the Poisson weights are computed outward from the mode and scaled to add up to 1, never
// from exp(-Lambda tau), so none that is kept underflows however large Lambda t is. A piece
// keeps the weights from k = L to K, cut where a geometric bound puts each tail below
// 10^-14 / (4 x the call's number of pieces) of the kept weights: the truncation moves each
// returned distribution by at most 10^-14 in the sum of absolute differences. Each piece's
// result is scaled to add up to 1, as it does in exact arithmetic. Rounding perturbs each step
// by about 2^-53 relative; the error it leaves grows with the steps that the chain takes to
// forget its start. Measured against the exact multinomial laws (largest absolute difference):
// below 10^-16 for 37 potassium-like channels over 300 steps, and about 2 x 10^-14 for a stiff
// three-state chain over 3 x 10^5 steps. The work is one sparse product over R rows and their
// entries for each step: an interval of Lambda tau steps between two distinct times takes about
// Lambda tau + 10 sqrt(Lambda tau) + 20 of them, so many closely spaced times cost more than
// their steps alone.
//
// Refused, checked in this order: the refusals of aggregated_generator, distribution_length,
// distribution_invalid, time_invalid, horizon_too_long, output_too_large, work_too_large (the
// generator's stored entries, as aggregated_generator stores them, x the sparse products that
// the intervals of the times take, counted before any of them is taken, above max_work); then
// out_of_memory.
Status transient(std::int32_t channels, std::int32_t states, std::span<const double> rates,
                 std::span<const double> p0, std::span<const double> times,
                 std::vector<double>& distributions);

}  // namespace occtools::gating::occupancy_chain

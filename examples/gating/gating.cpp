// The reference simulation of stochastic channel gating, as a program: its settings from the
// command line (gating --help lists them), its time course to a table file, its run log to
// log_file.txt beside that file (run_log.h). Exit status 0 on success, 2 when a setting cannot be
// used or the run fails; a file already at the output's name is then left as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <gating/step_matrix.h>
#include <modules/error_codes.h>
#include <textio/signals.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cell_grid.h"
#include "cells_file.h"
#include "master_equation.h"
#include "printable_text.h"
#include "rank_split.h"
#include "run_log.h"
#include "settings.h"
#include "steady_start.h"
#include "time_course.h"

namespace {

namespace codes = error_codes;

constexpr int refused = 2;

int refuse(const std::string& message) {
  std::fprintf(stderr, "gating: %s\n", message.c_str());
  return refused;
}

// What a status code of the grid's calls means for this run.
std::string grid_failure(std::int32_t status, const simulation::Settings& settings) {
  switch (status) {
    case codes::err_occupancy_counts_invalid:
      return "the occupancy table of " + std::to_string(settings.channels) +
             " channels has 2^63 or more rows: fewer channels per cell";
    case codes::err_occupancy_allocate_mem:
      return "the occupancy table's counts cannot be stored in memory";
    case codes::err_invalid_data_setting:
      return "the array way would need more than 2^31 - 1 draws per cell between records: "
             "record more often or draw in the kernel";
    case codes::err_cuda_allocate_mem:
      return std::string("the grid's device memory cannot be had: ") +
             simulation::last_runtime_error();
    default: return std::string("the device failed: ") + simulation::last_runtime_error();
  }
}

// The directory of the output file, where the run log goes too, or a refusal.
std::variant<std::string, std::string> output_directory(const std::string& output) {
  const std::string directory = std::filesystem::path(output).parent_path().string();
  const std::string where = directory.empty() ? "." : directory;
  if (std::filesystem::path(output).filename() == simulation::RunLog::file_name)
    return std::variant<std::string, std::string>(
        std::in_place_index<1>, "the output file '" + output + "' would take the run log's name");
  std::error_code error;
  if (!std::filesystem::is_directory(where, error) || access(where.c_str(), W_OK) != 0)
    return std::variant<std::string, std::string>(
        std::in_place_index<1>, "the output file's directory '" + where +
                                    "' is not a directory that this process can write");
  return std::variant<std::string, std::string>(std::in_place_index<0>, where);
}

// Whether the file at `path` (through its links) is the file of `status`.
bool is_file_of(const std::string& path, const struct stat& status) {
  struct stat at_path;
  return ::stat(path.c_str(), &at_path) == 0 && at_path.st_dev == status.st_dev &&
         at_path.st_ino == status.st_ino;
}

// A refusal when the output would replace the rates file, under any of its names (links and
// hard links too).
std::string rates_file_conflict(const simulation::Settings& settings) {
  struct stat scheme;
  if (settings.scheme_kind == simulation::SchemeKind::rates_file &&
      ::stat(settings.scheme_name.c_str(), &scheme) == 0 && is_file_of(settings.output, scheme))
    return "the output file '" + settings.output + "' is the rates file '" + settings.scheme_name +
           "', which the table would replace";
  return {};
}

// Moves the grid and the single channel's distribution from step `from` to step `to`, each
// stretch between voltage steps with the rates that hold during it.
std::int32_t advance(simulation::CellGrid& grid, simulation::ChannelDistribution& channel,
                     const simulation::Settings& settings, std::int64_t from, std::int64_t to) {
  for (std::int64_t step = from; step < to;) {
    const std::int64_t end = std::min(to, settings.next_voltage_step(step));
    const simulation::ChannelScheme scheme = settings.scheme_at(settings.voltage_at(step));
    const auto steps = static_cast<std::int32_t>(end - step);
    std::int32_t status = grid.set_scheme(scheme);
    if (status == codes::success) status = grid.advance(steps, settings.drawing);
    if (status != codes::success) return status;
    // The cells' step matrix, which the settings have made at each of the run's voltages.
    occtools::gating::step_matrix::Matrix matrix;
    if (scheme.step_matrix(settings.dt, matrix) != occtools::gating::Status::ok)
      return codes::err_invalid_data_setting;
    channel.advance(matrix, steps);
    step = end;
  }
  return codes::success;
}

std::string log_record(const simulation::RunLog& log, std::int64_t record, std::int64_t records,
                       double t) {
  char line[96];
  std::snprintf(line, sizeof line, "record %lld of %lld: t = %.10g ms",
                static_cast<long long>(record), static_cast<long long>(records), t);
  return log.add(line);
}

// Whether two names reach one file, or would: the same file under any of its names when it
// exists, else the same place.
bool same_file(const std::string& a, const std::string& b) {
  struct stat status;
  if (::stat(a.c_str(), &status) == 0) return is_file_of(b, status);
  std::error_code error;
  return std::filesystem::weakly_canonical(a, error) == std::filesystem::weakly_canonical(b, error);
}

// A refusal when the cells' file would replace the table, the rates file or the run log.
std::string cells_file_conflict(const simulation::Settings& settings,
                                const simulation::RunLog& log) {
  const std::string& cells = settings.cells_output;
  if (same_file(cells, settings.output))
    return "the cells' file '" + cells + "' is the output file '" + settings.output + "'";
  if (is_file_of(cells, log.status())) return "the cells' file '" + cells + "' is the run log";
  struct stat scheme;
  if (settings.scheme_kind == simulation::SchemeKind::rates_file &&
      ::stat(settings.scheme_name.c_str(), &scheme) == 0 && is_file_of(cells, scheme))
    return "the cells' file '" + cells + "' is the rates file, which it would replace";
  return {};
}

// The run log and the cells' file, made ready by rank 0 before the run: what is wrong with the
// output's place, the log or the cells' file, or nothing.
std::string prepare_files(const simulation::Settings& settings, std::int64_t records,
                          std::optional<simulation::RunLog>& log,
                          std::unique_ptr<simulation::CellsFile>& cells_file) {
  const auto directory = output_directory(settings.output);
  if (directory.index() == 1) return std::get<1>(directory);
  if (std::string conflict = rates_file_conflict(settings); !conflict.empty()) return conflict;
  auto opened = simulation::RunLog::open(std::get<0>(directory), settings.output);
  if (auto* refusal = std::get_if<std::string>(&opened)) return *refusal;
  log.emplace(std::move(std::get<simulation::RunLog>(opened)));
  if (is_file_of(settings.output, log->status()))
    return "the output file '" + settings.output + "' is the run log";
  if (settings.cells_output.empty()) return {};
  if (std::string conflict = cells_file_conflict(settings, *log); !conflict.empty())
    return conflict;
  const std::string room = simulation::check_room(
      settings.cells_output,
      simulation::cells_file_bytes(records, settings.grid_cells(), settings.states()));
  if (!room.empty()) return room;
  cells_file = std::make_unique<simulation::CellsFile>(settings.cells_output, records,
                                                       settings.grid_cells(), settings.states());
  return cells_file->error();
}

// Every rank's verdict on `failure`, this rank's message or an empty text: nothing when every
// rank is ok; otherwise status 2 on every rank, each failing one printing its message.
std::optional<int> verdict(const std::string& failure) {
  if (simulation::ranks::all_ok(failure.empty())) return std::nullopt;
  return failure.empty() ? refused : refuse(failure);
}

int run(const simulation::Settings& settings) {
  const std::int64_t records = settings.steps / settings.record_every + 1;
  const bool leads = simulation::ranks::leads();
  std::optional<simulation::RunLog> log;
  std::unique_ptr<simulation::CellsFile> cells_file;
  const std::optional<simulation::CellRange> share =
      simulation::ranks::share_of(settings.grid_cells());
  std::string failure;
  if (!share) failure = "there are more processes than the grid's cells";
  if (leads && failure.empty()) failure = prepare_files(settings, records, log, cells_file);
  if (const auto status = verdict(failure)) return *status;

  const simulation::ChannelScheme first = settings.scheme_at(settings.voltage_at(0));
  std::int32_t status = codes::success;
  simulation::CellGrid grid(settings.grid, settings.channels, first, settings.dt, settings.method,
                            settings.seed, status, *share);
  simulation::ChannelDistribution channel(first.states());
  if (status == codes::success && settings.steady_start) {
    // checked with the settings
    std::vector<double> law = *simulation::stationary_law(first.rates());
    status = grid.draw_occupancies(law);
    channel = simulation::ChannelDistribution(std::move(law));
  }
  if (const auto verdict_of_grid =
          verdict(status == codes::success ? std::string() : grid_failure(status, settings)))
    return *verdict_of_grid;
  simulation::TimeCourse course(
      settings.channels, settings.grid_cells(), first.states(),
      settings.conduction ? simulation::current_columns() : std::vector<std::string>{});

  std::vector<std::int64_t> mine;
  std::vector<std::int64_t> rows;
  std::string log_failure;  // rank 0's, which every rank agrees on at the next verdict
  for (std::int64_t record = 0; record < records; ++record) {
    const std::int64_t step = record * settings.record_every;
    if (record > 0) status = advance(grid, channel, settings, step - settings.record_every, step);
    if (status == codes::success) status = grid.copy_rows(mine);
    std::string step_failure = std::move(log_failure);
    if (step_failure.empty() && status == simulation::err_step_refused)
      step_failure = std::string("a cell's step was refused on the device, the run stops: ") +
                     occtools::gating::message(grid.refusal());
    else if (step_failure.empty() && status != codes::success)
      step_failure = grid_failure(status, settings);
    if (const auto verdict_of_step = verdict(step_failure)) return *verdict_of_step;
    simulation::ranks::gather_rows(mine, rows);
    if (!leads) continue;
    const double t = static_cast<double>(step) * settings.dt;
    if (cells_file) cells_file->add(rows, grid.ranking());
    const std::vector<double> means = simulation::mean_occupancy(rows, grid.ranking());
    std::vector<double> current;
    if (settings.conduction) {
      const simulation::Current i = simulation::current_of(
          *settings.conduction, settings.voltage_at(step), means, channel.probabilities(),
          settings.channels, static_cast<double>(settings.grid_cells()));
      current = {i.mean, i.master, i.se};
    }
    course.add(t, means, channel.probabilities(), current);
    log_failure = log_record(*log, record + 1, records, t);
  }

  if (!leads) return verdict("").value_or(0);
  std::vector<std::string> header = {"gating: the reference simulation of channel gating"};
  for (std::string& line : simulation::describe(settings)) header.push_back(std::move(line));
  header.push_back(
      "columns: t in ms; for each state k, mean_k the simulated mean channels per cell, "
      "master_k the master equation's, se_k the standard error of mean_k under it" +
      std::string(settings.conduction
                      ? "; current the mean current per cell in fA at the voltage from t on, "
                        "current_master the master equation's, current_se its standard error"
                      : ""));
  failure = std::move(log_failure);
  if (failure.empty()) failure = simulation::write_time_course(settings.output, header, course);
  if (failure.empty())
    failure = log->add("time course written to " + simulation::printable(settings.output));
  if (failure.empty() && cells_file) {
    failure = cells_file->commit();
    if (failure.empty())
      failure = log->add("every cell's occupancy written to " +
                         simulation::printable(settings.cells_output));
  }
  return verdict(failure).value_or(0);
}

// What the command line asks for, done on every rank; only rank 0 prints.
int run_command(const simulation::CommandLine& command) {
  const bool leads = simulation::ranks::leads();
  if (std::holds_alternative<simulation::HelpRequest>(command)) {
    if (leads) std::fputs(simulation::usage().data(), stdout);
    return 0;
  }
  if (const auto* refusal = std::get_if<simulation::Refusal>(&command)) {
    if (leads) std::fprintf(stderr, "%s\n", refusal->message.c_str());
    return refused;
  }
  try {
    return run(std::get<simulation::Settings>(command));
  } catch (const std::bad_alloc&) {
    return refuse(
        "the run needs more memory than this process can have: fewer cells, or "
        "fewer records");
  }
}

}  // namespace

// A run-end signal (SIGINT, SIGTERM, ...) removes the table's temporary file, as in occgen, and
// leaves a file already at the output's name as it was.
int main(int argc, char** argv) {
  textio::handle_run_end_signals();
  simulation::ranks::start(argc, argv);
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const int status = run_command(simulation::parse_command_line(arguments));
  simulation::ranks::finish();
  return status;
}

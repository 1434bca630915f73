// The reference simulation of stochastic channel gating, as a program: its settings from the
// command line (gating --help lists them), its time course to a table file, its run log to
// log_file.txt beside that file. Exit status 0 on success, 2 when a setting cannot be used or
// the run fails; a file already at the output's name is then left as it was.
#include <unistd.h>

#include <gating/step_matrix.h>
#include <modules/error_codes.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cell_grid.h"
#include "cells_file.h"
#include "master_equation.h"
#include "rank_split.h"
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
std::variant<std::string, std::string> log_directory(const std::string& output) {
  const std::string directory = std::filesystem::path(output).parent_path().string();
  const std::string where = directory.empty() ? "." : directory;
  if (std::filesystem::path(output).filename() == codes::log_file.trimmed())
    return std::variant<std::string, std::string>(
        std::in_place_index<1>, "the output file '" + output + "' would take the run log's name");
  std::error_code error;
  if (!std::filesystem::is_directory(where, error) || access(where.c_str(), W_OK) != 0)
    return std::variant<std::string, std::string>(
        std::in_place_index<1>, "the output file's directory '" + where +
                                    "' is not a directory that this process can write");
  const std::size_t room = codes::filename_length - 1 - codes::log_file.trimmed().size();
  if (where.size() > room)
    return std::variant<std::string, std::string>(
        std::in_place_index<1>, "the output file's directory '" + where + "' is longer than " +
                                    std::to_string(room) +
                                    " characters, which the run log cannot name");
  return std::variant<std::string, std::string>(std::in_place_index<0>, where);
}

// Moves the grid and the single channel's distribution from step `from` to step `to`, each
// stretch between voltage steps with the rates that hold during it.
std::int32_t advance(simulation::CellGrid& grid, simulation::ChannelDistribution& channel,
                     const simulation::Settings& settings, std::int64_t from, std::int64_t to) {
  for (std::int64_t step = from; step < to;) {
    const std::int64_t end = std::min(to, settings.next_voltage_step(step));
    const occtools::gating::rates::Rates scheme = settings.scheme_at(settings.voltage_at(step));
    const auto steps = static_cast<std::int32_t>(end - step);
    std::int32_t status = grid.set_scheme(scheme);
    if (status == codes::success) status = grid.advance(steps, settings.drawing);
    if (status != codes::success) return status;
    channel.advance(occtools::gating::step_matrix::of(scheme, settings.dt), steps);
    step = end;
  }
  return codes::success;
}

void log_record(std::int64_t record, std::int64_t records, double t) {
  char line[96];
  std::snprintf(line, sizeof line, "record %lld of %lld: t = %.10g ms",
                static_cast<long long>(record), static_cast<long long>(records), t);
  codes::write2log(line);
}

// The run log's directory and the cells' file, made ready by rank 0 before the run: an empty
// text, or what is wrong.
std::string prepare_files(const simulation::Settings& settings, std::int64_t records,
                          std::unique_ptr<simulation::CellsFile>& cells_file) {
  const auto directory = log_directory(settings.output);
  if (directory.index() == 1) return std::get<1>(directory);
  codes::where2save = std::get<0>(directory);
  if (settings.cells_output.empty()) return {};
  const std::string room = simulation::check_room(
      settings.cells_output,
      simulation::cells_file_bytes(records, settings.grid_cells(), settings.states()));
  if (!room.empty()) return room;
  cells_file = std::make_unique<simulation::CellsFile>(settings.cells_output, records,
                                                       settings.grid_cells(), settings.states());
  return cells_file->error();
}

// Every rank's verdict on `failure`, this rank's message or an empty text: 0 when every rank
// is ok; otherwise status 2 on every rank, each failing one printing its message.
std::optional<int> verdict(const std::string& failure) {
  if (simulation::ranks::all_ok(failure.empty())) return std::nullopt;
  return failure.empty() ? refused : refuse(failure);
}

int run(const simulation::Settings& settings) {
  const std::int64_t records = settings.steps / settings.record_every + 1;
  const bool leads = simulation::ranks::leads();
  std::unique_ptr<simulation::CellsFile> cells_file;
  const std::optional<simulation::CellRange> share =
      simulation::ranks::share_of(settings.grid_cells());
  std::string failure;
  if (!share) failure = "there are more processes than the grid's cells";
  if (leads && failure.empty()) failure = prepare_files(settings, records, cells_file);
  if (const auto status = verdict(failure)) return *status;

  const occtools::gating::rates::Rates first = settings.scheme_at(settings.voltage_at(0));
  std::int32_t status = codes::success;
  simulation::CellGrid grid(settings.grid, settings.channels, first, settings.dt, settings.method,
                            settings.seed, status, *share);
  simulation::ChannelDistribution channel(first.states);
  if (status == codes::success && settings.steady_start) {
    std::vector<double> law = *simulation::stationary_law(first);  // checked with the settings
    status = grid.draw_occupancies(law);
    channel = simulation::ChannelDistribution(std::move(law));
  }
  if (const auto verdict_of_grid =
          verdict(status == codes::success ? std::string() : grid_failure(status, settings)))
    return *verdict_of_grid;
  simulation::TimeCourse course(
      settings.channels, settings.grid_cells(), first.states,
      settings.conduction ? simulation::current_columns() : std::vector<std::string>{});

  std::vector<std::int64_t> mine;
  std::vector<std::int64_t> rows;
  for (std::int64_t record = 0; record < records; ++record) {
    const std::int64_t step = record * settings.record_every;
    if (record > 0) status = advance(grid, channel, settings, step - settings.record_every, step);
    if (status == codes::success) status = grid.copy_rows(mine);
    if (const auto verdict_of_step =
            verdict(status == codes::success ? std::string() : grid_failure(status, settings)))
      return *verdict_of_step;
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
    log_record(record + 1, records, t);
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
  failure = simulation::write_time_course(settings.output, header, course);
  if (failure.empty()) codes::write2log("time course written to " + settings.output);
  if (failure.empty() && cells_file) {
    failure = cells_file->commit();
    if (failure.empty())
      codes::write2log("every cell's occupancy written to " + settings.cells_output);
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
  return run(std::get<simulation::Settings>(command));
}

}  // namespace

int main(int argc, char** argv) {
  simulation::ranks::start(argc, argv);
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const int status = run_command(simulation::parse_command_line(arguments));
  simulation::ranks::finish();
  return status;
}

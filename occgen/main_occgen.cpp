// occgen: writes the table of every occupancy vector of a number of identical channels over a
// number of states per channel, one vector per line, to a text file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "modules/error_codes.h"
#include "modules/math_utility.h"
#include "modules/matrix.h"
#include "modules/matrix_utility.h"
#include "occgen/table_pages.h"
#include "textio/fixed_text.h"
#include "textio/internal_read.h"
#include "textio/program.h"
#include "textio/records.h"
#include "textio/run_end.h"
#include "textio/signals.h"
#include "textio/units.h"

namespace main_occgen {

using error_codes::FileNameText;

// The run-level variables of the main program.
struct RunVariables {
  std::int32_t ierr = error_codes::success;
  std::int32_t num_channels = 0;
  std::int32_t num_states_per_channel = 0;
  FileNameText filename;
};

void print_prog_help(std::string_view prog) {
  textio::write_list(textio::stdout_unit, {prog, " <arg1> <arg2> <arg3>"});
  textio::write_list(textio::stdout_unit, {"<arg1> = num channels"});
  textio::write_list(textio::stdout_unit, {"<arg2> = num states per channel"});
  textio::write_list(textio::stdout_unit, {"<arg3> = output filename"});
}

// Argument n read as one integer field of its first ten characters.
std::int32_t read_count(std::int32_t n) {
  const FileNameText arg_content{textio::get_arg(n, error_codes::filename_length)};
  return textio::read_internal_int(arg_content.text(), "(I10)");
}

// Argument n as the output file name. A name longer than its 100-character text (trailing
// blanks aside) would be cut to the name of another file, so the run is refused instead,
// before anything is opened.
FileNameText file_name_argument(std::int32_t n) {
  const std::size_t length = textio::trim_trailing_blanks(textio::arg_text(n)).size();
  if (length > error_codes::filename_length)
    textio::stop_run("occgen: refused: the output file name has " + std::to_string(length) +
                         " characters; it may have at most " +
                         std::to_string(error_codes::filename_length),
                     1);
  return FileNameText{textio::get_arg(n, error_codes::filename_length)};
}

// Reports the argument count; with three arguments or more reads the counts and the file
// name into `run` and returns success, otherwise prints the usage text and returns
// err_file_invalid_data.
std::int32_t prog_get_info(RunVariables& run) {
  const std::int32_t num_args = textio::arg_count();
  const FileNameText prog_name{textio::get_arg(0, error_codes::filename_length)};
  textio::write_list(textio::stdout_unit, {"num_args:", num_args});
  if (num_args <= 2) {
    print_prog_help(prog_name.trimmed());
    return error_codes::err_file_invalid_data;
  }
  run.num_channels = read_count(1);
  run.num_states_per_channel = read_count(2);
  run.filename = file_name_argument(3);
  return error_codes::success;
}

// Builds the state table of numchan channels over numstate states, reports its counts and
// extents on standard output, writes it to `filename` (to standard output without one) and
// stops the run.
[[noreturn]] void export_umat(std::int32_t numchan, std::int32_t numstate,
                              std::optional<std::string_view> filename = std::nullopt) {
  const std::int32_t balls = numchan;
  const std::int32_t bins = numstate;
  occ::IntegerMatrix iui;
  std::int32_t irows = 0;
  std::int32_t icols = 0;
  math_utility::set_table_write_hook(table_pages::provide_pages_while_written);
  math_utility::count_ball2bin(balls, bins, iui, irows, icols);
  textio::write_list(textio::stdout_unit, {"balls, bins: ", balls, bins});
  textio::write_list(textio::stdout_unit, {"irows, icols: ", irows, icols});
  if (filename)
    matrix_utility::print_mat(iui, irows, icols, *filename);
  else
    matrix_utility::print_mat(iui, irows, icols);
  // The table has been written. Its pages go back to the platform on a few processors now,
  // instead of one by one on a single processor as the process ends.
  table_pages::return_pages(iui.data(), iui.size() * std::int64_t{sizeof(std::int32_t)});
  textio::stop_run();
}

void occgen() {
  RunVariables run;
  run.ierr = prog_get_info(run);
  if (run.ierr == error_codes::success)
    export_umat(run.num_channels, run.num_states_per_channel, run.filename.text());
}

}  // namespace main_occgen

// A signal that ends the run leaves the output file as it was, and a reader that goes away
// or the file-size limit end it with a report.
int main(int argc, char** argv) {
  textio::handle_run_end_signals();
  textio::run_program(argc, argv, main_occgen::occgen);
}

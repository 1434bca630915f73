// The ends of a run: stop, normal end, and the fatal end of a failed subscript check.
#include "textio/run_end.h"

#include <cstdlib>

#include "textio/detail/clean_up.h"
#include "textio/detail/fp_flags.h"
#include "textio/detail/reports.h"

namespace textio {

namespace {

// The upper-case word in front of "STOP" in the stop banner.
constexpr std::string_view stop_banner = "RUN STOP\n";

// Reads the flags once and adds one line for each table entry whose bit is raised, in the order of
// the table; with none raised the report stays as it was.
void put_floating_point_warnings(detail::ReportText& report) {
  const unsigned raised = detail::raised_floating_point_flags();
  for (const detail::FloatingPointFlag& flag : detail::floating_point_flags)
    if (raised & flag.bit) report << "Warning: " << flag.name << " is signaling\n";
}

// Only the presence of the variable counts: set to an empty text, it still silences the banner.
bool stop_message_wanted() { return std::getenv("NO_STOP_MESSAGE") == nullptr; }

}  // namespace

// NO_STOP_MESSAGE silences the floating-point warnings along with the banner; the exit status is
// the same either way.
void stop_run(int exit_status) {
  if (stop_message_wanted()) {
    detail::ReportText report;
    put_floating_point_warnings(report);
    report << stop_banner;
    report.send();
  }
  end_run(exit_status);
}

// A stop with a message of its own is reported whether or not NO_STOP_MESSAGE is set.
void stop_run(std::string_view message, int exit_status) {
  detail::ReportText report;
  put_floating_point_warnings(report);
  report << message << '\n';
  report.send();
  end_run(exit_status);
}

void end_run(int exit_status) {
  // Before std::exit, which flushes the C streams, so that what a connection hands to one of them
  // on closing still gets out.
  detail::close_connections_at_end();
  std::exit(exit_status);
}

void subscript_out_of_range(std::int32_t subscript, std::int32_t lower, std::int32_t upper,
                            std::int32_t dimension, std::string_view array_name,
                            const std::source_location& where) {
  detail::ReportText report;
  report << "0: "
         << "Subscript out of range for array " << array_name << " ("
         << std::string_view(where.file_name()) << ": " << std::int64_t{where.line()} << ")\n"
         << "    subscript=" << subscript << ", lower bound=" << lower << ", upper bound=" << upper
         << ", dimension=" << dimension << '\n';
  report.send();
  // Ends with status 127 and without end_run, so the connections are not closed as they are at a
  // stop.
  detail::end_fatally();
}

}  // namespace textio

// The state table's write path through the layer, against the same bytes written with a few
// large write calls of a prebuilt buffer, in the same run.
//
// Through the layer: lines of ten non-advancing "(I5)" fields, each ended by the empty
// list-directed record, written by the call that writes a table's lines, to a file connected
// on a unit from 20 on; the close adds the last empty line. The baseline writes the identical
// bytes, formatted beforehand. Both times include opening and closing the file. Prints the
// throughputs and the ratio over several rounds, and exits with status 1 when the two files differ.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "textio/formatted_write.h"
#include "textio/records.h"
#include "textio/units.h"

namespace {

constexpr std::int64_t field_count = 50'000'000;
constexpr std::int64_t fields_per_row = 10;
constexpr int rounds = 7;
constexpr std::size_t write_chunk = std::size_t{64} << 20;
constexpr std::int32_t file_unit = 20;

// Counts of a state table: small numbers, mostly of one digit, in a fixed pseudo-random order.
std::vector<std::int32_t> table_values() {
  std::vector<std::int32_t> values(std::size_t{6554} * fields_per_row);
  std::uint32_t state = 12345;
  for (std::int32_t& value : values) {
    state = state * 1664525u + 1013904223u;
    const std::uint32_t draw = state >> 24;
    value = static_cast<std::int32_t>(draw < 200 ? draw % 10 : draw % 100);
  }
  return values;
}

const std::int32_t& value_at(const std::vector<std::int32_t>& values, std::int64_t index) {
  return values[static_cast<std::size_t>(index) % values.size()];
}

std::string prebuilt_bytes(const std::vector<std::int32_t>& values) {
  std::string bytes;
  bytes.reserve(
      static_cast<std::size_t>(field_count / fields_per_row * (5 * fields_per_row + 2) + 1));
  char field[8];
  for (std::int64_t index = 0; index < field_count; ++index) {
    std::snprintf(field, sizeof field, "%5d", value_at(values, index));
    bytes.append(field, 5);
    if ((index + 1) % fields_per_row == 0) bytes.append(" \n");
  }
  bytes.push_back('\n');
  return bytes;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double write_through_layer(const std::string& path, const std::vector<std::int32_t>& values) {
  const textio::Format& i5 = textio::parsed_format("(I5)");
  const auto start = std::chrono::steady_clock::now();
  textio::open_unit(file_unit, path);
  // The values hold whole rows: the lines go out in runs of all of them, as the matrix writers
  // write a table.
  const std::int64_t lines_of_values = static_cast<std::int64_t>(values.size()) / fields_per_row;
  for (std::int64_t field = 0; field < field_count; field += lines_of_values * fields_per_row) {
    const std::int64_t lines = std::min(lines_of_values, (field_count - field) / fields_per_row);
    textio::write_formatted_lines(file_unit, i5, &value_at(values, field), 1, fields_per_row,
                                  fields_per_row, static_cast<std::int32_t>(lines));
  }
  textio::close_unit(file_unit);
  return seconds_since(start);
}

double write_prebuilt(const std::string& path, const std::string& bytes) {
  const auto start = std::chrono::steady_clock::now();
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (descriptor < 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
  for (std::size_t offset = 0; offset < bytes.size();) {
    const ssize_t written =
        ::write(descriptor, bytes.data() + offset, std::min(write_chunk, bytes.size() - offset));
    if (written <= 0) {
      std::perror(path.c_str());
      std::exit(2);
    }
    offset += static_cast<std::size_t>(written);
  }
  ::close(descriptor);
  return seconds_since(start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double min_of(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

bool file_holds(const std::string& path, const std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  std::string content(bytes.size() + 1, '\0');
  file.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<std::size_t>(file.gcount()));
  return content == bytes;
}

}  // namespace

int main() {
  const std::filesystem::path directory = std::filesystem::temp_directory_path();
  const std::string layer_path = (directory / "textio_bench_layer.txt").string();
  const std::string prebuilt_path = (directory / "textio_bench_prebuilt.txt").string();
  const std::vector<std::int32_t> values = table_values();
  const std::string bytes = prebuilt_bytes(values);

  // Each round times both writes back to back, so that a round's ratio compares the two
  // under the same load of the machine.
  std::vector<double> layer_seconds, prebuilt_seconds, ratios;
  for (int round = 0; round < rounds; ++round) {
    layer_seconds.push_back(write_through_layer(layer_path, values));
    prebuilt_seconds.push_back(write_prebuilt(prebuilt_path, bytes));
    ratios.push_back(prebuilt_seconds.back() / layer_seconds.back());
  }
  const bool same = file_holds(layer_path, bytes) && file_holds(prebuilt_path, bytes);
  std::filesystem::remove(layer_path);
  std::filesystem::remove(prebuilt_path);

  const double megabytes = static_cast<double>(bytes.size()) / 1e6;
  std::printf("%lld (I5) fields in rows of %lld, %zu bytes, %d rounds\n",
              static_cast<long long>(field_count), static_cast<long long>(fields_per_row),
              bytes.size(), rounds);
  const double layer = median(layer_seconds), prebuilt = median(prebuilt_seconds);
  std::printf(
      "through the layer:  %8.1f MB/s median, %8.1f MB/s best"
      "  (%.2f ns per field, writing included)\n",
      megabytes / layer, megabytes / min_of(layer_seconds), layer * 1e9 / field_count);
  std::printf("prebuilt buffer:    %8.1f MB/s median, %8.1f MB/s best\n", megabytes / prebuilt,
              megabytes / min_of(prebuilt_seconds));
  std::printf(
      "ratio layer/prebuilt: %.2f median of the rounds, from %.2f to %.2f "
      "(target: at least 0.5)\n",
      median(ratios), min_of(ratios), *std::max_element(ratios.begin(), ratios.end()));
  if (!same) {
    std::printf("the layer's file differs from the prebuilt bytes\n");
    return 1;
  }
  return 0;
}

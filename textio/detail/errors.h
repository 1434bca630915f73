// How statements fail: the failure type that a failed step throws, the error numbers of the
// layer itself with their message texts, and the statement names that reports show. Numbers
// below 200 are the platform's error numbers.
#pragma once

#include <string_view>

namespace textio::detail {

// A failed step of a statement: a platform error number (below 200) or a layer error number.
struct Failure {
  int number;
};

inline constexpr int error_already_connected = 207;
inline constexpr int error_allocation_failed = 210;
inline constexpr int error_invalid_file_name = 211;
inline constexpr int error_data_conversion = 231;
inline constexpr int error_not_connected = 240;
inline constexpr int error_not_writable = 241;
inline constexpr int error_no_fifo_reader = 242;
inline constexpr int error_own_input = 243;
inline constexpr int error_invalid_format = 250;
inline constexpr int error_no_descriptor_for_item = 251;

inline constexpr int first_layer_error = 200;

constexpr bool is_platform_error(int number) { return number < first_layer_error; }

constexpr std::string_view layer_error_message(int number) {
  switch (number) {
    case error_already_connected: return "file is already connected to another unit";
    case error_allocation_failed: return "dynamic memory allocation failed";
    case error_invalid_file_name: return "invalid file name";
    case error_data_conversion: return "error on data conversion";
    case error_not_connected: return "unit is not connected";
    case error_not_writable: return "unit is not connected for writing";
    case error_no_fifo_reader: return "no process has opened the FIFO for reading";
    case error_own_input: return "pipe or FIFO is open for reading in this process";
    case error_invalid_format: return "invalid format text";
    case error_no_descriptor_for_item: return "format has no edit descriptor for the item";
    default: return "unknown error";
  }
}

// The statement names that reports show.
namespace statement_name {
inline constexpr std::string_view list_directed_write = "list-directed write";
inline constexpr std::string_view formatted_write = "formatted write";
inline constexpr std::string_view formatted_read = "formatted read";
inline constexpr std::string_view open = "OPEN";
inline constexpr std::string_view close = "CLOSE";
inline constexpr std::string_view inquire = "INQUIRE";
inline constexpr std::string_view format = "FORMAT";
}  // namespace statement_name

}  // namespace textio::detail

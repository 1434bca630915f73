// Status codes, the module-wide texts, and the run log "log_file.txt".
#pragma once

#include <cstdint>
#include <string_view>

#include "modules/fixed_length_text.h"

namespace error_codes {

// Status codes returned between procedures: 0 success, 1 to 3 data and file problems, 100 to
// 103 spatial grid problems, 200 to 203 GPU problems, 300 to 305 occupancy-vector problems.
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t err_invalid_data_setting = 1;
inline constexpr std::int32_t err_file_not_exist = 1;  // the same code as the one above
inline constexpr std::int32_t err_file_reading_not_completed = 2;
inline constexpr std::int32_t err_file_invalid_data = 3;
inline constexpr std::int32_t err_spatial_boundary_invalid = 100;
inline constexpr std::int32_t err_spatial_minimum_dim_size = 101;
inline constexpr std::int32_t err_spatial_grid_size_not_uniform = 102;
inline constexpr std::int32_t err_spatial_grid_size_not_valid = 103;
inline constexpr std::int32_t err_cuda_init = 200;
inline constexpr std::int32_t err_cuda_execute = 201;
inline constexpr std::int32_t err_cuda_allocate_mem = 202;
inline constexpr std::int32_t err_cuda_create_stream = 203;
// Occupancy vectors and their rows (math_utility's ranking):
// the channel and state counts have no table that can be ranked (channels < 0, states < 1, or
// 2^63 or more vectors);
inline constexpr std::int32_t err_occupancy_counts_invalid = 300;
// the vector counts that ranking reads cannot be stored;
inline constexpr std::int32_t err_occupancy_allocate_mem = 301;
// a vector does not have one entry per state;
inline constexpr std::int32_t err_occupancy_vector_length = 302;
// an entry of a vector is negative;
inline constexpr std::int32_t err_occupancy_entry_negative = 303;
// the entries of a vector do not add up to the number of channels;
inline constexpr std::int32_t err_occupancy_sum_mismatch = 304;
// a row outside 1 to the number of vectors.
inline constexpr std::int32_t err_occupancy_row_out_of_range = 305;

// The length of file-name texts and of long texts.
inline constexpr std::int32_t filename_length = 100;
inline constexpr std::int32_t max_str_len = 1000;

using FileNameText = occ::FixedLengthText<filename_length>;
using LongText = occ::FixedLengthText<max_str_len>;

// The name of the run log inside `where2save`.
extern const FileNameText log_file;

// Module-wide variables, once per process; callers may read and set them all.
extern FileNameText where2save;         // the directory that receives output files, initially "."
extern bool is_firsttime_open_logfile;  // true until the first write2log of the run
extern LongText log_string;
extern LongText error_message;
extern FileNameText restart_file;
extern FileNameText hostname;
extern LongText full_command;

// Adds one line to the run log at where2save + "/" + "log_file.txt": one blank and the message
// without its trailing blanks. The first call of a run empties the file, later calls append.
// A log that cannot be opened or written ends the run with a fatal report.
void write2log(std::string_view string_content);

// The smallest unit number from 10 upward that is not connected.
std::int32_t get_file_id();

// Does nothing.
void clean_log();

// The smallest unit number from `from` upward that is not connected.
std::int32_t first_free_unit(std::int32_t from);

}  // namespace error_codes

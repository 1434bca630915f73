// Every cell's occupancy at every record, as a NumPy .npy file: records x cells x states of
// little-endian int32 ('<i4', C order), after a version 1.0 header padded to 64 bytes, so that
// numpy.load(path, mmap_mode="r") maps it without a copy. Written record by record as the table
// is written, through textio's OutputFile: to a new file beside the path, which takes the path's
// name only once whole.
#pragma once

#include <modules/math_utility.h>
#include <textio/output_file.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace simulation {

// The bytes of the file of `records` x `cells` x `states` counts, header included; 0 when they do
// not fit in 64 bits.
std::uint64_t cells_file_bytes(std::int64_t records, std::int64_t cells, std::int32_t states);

// An empty text, or why a file of `bytes` bytes at `path` cannot be had: more than the file
// system's free space for this process (statvfs of the path's directory), or more than the
// address space can map.
std::string check_room(const std::string& path, std::uint64_t bytes);

class CellsFile {
 public:
  // Starts the file at `path` of the given shape, its header written; error() says if it could
  // not be made.
  CellsFile(const std::string& path, std::int64_t records, std::int64_t cells, std::int32_t states);

  // An empty text, or why the file cannot be written.
  std::string error() const;

  // Writes one record: the occupancy of each cell whose row in `ranking` is `rows`, in order.
  void add(std::span<const std::int64_t> rows, const math_utility::OccupancyRanking& ranking);

  // Renames the file to its path once every record has been written; an empty text, or what
  // failed (the file at the path is then as it was).
  std::string commit();

 private:
  std::string path_;
  textio::OutputFile file_;
  std::int64_t records_;
  std::int64_t written_ = 0;
  std::vector<std::int32_t> buffer_;
};

}  // namespace simulation

// Every cell's occupancy at every record, as a NumPy .npy file: records x cells x states of
// little-endian int32 ('<i4', C order), after a version 1.0 header padded to 64 bytes, so that
// numpy.load(path, mmap_mode="r") maps it without a copy. Written through a ReplacedFile, record
// by record, and renamed to its path once whole.
#pragma once

#include <modules/math_utility.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "replaced_file.h"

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
  CellsFile(const std::string& path, std::int64_t records, std::int64_t cells,
            std::int32_t states);

  const std::string& error() const { return file_.error(); }

  // Writes one record: the occupancy of each cell whose row in `ranking` is `rows`, in order.
  void add(std::span<const std::int64_t> rows, const math_utility::OccupancyRanking& ranking);

  // Renames the file to its path once every record has been written; an empty text, or what
  // failed (the file at the path is then as it was).
  std::string commit();

 private:
  ReplacedFile file_;
  std::int64_t records_;
  std::int64_t written_ = 0;
  bool failed_ = false;
  std::vector<std::int32_t> buffer_;
};

}  // namespace simulation

// The .npy file of every cell's counts.
#include "cells_file.h"

#include <sys/statvfs.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace simulation {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the counts are written as they are in memory, as '<i4'");

// The header's bytes are a multiple of this, so that the counts are aligned for mapping.
constexpr std::size_t header_alignment = 64;
// The most bytes a process maps: the user half of a 48-bit virtual address space.
constexpr std::uint64_t mappable_bytes = std::uint64_t{1} << 47;

// Magic, version 1.0, the header's length (little-endian 16 bits), then the dictionary padded
// with blanks and ended by a newline.
std::string npy_header(std::int64_t records, std::int64_t cells, std::int32_t states) {
  // The shape names records, cells and states in the order in which add writes them: one call per
  // record, its cells in turn, each cell's states together.
  std::string dictionary = "{'descr': '<i4', 'fortran_order': False, 'shape': (" +
                           std::to_string(records) + ", " + std::to_string(cells) + ", " +
                           std::to_string(states) + "), }";
  constexpr std::size_t preamble = 10;
  const std::size_t unpadded = preamble + dictionary.size() + 1;
  // The 1 in unpadded is the closing newline. For 10 records, 1000 cells and 4 states the
  // dictionary has 66 characters, so unpadded is 77 and 64 - 77 % 64 = 51 blanks bring the header
  // to 128 bytes. The outer remainder gives 0 blanks, not 64, when the length is already a
  // multiple.
  dictionary.append((header_alignment - unpadded % header_alignment) % header_alignment, ' ');
  dictionary.push_back('\n');
  const auto length = static_cast<std::uint16_t>(dictionary.size());
  const char preamble_bytes[preamble] = {'\x93',
                                         'N',
                                         'U',
                                         'M',
                                         'P',
                                         'Y',
                                         '\x01',
                                         '\x00',
                                         static_cast<char>(length & 0xFF),
                                         static_cast<char>(length >> 8)};
  // The count is passed because the preamble contains a zero byte, at which inserting it as a
  // plain C string would stop.
  dictionary.insert(0, preamble_bytes, preamble);
  return dictionary;
}

}  // namespace

std::uint64_t cells_file_bytes(std::int64_t records, std::int64_t cells, std::int32_t states) {
  const std::uint64_t header = npy_header(records, cells, states).size();
  // The product is taken in 128 bits so that one beyond 64 bits is seen rather than wrapped to a
  // small size. It then gives 0, which cannot be a size that fits, since the header is counted in.
  const auto counts = static_cast<unsigned __int128>(records) * static_cast<std::uint64_t>(cells) *
                      static_cast<std::uint64_t>(states) * sizeof(std::int32_t);
  const unsigned __int128 bytes = counts + header;
  return bytes > std::numeric_limits<std::uint64_t>::max() ? 0 : static_cast<std::uint64_t>(bytes);
}

std::string check_room(const std::string& path, std::uint64_t bytes) {
  const std::string size = std::to_string(bytes) + " bytes";
  if (bytes == 0 || bytes > mappable_bytes || bytes > std::numeric_limits<std::size_t>::max())
    return "the cells' file '" + path + "' would be " +
           (bytes == 0 ? std::string("more than 2^64 bytes") : size) +
           ", more than the address space can map";
  // A bare file name has an empty parent path; the current directory is examined for it.
  const std::string directory = std::filesystem::path(path).parent_path().string();
  struct statvfs room {};
  if (statvfs(directory.empty() ? "." : directory.c_str(), &room) != 0)
    return "the cells' file's directory for '" + path + "' cannot be examined";
  // Sizes above 2^47 have returned by now, so free bytes fewer than the size fit the message's 64
  // bits.
  const unsigned __int128 free = static_cast<unsigned __int128>(room.f_bavail) * room.f_frsize;
  if (bytes > free)
    return "the cells' file '" + path + "' would be " + size + ", more than the " +
           std::to_string(static_cast<std::uint64_t>(free)) + " bytes free on its file system";
  return {};
}

CellsFile::CellsFile(const std::string& path, std::int64_t records, std::int64_t cells,
                     std::int32_t states)
    : path_(path), file_(path), records_(records) {
  file_.write(npy_header(records, cells, states));
}

std::string CellsFile::error() const {
  if (file_.error() == 0) return {};
  return "the cells' file '" + path_ + "' cannot be written: " + textio::error_text(file_.error());
}

// Each call writes one record, so rows must have the cell count, and ranking the state count, that
// the constructor put in the header.
void CellsFile::add(std::span<const std::int64_t> rows,
                    const math_utility::OccupancyRanking& ranking) {
  const std::int32_t states = ranking.states();
  const math_utility::OccupancyRankingView view = ranking.view();
  buffer_.resize(rows.size() * static_cast<std::size_t>(states));
  for (std::size_t cell = 0; cell < rows.size(); ++cell)
    view.vector_of(rows[cell], buffer_.data() + cell * states);
  file_.write(std::string_view(reinterpret_cast<const char*>(buffer_.data()),
                               buffer_.size() * sizeof(std::int32_t)));
  ++written_;
}

std::string CellsFile::commit() {
  // The header already promises records_ records, so finish is not called after any other number
  // of add calls.
  if (written_ != records_)
    return "the cells' file '" + path_ + "' lacks records: it is left as it was";
  // The error is read after finish, so that a failure there is returned too.
  file_.finish();
  return error();
}

}  // namespace simulation

// Formatted write statements: one item converted by the first data edit descriptor of a
// format, with the literals around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>

#include "textio/format.h"

namespace textio {

enum class Advance { yes, no };

// One formatted write statement with one item on `unit`: the literals before the first data
// descriptor, the item's field, and the literals after it up to the next data descriptor.
// Advance::yes ends the record and clears the unit's non-advancing mark; Advance::no leaves the
// record open and sets the mark, so that the next write on the unit continues the line.
// A free unit ends the run with a fatal report. An item whose kind the first data descriptor
// does not convert, or any other failure, ends the run with a fatal report in an advancing
// write; a non-advancing write that fails ends silently and writes nothing.
void write_formatted(std::int32_t unit, const Format& format, std::int32_t value,
                     Advance advance = Advance::yes,
                     const std::source_location& where = std::source_location::current());
void write_formatted(std::int32_t unit, const Format& format, double value,
                     Advance advance = Advance::yes,
                     const std::source_location& where = std::source_location::current());
// The same with a format text, parsed at its first use (parsed_format).
void write_formatted(std::int32_t unit, std::string_view format_text, std::int32_t value,
                     Advance advance = Advance::yes,
                     const std::source_location& where = std::source_location::current());
void write_formatted(std::int32_t unit, std::string_view format_text, double value,
                     Advance advance = Advance::yes,
                     const std::source_location& where = std::source_location::current());

// A row of `count` formatted write statements with one item each and Advance::no: the items
// values[0], values[stride], ..., values[(count - 1) * stride]. The effect is exactly that of
// `count` calls of write_formatted(unit, format, item, Advance::no, where): the same bytes, the
// same non-advancing mark, record counter and first write, and the same failures
// (a free unit ends the run; a failed statement of the row is dropped, the next one goes on).
// The fields go straight into the unit's buffer, as many as the room left holds at a time (a
// standard stream receives them at the end of the row, or when the buffer is full). A
// count of 0 or less writes nothing and changes nothing.
void write_formatted_row(std::int32_t unit, const Format& format, const std::int32_t* values,
                         std::ptrdiff_t stride, std::int32_t count,
                         const std::source_location& where = std::source_location::current());
void write_formatted_row(std::int32_t unit, const Format& format, const double* values,
                         std::ptrdiff_t stride, std::int32_t count,
                         const std::source_location& where = std::source_location::current());

// `lines` lines on `unit`: line l is a row of `count` formatted write statements with
// Advance::no of the items values[l * line_stride], values[l * line_stride + stride], ...
// (write_formatted_row), ended by an empty list-directed write statement (write_list(unit)).
// The effect is exactly that of those statements one after another, and so are the failures.
// Lines of narrow integer fields that fit in a file's buffer go straight in, one after
// another, with nothing done per line beyond its bytes. A count of 0 or less gives lines of
// the empty record alone; lines of 0 or less write nothing.
void write_formatted_lines(std::int32_t unit, const Format& format, const std::int32_t* values,
                           std::ptrdiff_t stride, std::int32_t count, std::ptrdiff_t line_stride,
                           std::int32_t lines,
                           const std::source_location& where = std::source_location::current());
void write_formatted_lines(std::int32_t unit, const Format& format, const double* values,
                           std::ptrdiff_t stride, std::int32_t count, std::ptrdiff_t line_stride,
                           std::int32_t lines,
                           const std::source_location& where = std::source_location::current());

}  // namespace textio

// Formatted writes and the internal read, driven by format texts such as "(I5)".
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

namespace textio {

enum class Advance { yes, no };

// A format text parsed into edit descriptors (Iw, Fw.d, apostrophe literals).
class Format;

// The parsed form of `format_text`; each distinct text is parsed once and kept for the run.
const Format& parsed_format(std::string_view format_text,
                            const std::source_location& where = std::source_location::current());

// One formatted write statement with one item. Advance::no leaves the record open and sets
// the unit's non-advancing mark; Advance::yes ends the record and clears the mark.
void write_formatted(std::int32_t unit, const Format& format, std::int32_t value,
                     Advance advance = Advance::yes,
                     const std::source_location& where = std::source_location::current());
void write_formatted(std::int32_t unit, const Format& format, double value,
                     Advance advance = Advance::yes,
                     const std::source_location& where = std::source_location::current());
void write_formatted(std::int32_t unit, std::string_view format_text, std::int32_t value,
                     Advance advance = Advance::yes,
                     const std::source_location& where = std::source_location::current());
void write_formatted(std::int32_t unit, std::string_view format_text, double value,
                     Advance advance = Advance::yes,
                     const std::source_location& where = std::source_location::current());

// The internal read of one integer from `record` with a format text holding one Iw
// descriptor; a conversion error ends the run with a fatal report.
std::int32_t read_internal_int(std::string_view record, std::string_view format_text,
                               const std::source_location& where = std::source_location::current());

}  // namespace textio

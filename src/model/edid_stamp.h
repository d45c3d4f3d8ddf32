// A unit's own EDID: the model's block (FDATA.DDC_Data) with the unit's
// serial number, date of manufacture and serial text, and the checksum that
// makes it add up again. Pure functions of their arguments; the model record
// is never changed.
//
//   bytes 12-15  serial number, 32 bits little-endian (0: none)
//   byte  16     week of manufacture, 1-53 (0: not given; 0xFF: the year is a
//                model year, EDID 1.4 and later only)
//   byte  17     year - 1990
//   tag 0xFF     the display product serial descriptor's 13 text bytes: the
//                text, then 0x0A and blanks when it is shorter
//   byte  127    the checksum
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "model/fileio.h"

using EdidBlock = std::array<std::uint8_t, 128>;

inline constexpr int kEdidSerialTextLength = 13;
inline constexpr int kEdidModelYearWeek = 0xFF;

struct EdidStamp {
    // The serial as scanned, for the serial descriptor; none: the
    // descriptor is left as the model has it.
    std::optional<std::string> serial_text;
    // Bytes 12-15; none: the serial text's trailing digits when a text is
    // given (0 when it ends in none), else the model's number.
    std::optional<std::uint32_t> serial_number;
    int week = 0;     // byte 16
    int year = 1990;  // byte 17 is year - 1990
};

// The EDID block of `record`, its signed bytes widened to 0-255.
EdidBlock model_edid(const SFD& record);

// The byte that makes the first 127 bytes of `block` and it add up to a
// multiple of 256.
std::uint8_t edid_block_checksum(const EdidBlock& block);

// The serial number a serial text gives: the value of its trailing decimal
// digits, 0 when it ends in none; nothing when they exceed 32 bits.
std::optional<std::uint32_t> serial_number_from_text(std::string_view text);

// What a block carries: the serial number of bytes 12-15, and the text of
// its first serial descriptor up to the 0x0A (nothing without one).
std::uint32_t edid_serial_number(const EdidBlock& block);
std::optional<std::string> edid_serial_text(const EdidBlock& block);

// An ISO 8601 week date: the week 1-53 and the year it belongs to (a day at
// the turn of the year may belong to the neighbouring year's week).
struct WeekDate {
    int week;
    int year;
};
WeekDate iso_week_date(int year, int month, int day);

// `model` stamped for one unit, or why it is refused (a sentence without
// a line end): a block that is no EDID 1.x, a week above 53 other than the
// model year (and that only from EDID 1.4), a year before 1990 or more than
// one after `this_year`, a serial text that is empty, longer than 13
// characters, not printable ASCII or ends in a blank, a text for a block
// with no serial descriptor, a serial number the text's digits cannot give.
std::variant<EdidBlock, std::string> stamp_edid(const EdidBlock& model, const EdidStamp& stamp,
                                                int this_year);

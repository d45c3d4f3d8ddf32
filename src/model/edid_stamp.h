// A unit's own EDID: the model's block (FDATA.DDC_Data) with the unit's
// serial number, date of manufacture and serial text, and the checksum that
// makes it add up again: the fields of ddc/edid.h marked stamped, and no
// other byte. Pure functions of their arguments; the model record is never
// changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ddc/edid.h"
#include "model/fileio.h"

struct EdidStamp {
    // The serial as scanned, for the serial descriptor; none: the
    // descriptor is left as the model has it.
    std::optional<std::string> serial_text;
    // The serial number field; none: the serial text's trailing digits when a text is
    // given (0 when it ends in none), else the model's number.
    std::optional<std::uint32_t> serial_number;
    int week = 0;     // the week byte, ddc::kEdidWeek
    int year = 1990;  // the year byte is year - ddc::kFirstYear
};

// The EDID block of `record`, its signed bytes widened to 0-255.
ddc::Edid model_edid(const SFD& record);

// The serial number a serial text gives: the value of its trailing decimal
// digits, 0 when it ends in none; nothing when they exceed 32 bits.
std::optional<std::uint32_t> serial_number_from_text(std::string_view text);

// An ISO 8601 week date: the week 1-53 and the year it belongs to (a day at
// the turn of the year may belong to the neighbouring year's week).
struct WeekDate {
    int week;
    int year;
};
WeekDate iso_week_date(int year, int month, int day);

// `model` stamped for one unit, or why it is refused (a sentence without
// a line end): a block that is no EDID 1.x, a week above 53 (EDID 1.3) or
// 54 (EDID 1.4) other than the model year (and that only from EDID 1.4),
// week 53 of a year that has 52 ISO weeks, a year before 1990 or more than
// one after `this_year`, a serial text that is empty, longer than 13
// characters, not printable ASCII or ends in a blank, a text for a block
// with no serial descriptor, a serial number the text's digits cannot give.
std::variant<ddc::Edid, std::string> stamp_edid(const ddc::Edid& model, const EdidStamp& stamp,
                                                int this_year);

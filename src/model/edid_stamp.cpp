#include "model/edid_stamp.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace {

// Why `text` cannot stand in a serial descriptor, or empty.
std::string serial_text_fault(std::string_view text) {
    if (text.empty()) return "the serial text is empty";
    if (text.size() > ddc::kDescriptorTextBytes)
        return fmt::format("the serial text \"{}\" has {} characters; an EDID holds at most {}",
                           text, text.size(), ddc::kDescriptorTextBytes);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E)
            return fmt::format(
                "the serial text has the byte 0x{:02X} at character {}; an EDID holds "
                "printable ASCII only",
                c, i + 1);
    }
    if (text.back() == ' ') return "the serial text ends in a blank, which an EDID does not allow";
    return {};
}

}  // namespace

static_assert(sizeof(DDC::DATA) == ddc::kEdidBytes);

ddc::Edid model_edid(const SFD& record) {
    ddc::Edid block;
    for (std::size_t n = 0; n < block.size(); ++n)
        block[n] = static_cast<std::uint8_t>(record.DDC_Data.DATA[n] & 0xFF);
    return block;
}

std::optional<std::uint32_t> serial_number_from_text(std::string_view text) {
    // Walks back over the digits at the end: for "AB0123" it stops at 2 and the value is 123.
    // Without digits it stays at the end and the result is 0.
    std::size_t digits_at = text.size();
    while (digits_at > 0 && text[digits_at - 1] >= '0' && text[digits_at - 1] <= '9') --digits_at;
    std::uint64_t value = 0;
    for (std::size_t i = digits_at; i < text.size(); ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the run of
        // digits is.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

WeekDate iso_week_date(int year, int month, int day) {
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / month / day};
    // The week belongs to the year its Thursday falls in.
    const int iso_day = static_cast<int>(std::chrono::weekday{date}.iso_encoding());  // 1 Monday
    // 1 January 2021 is a Friday (5), so its Thursday is 31 December 2020. That is 365 days after
    // 1 January 2020, and 365 / 7 + 1 makes it week 53 of 2020.
    const sys_days thursday = date + days{4 - iso_day};
    const year_month_day thursday_date{thursday};
    const sys_days first{thursday_date.year() / January / 1};
    return {static_cast<int>((thursday - first).count() / 7 + 1),
            static_cast<int>(thursday_date.year())};
}

std::variant<ddc::Edid, std::string> stamp_edid(const ddc::Edid& model, const EdidStamp& stamp,
                                                int this_year) {
    if (!std::equal(std::begin(ddc::kEdidHeaderBytes), std::end(ddc::kEdidHeaderBytes),
                    model.begin()))
        return std::string("the model's EDID does not begin with the EDID header");
    const int version = model[ddc::kEdidVersion.first];
    if (version != 1)
        return fmt::format("the model's EDID is version {}; only EDID 1.x can be stamped", version);

    // EDID 1.3 counts weeks to 53, 1.4 to 54 (a year of weeks counted from
    // 1 January may touch 54 of them).
    const int revision = model[ddc::kEdidRevision.first];
    if (stamp.week == ddc::kModelYearWeek) {
        if (revision < 4)
            return fmt::format("week 255 (a model year) needs EDID 1.4; the model's EDID is 1.{}",
                               revision);
    } else if (stamp.week < 0 || stamp.week > (revision < 4 ? 53 : 54)) {
        return revision < 4 ? fmt::format(
                                  "week {}: a week of manufacture is 1 to 53 (54 from "
                                  "EDID 1.4 on; 0: not given, 255: a model year)",
                                  stamp.week)
                            : fmt::format(
                                  "week {}: a week of manufacture is 1 to 54 (0: not "
                                  "given, 255: a model year)",
                                  stamp.week);
    }
    if (stamp.year < ddc::kFirstYear || stamp.year > this_year + 1)
        return fmt::format("year {}: a year of manufacture is {} to {} (one year ahead at most)",
                           stamp.year, ddc::kFirstYear, this_year + 1);
    // The stamp's weeks are ISO 8601's: week 53 only in a year that has it
    // (28 December is always in the year's last week).
    if (stamp.week == 53 && iso_week_date(stamp.year, 12, 28).week == 52)
        return fmt::format("week 53 of {0}: {0} has 52 weeks as ISO 8601 counts them", stamp.year);

    ddc::Edid unit = model;
    const int text_at = ddc::descriptor_text_at(model, ddc::kSerialTag);
    std::optional<std::uint32_t> number = stamp.serial_number;
    if (stamp.serial_text) {
        const std::string& text = *stamp.serial_text;
        if (std::string fault = serial_text_fault(text); !fault.empty()) return fault;
        if (text_at < 0)
            return std::string(
                "the model's EDID has no serial descriptor (tag 0xFF) to hold the serial text");
        for (int i = 0; i < ddc::kDescriptorTextBytes; ++i) {
            const std::size_t n = static_cast<std::size_t>(i);
            unit[text_at + i] = n < text.size()    ? static_cast<std::uint8_t>(text[n])
                                : n == text.size() ? 0x0A
                                                   : 0x20;
        }
        if (!number) {
            number = serial_number_from_text(text);
            if (!number)
                return fmt::format(
                    "the serial text \"{}\" ends in a number above 4294967295; give the "
                    "serial number",
                    text);
        }
    }
    if (number)
        for (int i = ddc::kEdidSerialNumber.first; i <= ddc::kEdidSerialNumber.last; ++i)
            unit[i] =
                static_cast<std::uint8_t>(*number >> (8 * (i - ddc::kEdidSerialNumber.first)));
    unit[ddc::kEdidWeek.first] = static_cast<std::uint8_t>(stamp.week);
    unit[ddc::kEdidYear.first] = static_cast<std::uint8_t>(stamp.year - ddc::kFirstYear);
    unit[ddc::kEdidChecksum.first] = ddc::edid_checksum(unit);
    return unit;
}

// A unit's EDID stamped from the model's: what changes, what is refused, and
// the dates and numbers it is stamped with. The stamped blocks are checked by
// edid-decode in tests/tools/cli_test.cpp.
#include "model/edid_stamp.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {

// An EDID 1.3 block with a name descriptor and a serial descriptor, as the
// sample model has them.
ddc::Edid a_model() {
    // Zeroing first means every byte not set below is 0, so tests can compare whole blocks without
    // stray values.
    ddc::Edid b{};
    // Bytes 0 to 7 are the fixed header. Bytes 12 to 15 hold the serial number with the low byte
    // first, here 0x3A2F; byte 16 is the week (0x17, so 23), byte 17 the year less 1990 (9, so
    // 1999), and bytes 18 and 19 the version and revision, 1.3.
    const std::uint8_t head[20] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x3A, 0x56,
                                   0x95, 0x17, 0x2F, 0x3A, 0x00, 0x00, 0x17, 0x09, 0x01, 0x03};
    for (int i = 0; i < 20; ++i) b[i] = head[i];
    const std::uint8_t name[5] = {0, 0, 0, 0xFC, 0};
    const std::uint8_t serial[5] = {0, 0, 0, 0xFF, 0};
    // The comma joins both assignments into the one loop body. A descriptor's tag is its fourth
    // byte, so the tags land at 93 and 111, and the serial's text starts at 108 + 5 = 113.
    for (int i = 0; i < 5; ++i) b[90 + i] = name[i], b[108 + i] = serial[i];
    // The text must fill all 13 bytes: 7 characters, a line feed that ends it, then 5 blanks.
    const std::string text = "OLD1234\n     ";
    for (int i = 0; i < 13; ++i) b[113 + i] = static_cast<std::uint8_t>(text[i]);
    // This comes last because the checksum depends on the bytes written above.
    b[127] = ddc::edid_checksum(b);
    return b;
}

// A refusal is recorded as a failure but doesn't stop the test: the caller gets an all-zero block
// and its own checks go on.
ddc::Edid stamped(const ddc::Edid& model, const EdidStamp& s, int this_year = 2026) {
    auto result = stamp_edid(model, s, this_year);
    if (auto* why = std::get_if<std::string>(&result)) ADD_FAILURE() << *why;
    return std::get_if<ddc::Edid>(&result) ? std::get<ddc::Edid>(result) : ddc::Edid{};
}

// Success comes back as the text "(stamped)", so a table of cases can compare both outcomes as
// strings.
std::string refusal(const ddc::Edid& model, const EdidStamp& s, int this_year = 2026) {
    auto result = stamp_edid(model, s, this_year);
    return std::holds_alternative<std::string>(result) ? std::get<std::string>(result)
                                                       : "(stamped)";
}

TEST(EdidStamp, OnlyTheUnitsBytesChangeAndTheBlockAddsUp) {
    const ddc::Edid model = a_model();
    // With no number given, it must come from the digits after the K. Week 23 of 1999 is also the
    // model's own date, so bytes 16 and 17 keep their values here.
    const ddc::Edid unit =
        stamped(model, {.serial_text = "7A1K40321", .serial_number = {}, .week = 23, .year = 1999});
    unsigned sum = 0;
    for (std::uint8_t b : unit) sum += b;
    EXPECT_EQ(sum % 256, 0u);
    // 40321 is 0x9D81, stored low byte first.
    const std::uint8_t number[4] = {0x81, 0x9D, 0x00, 0x00};  // 40321
    for (int i = 0; i < 4; ++i) EXPECT_EQ(unit[12 + i], number[i]);
    EXPECT_EQ(unit[16], 23);
    EXPECT_EQ(unit[17], 9);
    const std::string text = "7A1K40321\n   ";
    for (int i = 0; i < 13; ++i) EXPECT_EQ(unit[113 + i], text[i]) << i;
    // Skips the number and date (12 to 17) and the serial text (113 to 125). Byte 127 is left out
    // because the checksum follows the new contents.
    for (int n = 0; n < 127; ++n)
        if (n < 12 || (n > 17 && n < 113) || n > 125) {
            EXPECT_EQ(unit[n], model[n]) << "byte " << n;
        }
    EXPECT_EQ(ddc::display_id(unit).serial, 40321u);
    EXPECT_EQ(ddc::descriptor_text(unit, ddc::kSerialTag), "7A1K40321");
    // Every byte that changed lies in a field that the EDID's table marks
    // as the stamp's.
    const std::optional<ddc::EdidField> serial = ddc::serial_text_field(model);
    ASSERT_TRUE(serial);
    // The serial text is looked up apart from the fixed table, since its place depends on which
    // descriptor carries the serial tag.
    auto stamped_at = [&](int n) {
        for (const ddc::EdidField& f : ddc::kEdidFields)
            if (f.stamped && n >= f.first && n <= f.last) return true;
        return n >= serial->first && n <= serial->last;
    };
    for (int n = 0; n < 128; ++n) EXPECT_TRUE(unit[n] == model[n] || stamped_at(n)) << "byte " << n;
}

// A given number wins over the text's digits, and with neither the model's 0x3A2F stays. The text
// follows the same rule on its own: without one, OLD1234 is kept.
TEST(EdidStamp, TheSerialNumberComesFromTheCommandOrTheTextOrStaysTheModels) {
    const ddc::Edid model = a_model();
    const struct {
        EdidStamp stamp;
        std::uint32_t number;
        const char* text;
    } cases[] = {
        {{"ABCDEFGHIJKLM", {}, 1, 2000}, 0, "ABCDEFGHIJKLM"},  // 13 characters, no digits
        {{"SN-0042", {}, 1, 2000}, 42, "SN-0042"},
        {{"X4294967295", {}, 1, 2000}, 4294967295u, "X4294967295"},
        {{"X99999999999", 7, 1, 2000}, 7, "X99999999999"},  // too big, but given
        {{{}, 12345, 1, 2000}, 12345, "OLD1234"},
        {{{}, {}, 1, 2000}, 0x3A2F, "OLD1234"},
    };
    for (const auto& c : cases) {
        const ddc::Edid unit = stamped(model, c.stamp);
        EXPECT_EQ(ddc::display_id(unit).serial, c.number) << c.text;
        EXPECT_EQ(ddc::descriptor_text(unit, ddc::kSerialTag), c.text);
    }
}

TEST(EdidStamp, WhatTheEdidRulesRefuse) {
    ddc::Edid no_serial = a_model();
    // Byte 111 is the tag, 108 + 3. These edits leave the checksum as it was, so the revision 4
    // cases that must be stamped also show that a stale model checksum is no reason to refuse.
    no_serial[111] = 0xFE;  // the serial descriptor made a text descriptor
    ddc::Edid no_header = a_model();
    no_header[0] = 0x01;
    ddc::Edid version2 = a_model();
    version2[18] = 2;
    ddc::Edid v14 = a_model();
    v14[19] = 4;
    // The year limit follows from refusal()'s default this_year of 2026: 2027 passes and 2028 does
    // not. Week 53 depends on the year, as 2020 and 2026 have 53 ISO weeks while 1999 and 2021
    // have 52.
    const struct {
        ddc::Edid model;
        EdidStamp stamp;
        const char* refused;  // empty: stamped
    } cases[] = {
        {a_model(), {{}, {}, 0, 1999}, ""},
        {a_model(), {{}, {}, 53, 2020}, ""},
        {a_model(), {{}, {}, 53, 2026}, ""},
        {a_model(), {{}, {}, 53, 1999}, "week 53 of 1999: 1999 has 52 weeks as ISO 8601 counts"},
        {v14, {{}, {}, 53, 2021}, "week 53 of 2021: 2021 has 52 weeks"},
        {a_model(), {{}, {}, 54, 1999}, "week 54: a week of manufacture is 1 to 53 (54 from EDID"},
        {v14, {{}, {}, 54, 2021}, ""},
        {v14, {{}, {}, 55, 2021}, "week 55: a week of manufacture is 1 to 54"},
        {a_model(), {{}, {}, 255, 1999}, "week 255 (a model year) needs EDID 1.4"},
        {v14, {{}, {}, 255, 2010}, ""},
        {v14, {{}, {}, 200, 2010}, "week 200"},
        {a_model(), {{}, {}, 1, 1990}, ""},
        {a_model(), {{}, {}, 1, 1989}, "year 1989: a year of manufacture is 1990 to 2027"},
        {a_model(), {{}, {}, 1, 2027}, ""},
        {a_model(), {{}, {}, 1, 2028}, "year 2028"},
        {a_model(), {"", {}, 1, 2000}, "the serial text is empty"},
        {a_model(), {"ABCDEFGHIJKLMN", {}, 1, 2000}, "has 14 characters; an EDID holds at most 13"},
        {a_model(),
         {std::string(150, 'A'), {}, 1, 2000},
         "\" has 150 characters; an EDID holds at most 13"},  // the whole text, however long
        {a_model(), {"AB\tC", {}, 1, 2000}, "the byte 0x09 at character 3"},
        {a_model(), {"AB\xC3\xA9", {}, 1, 2000}, "the byte 0xC3 at character 3"},
        {a_model(), {"AB1 ", {}, 1, 2000}, "ends in a blank"},
        {a_model(), {" AB1", {}, 1, 2000}, ""},
        {a_model(), {"X4294967296", {}, 1, 2000}, "ends in a number above 4294967295"},
        {no_serial, {"AB1", {}, 1, 2000}, "no serial descriptor (tag 0xFF)"},
        {no_serial, {{}, 5, 1, 2000}, ""},
        {no_header, {{}, {}, 1, 2000}, "does not begin with the EDID header"},
        {version2, {{}, {}, 1, 2000}, "version 2"},
    };
    for (const auto& c : cases) {
        const std::string got = refusal(c.model, c.stamp);
        const std::string what = c.stamp.serial_text.value_or("-") + " week " +
                                 std::to_string(c.stamp.week) + " " + std::to_string(c.stamp.year);
        // The stamped cases need an exact comparison, because searching for an empty string
        // succeeds in any message.
        if (*c.refused == '\0')
            EXPECT_EQ(got, "(stamped)") << what;
        else
            EXPECT_NE(got.find(c.refused), std::string::npos) << what << ": " << got;
    }
}

// An ISO week belongs to the year that holds its Thursday, so dates near New Year can fall in a
// neighbouring year. 2027-01-01 is a Friday, which puts it in week 53 of 2026; 2024-12-30 is a
// Monday whose Thursday is 2 January, so it is in week 1 of 2025.
TEST(EdidStamp, WeeksAreCountedAsIso8601CountsThem) {
    const struct {
        int year, month, day, week, week_year;
    } cases[] = {
        {2026, 12, 26, 52, 2026}, {2027, 1, 1, 53, 2026}, {2024, 12, 30, 1, 2025},
        {2021, 1, 3, 53, 2020},   {1999, 6, 9, 23, 1999}, {2008, 12, 29, 1, 2009},
        {2010, 1, 3, 53, 2009},   {2025, 1, 6, 2, 2025},
    };
    for (const auto& c : cases) {
        const WeekDate got = iso_week_date(c.year, c.month, c.day);
        EXPECT_EQ(got.week, c.week) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(got.year, c.week_year) << c.year << "-" << c.month << "-" << c.day;
    }
}

// No digits at the end gives 0, while a number too big for 32 bits gives no value, so callers can
// tell them apart. The limit is on the value and not the digit count: a long run of zeros before a
// 1 still gives 1.
TEST(EdidStamp, ASerialsTrailingDigitsAreItsNumber) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> number;
    } cases[] = {{"7A1K40321", 40321},
                 {"ABC", 0},
                 {"", 0},
                 {"12AB", 0},
                 {"4294967295", 4294967295u},
                 {"4294967296", std::nullopt},
                 {"A00000000000000000001", 1},
                 {"9", 9}};
    for (const auto& c : cases) EXPECT_EQ(serial_number_from_text(c.text), c.number) << c.text;
}

}  // namespace

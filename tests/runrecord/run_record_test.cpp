// The run record's text forms: UTC times, hex bytes, outcomes, run ids.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "runrecord/run_record.h"

namespace {

using runrecord::parse_utc;
using runrecord::utc_text;

TEST(UtcTimes, ReadTheFormsATechnicianTypesAndRefuseTheRest) {
    const std::int64_t day = 1798243200000;  // 2026-12-26T00:00:00Z
    struct Case {
        const char* text;
        std::optional<std::int64_t> ms;
    } cases[] = {
        {"2026-12-26", day},
        {"2026-12-26T03:04", day + (3 * 60 + 4) * 60000},
        {"2026-12-26 03:04:05", day + ((3 * 60 + 4) * 60 + 5) * 1000},
        {"2026-12-26T03:04:05.678Z", day + ((3 * 60 + 4) * 60 + 5) * 1000 + 678},
        {"2024-02-29", 1709164800000},
        {"2026-02-29", std::nullopt},  // not a leap year
        {"2026-13-01", std::nullopt},
        {"2026-12-26T24:00", std::nullopt},
        {"2026-12-26T03:60", std::nullopt},
        {"26-12-2026", std::nullopt},
        {"yesterday", std::nullopt},
        {"2026-12-26T03", std::nullopt},
        {"2026-12-26T03:04:05.6", std::nullopt},
        {"2026-12-26X03:04", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_utc(c.text), c.ms) << c.text;
}

TEST(UtcTimes, TextRoundTripsAndSortsAsTimeDoes) {
    std::int64_t times[] = {0, 1798243200000, 1798243200000 + 86399999, 4102444800000};
    std::string last;
    for (std::int64_t ms : times) {
        std::string text = utc_text(ms);
        EXPECT_EQ(parse_utc(text), ms) << text;
        EXPECT_LT(last, text);
        last = text;
    }
    EXPECT_EQ(utc_text(1798243200000 + 3723004), "2026-12-26T01:02:03.004Z");
}

TEST(HexBytes, RoundTripAndRefuseWhatIsNotHex) {
    runrecord::Bytes bytes = {0x6E, 0x51, 0x00, 0xFF};
    EXPECT_EQ(runrecord::hex_bytes(bytes), "6E 51 00 FF");
    EXPECT_EQ(runrecord::bytes_from_hex("6E 51 00 ff"), bytes);
    EXPECT_EQ(runrecord::bytes_from_hex(""), runrecord::Bytes{});
    for (const char* bad : {"6E51", "6E 5", "GG", "6E  51", "6E 51 "})
        EXPECT_FALSE(runrecord::bytes_from_hex(bad)) << bad;
}

TEST(Outcomes, NamesRoundTrip) {
    for (auto outcome : {runrecord::Outcome::Unfinished, runrecord::Outcome::Pass,
                         runrecord::Outcome::Fail, runrecord::Outcome::BenchFault,
                         runrecord::Outcome::BadRecipe, runrecord::Outcome::Interrupted})
        EXPECT_EQ(runrecord::outcome_from_name(runrecord::outcome_name(outcome)), outcome);
    EXPECT_FALSE(runrecord::outcome_from_name("passed"));
}

TEST(RunIds, AreVersion4UuidsAndDoNotRepeat) {
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        std::string id = runrecord::new_run_id();
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1000u);
}

}  // namespace

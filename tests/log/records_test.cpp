// The records' text forms: UTC times, hex bytes, outcomes, run ids; the
// model file's digest.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "log/digest.h"
#include "log/records.h"

namespace {

using runlog::parse_utc;
using runlog::utc_text;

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
    runlog::Bytes bytes = {0x6E, 0x51, 0x00, 0xFF};
    EXPECT_EQ(runlog::hex_bytes(bytes), "6E 51 00 FF");
    EXPECT_EQ(runlog::bytes_from_hex("6E 51 00 ff"), bytes);
    EXPECT_EQ(runlog::bytes_from_hex(""), runlog::Bytes{});
    for (const char* bad : {"6E51", "6E 5", "GG", "6E  51", "6E 51 "})
        EXPECT_FALSE(runlog::bytes_from_hex(bad)) << bad;
}

TEST(Outcomes, NamesRoundTrip) {
    for (auto outcome : {runlog::Outcome::Unfinished, runlog::Outcome::Pass, runlog::Outcome::Fail,
                         runlog::Outcome::BenchFault})
        EXPECT_EQ(runlog::outcome_from_name(runlog::outcome_name(outcome)), outcome);
    EXPECT_FALSE(runlog::outcome_from_name("passed"));
}

TEST(RunIds, AreVersion4UuidsAndDoNotRepeat) {
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        std::string id = runlog::new_run_id();
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1000u);
}

TEST(ModelDigest, IsTheSha256OfTheBytesAsSha256sumGivesIt) {
    // The test vectors of FIPS 180-2.
    EXPECT_EQ(runlog::sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(runlog::sha256_hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    const std::string model = std::string(IICADJ_DEMO_DIR) + "/CM1795.SFD";
    std::FILE* pipe = ::popen(("sha256sum '" + model + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    ::pclose(pipe);
    EXPECT_EQ(runlog::sha256_file(model), std::string(line, 64));

    EXPECT_EQ(runlog::sha256_file(model + ".missing"), std::nullopt);
}

}  // namespace

// The run record's text forms: UTC times, hex bytes, outcomes, run ids.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "runrecord/run_record.h"

namespace {

using runrecord::parse_utc;
using runrecord::utc_text;

// Feeds tables of values to the record's conversion and judging functions and compares what comes
// back with results written out by hand. Where a form can be both written and read, the tests go
// both ways, and texts of the wrong form must give an empty optional. The measurement tests go one
// step further, from a value and its limits to a verdict and then to the words that explain it.
// Each test makes its own data, so they can run in any order.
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
    // Optionals are compared, so a refused text and a wrong time both show up. With 03:04:05.678
    // the sum is 11045 s and 678 ms, 11045678 ms past midnight. Seconds and the Z may be left out,
    // but a fraction needs its three digits: .6 is refused.
    for (const Case& c : cases) EXPECT_EQ(parse_utc(c.text), c.ms) << c.text;
}

TEST(UtcTimes, TextRoundTripsAndSortsAsTimeDoes) {
    // Keep these ascending, as the loop expects each text to sort after the one before. They are
    // the epoch, a midnight, the last millisecond of that same day, and the start of 2100.
    std::int64_t times[] = {0, 1798243200000, 1798243200000 + 86399999, 4102444800000};
    std::string last;
    for (std::int64_t ms : times) {
        std::string text = utc_text(ms);
        EXPECT_EQ(parse_utc(text), ms) << text;
        // Strings compare character by character from the left, which agrees with time because the
        // text runs from year to millisecond in fields of fixed width.
        EXPECT_LT(last, text);
        last = text;
    }
    EXPECT_EQ(utc_text(1798243200000 + 3723004), "2026-12-26T01:02:03.004Z");
}

TEST(HexBytes, RoundTripAndRefuseWhatIsNotHex) {
    runrecord::Bytes bytes = {0x6E, 0x51, 0x00, 0xFF};
    EXPECT_EQ(runrecord::hex_bytes(bytes), "6E 51 00 FF");
    // Lower-case digits are read too, though hex_bytes writes capitals.
    EXPECT_EQ(runrecord::bytes_from_hex("6E 51 00 ff"), bytes);
    EXPECT_EQ(runrecord::bytes_from_hex(""), runrecord::Bytes{});
    // One space between bytes is the rule: no space, a lone digit, letters past F, a double space
    // and a trailing space are each refused.
    for (const char* bad : {"6E51", "6E 5", "GG", "6E  51", "6E 51 "})
        EXPECT_FALSE(runrecord::bytes_from_hex(bad)) << bad;
}

TEST(Outcomes, NamesRoundTrip) {
    // The outcomes are listed by hand, so a new one is not tested until it is added here.
    for (auto outcome : {runrecord::Outcome::Unfinished, runrecord::Outcome::Pass,
                         runrecord::Outcome::Fail, runrecord::Outcome::BenchFault,
                         runrecord::Outcome::BadRecipe, runrecord::Outcome::Interrupted})
        EXPECT_EQ(runrecord::outcome_from_name(runrecord::outcome_name(outcome)), outcome);
    EXPECT_FALSE(runrecord::outcome_from_name("passed"));
}

// A measurement against its limits: inside, on and past each limit, in the
// margin between the limits and the inner window, with no limits, with a
// limit on one side only; and the words a failed step's reason gives.
TEST(Measurements, AreJudgedAgainstTheirLimitsAndSaidWithThem) {
    using runrecord::Limits;
    using runrecord::Verdict;
    const std::optional<double> none;
    // Builds Limits from up to four bounds; a bound left out or given as none stays unset, which
    // differs from a bound of 0.
    auto limits = [](std::optional<double> low, std::optional<double> high,
                     std::optional<double> inner_low = {}, std::optional<double> inner_high = {}) {
        Limits l;
        l.low = low;
        l.high = high;
        l.inner_low = inner_low;
        l.inner_high = inner_high;
        return l;
    };
    const Limits window = limits(195, 205);
    const Limits inner = limits(195, 205, 198, 202);
    const Limits at_most = limits(none, 0);
    const Limits at_least = limits(140, none);
    // With no inner bound below, the margin exists on the upper side alone: 196 passes, while 204
    // lies between 202 and 205 and is marginal.
    const Limits inner_above_only = limits(195, 205, none, 202);
    // The last column is empty unless the verdict is Fail; a marginal value gets no words. With
    // two limits the text adds the whole window, with one it names just the limit passed. NaN
    // needs its own case because it compares false with any limit, so simple below and above
    // checks would let it pass.
    const struct {
        double value;
        Limits limits;
        Verdict outcome;
        const char* outside;  // outside_text
    } cases[] = {
        {200, window, Verdict::Pass, ""},
        {195, window, Verdict::Pass, ""},  // a limit is the measurement's own
        {205, window, Verdict::Pass, ""},
        {194.5, window, Verdict::Fail, "below its limit 195 (limits 195 to 205)"},
        {205.01, window, Verdict::Fail, "above its limit 205 (limits 195 to 205)"},
        {200, inner, Verdict::Pass, ""},
        {198, inner, Verdict::Pass, ""},
        {197, inner, Verdict::Marginal, ""},
        {203, inner, Verdict::Marginal, ""},
        {206, inner, Verdict::Fail, "above its limit 205 (limits 195 to 205)"},
        {196, inner_above_only, Verdict::Pass, ""},  // no inner bound below: the limit's
        {204, inner_above_only, Verdict::Marginal, ""},
        {-1e9, {}, Verdict::Pass, ""},  // no limits: nothing to fail
        {0, at_most, Verdict::Pass, ""},
        {-3, at_most, Verdict::Pass, ""},
        {3, at_most, Verdict::Fail, "above its limit 0 bytes"},
        {1e6, at_least, Verdict::Pass, ""},
        {139, at_least, Verdict::Fail, "below its limit 140 bytes"},
        {std::nan(""), window, Verdict::Fail, "no number"},
    };
    for (const auto& c : cases) {
        // The unit follows from the limits: cases using at_most or at_least are measured in bytes,
        // the others have no unit. A new case with either of those limits must therefore expect
        // "bytes" in its text.
        const runrecord::Measurement m = runrecord::measured(
            "m", c.value, c.limits == at_most || c.limits == at_least ? "bytes" : "", c.limits);
        EXPECT_EQ(m.outcome, c.outcome) << c.value << " " << runrecord::limits_text(c.limits);
        EXPECT_EQ(runrecord::outside_text(m), c.outside) << c.value;
    }
    EXPECT_EQ(runrecord::limits_text(window), "195 to 205");
    EXPECT_EQ(runrecord::limits_text(inner, "cd/m2"), "195 to 205 cd/m2 inner 198 to 202 cd/m2");
    // The missing inner bound is filled from the outer limit, hence 195 to 202.
    EXPECT_EQ(runrecord::limits_text(inner_above_only), "195 to 205 inner 195 to 202");
    EXPECT_EQ(runrecord::limits_text(at_most, "bytes"), "at most 0 bytes");
    EXPECT_EQ(runrecord::limits_text(at_least), "at least 140");
    // Equal limits are written as a single figure.
    EXPECT_EQ(runrecord::limits_text(limits(200, 200)), "200");
    EXPECT_EQ(runrecord::limits_text({}), "");
    for (auto v : {Verdict::Pass, Verdict::Marginal, Verdict::Fail})
        EXPECT_EQ(runrecord::verdict_from_name(runrecord::verdict_name(v)), v);
    EXPECT_FALSE(runrecord::verdict_from_name("ok"));
}

// Figures as the reasons and pages give them: six digits at most, never an
// exponent.
TEST(Measurements, NumbersReadAsTheFigures) {
    // Small values are also cut to six decimals, so 0.0000012 reads 0.000001 and -1e-7 reads 0
    // without its minus sign. Whole digits are not dropped: 12345678 stays complete.
    for (const auto& [value, text] :
         std::vector<std::pair<double, const char*>>{{195, "195"},
                                                     {0.2831, "0.2831"},
                                                     {70.03124, "70.0312"},
                                                     {-5, "-5"},
                                                     {0, "0"},
                                                     {-0.0, "0"},
                                                     {0.0000012, "0.000001"},
                                                     {-1e-7, "0"},
                                                     {std::nan(""), "no number"},
                                                     {12345678, "12345678"},
                                                     {0.28509999999999996, "0.2851"}})
        EXPECT_EQ(runrecord::number_text(value), text) << value;
}

TEST(RunIds, AreVersion4UuidsAndDoNotRepeat) {
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        std::string id = runrecord::new_run_id();
        // Stops the test on a wrong length before the fixed positions below are read.
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[14], '4');
        // In the 8-4-4-4-12 layout, position 14 starts the third group with the version, and
        // position 19 starts the fourth with the variant, which must be 8, 9, a or b in lower
        // case.
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        ids.insert(id);
    }
    // A set keeps one copy of equal strings, so a single repeat would leave fewer than 1000.
    EXPECT_EQ(ids.size(), 1000u);
}

}  // namespace

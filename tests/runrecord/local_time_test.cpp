// The bench's local time as the pages give it, in zones set for each case
// (POSIX TZ strings, no zone files needed): names, offsets, and days that a
// clock change makes 23 or 25 hours long.
#include "runrecord/local_time.h"

#include <gtest/gtest.h>

#include "runrecord/run_record.h"
#include "support/time_zone.h"

namespace {

constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

std::int64_t utc(const char* text) { return *runrecord::parse_utc(text); }

TEST(LocalTime, TextAndZoneInEachZone) {
    struct Case {
        const char* zone;
        const char* at;
        const char* text;
        const char* named;
    } cases[] = {
        {"UTC0", "2026-12-21T08:00", "2026-12-21 08:00:00 UTC", "UTC"},
        {kCentralEurope, "2026-12-21T08:00", "2026-12-21 09:00:00 CET", "CET (UTC+01:00)"},
        {kCentralEurope, "2026-07-01T22:30", "2026-07-02 00:30:00 CEST", "CEST (UTC+02:00)"},
        {"IST-5:30", "2026-12-31T20:00", "2027-01-01 01:30:00 IST", "IST (UTC+05:30)"},
        {"<-03>3", "2026-12-21T01:59:59", "2026-12-20 22:59:59 -0300", "UTC-03:00"},
    };
    for (const Case& c : cases) {
        std::string said = test::in_time_zone(c.zone, [&] {
            return runrecord::local_text(utc(c.at)) + "|" + runrecord::local_zone(utc(c.at));
        });
        EXPECT_EQ(said, std::string(c.text) + "|" + c.named) << c.zone;
    }
}

TEST(LocalTime, DaysAcrossTheClockChanges) {
    // Spring forward on 2026-03-29, fall back on 2026-10-25, in Central
    // Europe: the local midnights of the days from noon on the 28th to 36 hours
    // later.
    std::string said = test::in_time_zone(kCentralEurope, [] {
        std::string out;
        for (const char* around : {"2026-03-28T12:00", "2026-10-24T12:00"}) {
            std::vector<std::int64_t> days =
                runrecord::local_days(utc(around), utc(around) + 36 * 3600000);
            for (std::size_t i = 0; i + 1 < days.size(); ++i)
                out += runrecord::local_day(days[i]) + " " +
                       std::to_string((days[i + 1] - days[i]) / 3600000) + "h ";
            out += "| ";
        }
        // 02:30 on the spring day does not exist: the clock as it read
        // before the change; 14:00 on a day that far after.
        std::int64_t spring = utc("2026-03-29T00:30");
        out += runrecord::local_text(runrecord::local_at(spring, 0, 150)) + " | ";
        out += runrecord::local_text(runrecord::local_at(spring, 200, 14 * 60));
        return out;
    });
    EXPECT_EQ(said,
              "2026-03-28 24h 2026-03-29 23h 2026-03-30 24h | "
              "2026-10-24 24h 2026-10-25 25h 2026-10-26 24h | "
              "2026-03-29 03:30:00 CEST | 2026-10-15 14:00:00 CEST");
}

TEST(LocalTime, ClockMinutes) {
    EXPECT_EQ(runrecord::clock_minutes("06:00"), 360);
    EXPECT_EQ(runrecord::clock_minutes("23:59"), 23 * 60 + 59);
    EXPECT_EQ(runrecord::clock_minutes("00:00"), 0);
    for (const char* wrong : {"24:00", "6:00", "06:60", "06-00", "06:00 ", "", "ab:cd"})
        EXPECT_FALSE(runrecord::clock_minutes(wrong)) << wrong;
}

}  // namespace

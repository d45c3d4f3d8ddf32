/*
 * Turns milliseconds since the epoch into local dates, clock times and zone names, and finds the
 * moments at which local days begin or a clock time falls. The texts all go through local_tm, so
 * they share one rounding and the process's time zone. local_at goes the other way through mktime,
 * and local_days steps with it.
 */
#include "runrecord/local_time.h"

#include <fmt/format.h>

#include <ctime>

namespace runrecord {

namespace {

std::tm local_tm(std::int64_t ms) {
    // Rounds down before the epoch too, where plain division would round towards zero: -1 ms gives
    // -1000 / 1000 = -1, not 0.
    std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm tm{};
    ::localtime_r(&seconds, &tm);
    return tm;
}

std::string date_text(const std::tm& tm) {
    return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string clock_text(const std::tm& tm) {
    return fmt::format("{:02}:{:02}", tm.tm_hour, tm.tm_min);
}

std::string offset_text(const std::tm& tm, bool colon) {
    long offset = tm.tm_gmtoff;
    char sign = offset < 0 ? '-' : '+';
    // The sign is taken off first so that the remainder is positive: -12600 gives "-03:30".
    if (offset < 0) offset = -offset;
    return fmt::format("{}{:02}{}{:02}", sign, offset / 3600, colon ? ":" : "", offset % 3600 / 60);
}

// An abbreviation that is a name, not a number the zone's data puts there.
std::string zone_name(const std::tm& tm) {
    std::string name = tm.tm_zone ? tm.tm_zone : "";
    if (name.empty() || name[0] == '+' || name[0] == '-') return "";
    return name;
}

}  // namespace

std::string local_text(std::int64_t ms) {
    std::tm tm = local_tm(ms);
    std::string zone = zone_name(tm);
    return date_text(tm) + " " + clock_text(tm) + fmt::format(":{:02} ", tm.tm_sec) +
           (zone.empty() ? offset_text(tm, false) : zone);
}

std::string local_day(std::int64_t ms) { return date_text(local_tm(ms)); }

std::string local_clock(std::int64_t ms) { return clock_text(local_tm(ms)); }

std::string local_zone(std::int64_t ms) {
    std::tm tm = local_tm(ms);
    std::string zone = zone_name(tm);
    // Another name at offset zero keeps both parts, as in "GMT (UTC+00:00)".
    if (tm.tm_gmtoff == 0 && (zone.empty() || zone == "UTC")) return "UTC";
    std::string offset = "UTC" + offset_text(tm, true);
    return zone.empty() ? offset : zone + " (" + offset + ")";
}

std::int64_t local_at(std::int64_t ms, int days_after, int minute) {
    std::tm tm = local_tm(ms);
    tm.tm_mday += days_after;
    tm.tm_hour = minute / 60;
    tm.tm_min = minute % 60;
    tm.tm_sec = 0;
    // Lets mktime work out summer time for the new day; it also carries a day past the month's end
    // into the next month.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

std::vector<std::int64_t> local_days(std::int64_t first, std::int64_t last) {
    // The last bound lies after `last`, so n days give n + 1 bounds. Stepping by calendar day
    // allows for days of 23 or 25 hours.
    std::vector<std::int64_t> bounds{local_at(first, 0)};
    while (bounds.back() <= last) bounds.push_back(local_at(bounds.back(), 1));
    return bounds;
}

std::optional<int> clock_minutes(std::string_view text) {
    // Exactly five characters: "09:30" gives 570, while "9:30" is refused.
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    for (std::size_t i : {0u, 1u, 3u, 4u})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    int hours = (text[0] - '0') * 10 + (text[1] - '0');
    int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    if (hours > 23 || minutes > 59) return std::nullopt;
    return hours * 60 + minutes;
}

}  // namespace runrecord

// The bench's local time, as the pages show it: the log keeps UTC, a page
// says its dates and times in the zone of the machine that makes it (TZ,
// else the system's), with the zone named, and counts by its local days,
// shifts and hours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runrecord {

// "2026-12-21 09:00:00 CET" (the zone's abbreviation, else its offset
// "+0100").
std::string local_text(std::int64_t ms);
// "2026-12-21", "09:00": the local day and time of day of an instant.
std::string local_day(std::int64_t ms);
std::string local_clock(std::int64_t ms);
// The zone as a page names it: "CET (UTC+01:00)".
std::string local_zone(std::int64_t ms);

// The instant local `minute` (minutes after midnight) of the local day
// that holds `ms` plus `days_after` days; a minute a clock change skips is
// read as the clock read it before the change.
std::int64_t local_at(std::int64_t ms, int days_after, int minute = 0);

// The local midnights from the one that begins the day of `first` to the
// first after `last`: the bounds of each day between, oldest first.
std::vector<std::int64_t> local_days(std::int64_t first, std::int64_t last);

// "06:00" as minutes after midnight; nothing for other text.
std::optional<int> clock_minutes(std::string_view text);

}  // namespace runrecord

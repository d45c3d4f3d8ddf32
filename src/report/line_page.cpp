/*
 * Reads a production log's figures for a period into one LineInput and renders that as a single
 * HTML report. read_line cuts the period into spans at midnights, shift starts and the hours of
 * the last day, and asks the log once for the first runs in each span. places() then tells the
 * day, shift and hour of each span, and the sections add the same span figures up in their own
 * ways. The link between them is the span index, so spans and first must come from the same call.
 * below() alone decides what counts as under the target. The page also needs source, server,
 * target, made_ms and every, which read_line does not set.
 */
#include "report/line_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "report/html.h"
#include "report/measurement_pages.h"
#include "runrecord/local_time.h"

namespace report {

// The order matters: the period comes from covered, the days from the period, the spans from the
// days and shifts, and the first runs from the spans. With no period to be had it returns early,
// with days, spans and first empty; the sections below test for that.
LineInput read_line(runlog::Reader& log, const runlog::RunFilter& filter,
                    const std::vector<int>& shifts) {
    LineInput input;
    input.filter = filter;
    input.shifts = shifts;
    input.stats = log.stats(filter);
    input.finals = log.control_finals(filter);
    input.covered = log.covered(filter);
    // The period: the filter's, else from the first run counted to the last.
    std::optional<std::int64_t> first, last;
    // covered lists simulated runs even when the filter leaves them out, so they are passed over
    // here: otherwise a simulated run could stretch the period over days that have no figures.
    for (const runlog::Covered& c : input.covered) {
        if (!filter.include_simulated && c.simulated) continue;
        // value_or hands in the run's own time while nothing is set yet, so the first run counted
        // sets both ends.
        first = std::min(first.value_or(c.first_ms), c.first_ms);
        last = std::max(last.value_or(c.last_ms), c.last_ms);
    }
    if (filter.since_ms) first = filter.since_ms;
    // until is the first moment outside the period. An until at midnight would otherwise open one
    // more, empty day; one millisecond less keeps the end in the day before.
    if (filter.until_ms) last = *filter.until_ms - 1;
    // Reached without a run when the filter does not give both ends: a since alone has no end to
    // count days to.
    if (!first || !last) return input;
    // A since equal to until gives an end one millisecond before the start. The period then
    // shrinks to that one moment, and its day is still shown.
    if (*last < *first) last = first;
    input.days = runrecord::local_days(*first, *last);
    input.day_units = log.units_in(filter, input.days);
    // The days cut at each shift's start and at each hour of the last day
    // (the small hours before the first shift's start belong to the last
    // shift, begun the evening before: places() tells them by the clock).
    std::vector<std::int64_t> bounds = input.days;
    // days holds the start of each day and, last, the end of the period, so there is one day fewer
    // than entries. The last day therefore starts at size - 2, which needs at least two entries.
    const int day_count = static_cast<int>(input.days.size()) - 1;
    // A shift's start is in minutes after midnight, 06:00 being 360, and is placed anew in each
    // day by the local clock.
    for (int day = 0; day < day_count; ++day)
        for (int start : shifts) bounds.push_back(runrecord::local_at(input.days[0], day, start));
    const std::int64_t last_day = input.days[input.days.size() - 2];
    // Starts at 1 because hour 0 is the day's own start, which is among the bounds already.
    for (int hour = 1; hour < 24; ++hour)
        bounds.push_back(runrecord::local_at(last_day, 0, 60 * hour));
    // unique drops equal neighbours only, so the sort has to come first. Equal bounds are usual: a
    // shift starting at 06:00 and hour 6 of the last day are the same moment, and both kept would
    // make a span of no length.
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    // days.back() is itself one of the bounds, so after this it is the last one and closes the
    // last span.
    std::erase_if(bounds, [&](std::int64_t at) { return at > input.days.back(); });
    input.spans = bounds;
    // The figures that come back name their span by its index in these bounds. input.spans must
    // stay as it is from here on, or places() would match figures to the wrong day.
    runlog::FirstRuns first_runs = log.first_runs_in(filter, bounds);
    input.first = std::move(first_runs.spans);
    input.operators = std::move(first_runs.operators);
    input.measurements = log.measurement_stats(filter, kMeasurementBins);
    return input;
}

// Bins of equal width from the least value to the greatest, never more than `most` of them. For
// values 0 to 100 and a most of 20: span 101, width (101 + 19) / 20 = 6, and (101 + 5) / 6 = 17
// bins, from 0-5 to 96-100.
std::vector<Bin> histogram(const std::vector<std::pair<int, int>>& value_counts, int most) {
    if (value_counts.empty() || most < 1) return {};
    // Pairs compare by value first, so these are the least and greatest values whatever the order
    // of the input.
    auto [low, high] = std::minmax_element(value_counts.begin(), value_counts.end());
    long first = low->first, last = high->first;
    long span = last - first + 1;
    // Rounded up: rounded down, 101 values in 20 bins would get a width of 5 and need 21 bins.
    long width = (span + most - 1) / most;
    std::vector<Bin> bins(static_cast<std::size_t>((span + width - 1) / width));
    for (std::size_t i = 0; i < bins.size(); ++i) {
        bins[i].low = static_cast<int>(first + static_cast<long>(i) * width);
        // The last bin ends at the greatest value: in the example 100, not 101.
        bins[i].high =
            static_cast<int>(std::min(last, first + static_cast<long>(i + 1) * width - 1));
    }
    // The same value given twice adds up. The index stays in range because first and last bound
    // the values: 100 goes to 100 / 6 = 16, the last of 17.
    for (const auto& [value, count] : value_counts)
        bins[static_cast<std::size_t>((value - first) / width)].count += count;
    return bins;
}

namespace {

// A yield against the line's target: below it or not (none below when
// there is no target).
bool below(int first_pass, int units, const std::optional<double>& target) {
    // Compared by multiplying, so nothing is divided by units and no rounding comes in. 19 of 20
    // against 95 is 1900 < 1900, so not below; 9496 of 10000 is below 95 although it prints as
    // "95.0 %".
    return target && units > 0 && 100.0 * first_pass < *target * units;
}

// {:g} drops needless zeros: 95 gives "95 %" and 97.5 gives "97.5 %".
std::string target_text(double target) { return fmt::format("{:g} %", target); }

// The words beside a figure below the target, for whoever cannot see the
// colour (a screen reader, a printout in grey).
std::string below_words(int first_pass, int units, const std::optional<double>& target) {
    // The result is markup with a space in front, to be set straight after a figure. The target is
    // read only where below() is true, which needs a target.
    return below(first_pass, units, target) ? " <span class=\"below-target\">below the target of " +
                                                  escape(target_text(*target)) + "</span>"
                                            : "";
}

std::string plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The bench's local time as the pages give it.
std::string when(std::int64_t ms) { return escape(runrecord::local_text(ms)); }

// The list at the head of the page that says what the figures rest on. Names and run counts per
// bus, model and station are added up from covered; the outcomes come from stats.
std::string covers(const LineInput& input) {
    const runlog::RunFilter& f = input.filter;
    const runlog::Stats& s = input.stats;
    std::map<std::string, int> models, stations, real, simulated;
    for (const runlog::Covered& c : input.covered) {
        // The bus is counted before the simulated runs are passed over, so the Buses item can name
        // what was left out, while models and stations list just what the figures count.
        bool sim = c.simulated;
        (sim ? simulated : real)[c.bus] += c.runs;
        if (sim && !f.include_simulated) continue;
        models[c.model] += c.runs;
        stations[c.station] += c.runs;
    }
    // Gives markup with the names escaped, in the map's order by name; an empty name shows as "-".
    auto listed = [](const std::map<std::string, int>& counts) {
        std::string out;
        for (const auto& [name, runs] : counts)
            out += (out.empty() ? "" : ", ") + escape(name.empty() ? "-" : name) + " (" +
                   plural(runs, "run", "runs") + ")";
        return out.empty() ? std::string("none") : out;
    };
    std::string out = "<dl class=\"covers\">";
    // Takes markup and does not escape it, so each text passed in has to be escaped first.
    auto item = [&](const char* name, const std::string& html) {
        out += "<dt>" + std::string(name) + "</dt><dd>" + html + "</dd>";
    };
    item("Log", std::string(input.server ? "the line's server " : "the bench's file ") +
                    escape(input.source));
    // The runs' own times, kept apart from the filter's bounds, which read_line merges into one
    // period: the words below say which of the two an end comes from.
    std::optional<std::int64_t> first, last;
    for (const runlog::Covered& c : input.covered) {
        if (c.simulated && !f.include_simulated) continue;
        first = std::min(first.value_or(c.first_ms), c.first_ms);
        last = std::max(last.value_or(c.last_ms), c.last_ms);
    }
    std::string period;
    if (!first && !f.since_ms && !f.until_ms) {
        period = "no run";
    } else {
        // Each end is worded on its own: the filter's bound first, else the time of a run, else no
        // time at all. A since with no run gives "since ..., to the last (no run in that time)".
        period = f.since_ms ? "since " + when(*f.since_ms)
                 : first    ? "from the first run shown, " + when(*first)
                            : std::string("from the first run");
        period += f.until_ms ? ", until " + when(*f.until_ms)
                  : last     ? ", to the last, " + when(*last)
                             : std::string(", to the last");
        if (!first) period += " (no run in that time)";
    }
    item("Period", period + "; times in " + escape(runrecord::local_zone(input.made_ms)) +
                       " (the log keeps UTC)");
    item("Models", listed(models));
    item("Stations",
         listed(stations) + (f.station.empty() ? "" : "; station " + escape(f.station) + " only"));
    std::string buses = "real: " + listed(real);
    // Shown whenever the log covers simulated runs, counted or not, so a reader can tell why runs
    // seem to be absent.
    if (!simulated.empty())
        buses += "; simulated: " + listed(simulated) +
                 (f.include_simulated ? ", counted" : ", left out of every figure");
    item("Buses", buses);
    const runlog::Outcomes& o = s.outcomes;
    std::string runs = std::to_string(s.runs) + ": " + std::to_string(o.pass) + " passed, " +
                       std::to_string(o.fail) + " failed, " +
                       plural(o.bench_fault, "bench fault", "bench faults") + ", " +
                       std::to_string(o.interrupted) + " interrupted";
    if (o.unfinished) runs += ", " + std::to_string(o.unfinished) + " unfinished";
    runs +=
        f.include_simulated
            ? std::string("; the simulated runs counted")
            : "; " + plural(s.simulated_left_out, "simulated run", "simulated runs") + " left out";
    item("Runs", runs);
    item("Target", input.target ? escape(target_text(*input.target)) + " first-pass yield"
                                : std::string("none given (--target)"));
    std::string made = when(input.made_ms);
    if (input.every > 0)
        made += "; made again every " + plural(input.every, "second", "seconds") +
                ", and the browser loads it again as often";
    item("Made", made);
    return out + "</dl>\n";
}

std::string cards(const LineInput& input) {
    const runlog::Stats& s = input.stats;
    // The figure is escaped but `what` goes in as markup, because the yield's card passes the
    // words from below_words in it.
    auto card = [](const std::string& figure, const std::string& what, bool low = false) {
        return std::string(low ? "<div class=\"card below\"><b>" : "<div class=\"card\"><b>") +
               escape(figure) + "</b>" + what + "</div>";
    };
    const runlog::Outcomes& o = s.outcomes;
    // The same test sets the card's red border here and its words in below_words, so the two
    // cannot disagree.
    bool low = below(s.first_pass, s.first_units, input.target);
    std::string out =
        "<div class=\"cards\">" + card(std::to_string(s.runs), "runs") +
        card(std::to_string(s.units), "units") +
        card(percent(s.first_pass, s.first_units),
             "first-pass yield" + below_words(s.first_pass, s.first_units, input.target), low) +
        card(std::to_string(s.first_pass) + " of " + std::to_string(s.first_units),
             "units passed their first run") +
        "</div>\n";
    // Every run by how it ended: an interrupted run (its bench stopped in
    // the middle) is neither the unit's pass nor its failure.
    out += "<div class=\"cards\">" + card(std::to_string(o.pass), "passed") +
           card(std::to_string(o.fail), "failed") +
           card(std::to_string(o.bench_fault), "bench faults") +
           card(std::to_string(o.interrupted), "interrupted");
    if (o.unfinished) out += card(std::to_string(o.unfinished), "unfinished");
    out += "</div>\n";
    return out;
}

std::string left_out(const runlog::Stats& s) {
    if (s.simulated_left_out == 0) return "";
    int n = s.simulated_left_out;
    return "<p class=\"note\">" + std::to_string(n) + " simulated run" + (n == 1 ? "" : "s") +
           " (bus simulator or i2c-simulator) left out of every figure here; "
           "<code>--include-simulated</code> counts them.</p>\n";
}

// Where each span of the input's `spans` lies: its day (an index of
// `days`), its shift (an index of `shifts`) and, in the last day, its hour.
struct Place {
    // The shift stays -1 when no shifts are given; shift_yields returns before it would use that
    // as an index.
    int day = 0, shift = -1;
    std::string hour;  // "09:00", or empty before the last day
};

// Gives one Place for each pair of neighbouring bounds, in their order, so that a SpanYield's span
// indexes the result directly. Without days the result is empty, and the callers that index it
// then have no figures to look up.
std::vector<Place> places(const LineInput& input) {
    std::vector<Place> out;
    if (input.days.size() < 2) return out;
    const std::int64_t last_day = input.days[input.days.size() - 2];
    for (std::size_t i = 0; i + 1 < input.spans.size(); ++i) {
        std::int64_t start = input.spans[i];
        Place p;
        // upper_bound finds the first day that starts after the span, and the one before it holds
        // the span. A span starting exactly at the second day's midnight finds the third entry,
        // index 2, and so gets day 1.
        p.day = static_cast<int>(std::upper_bound(input.days.begin(), input.days.end(), start) -
                                 input.days.begin()) -
                1;
        // Read from the local clock and not counted from midnight, since on a day when the clocks
        // change the hours passed and the hour shown differ.
        int minute = runrecord::clock_minutes(runrecord::local_clock(start)).value_or(0);
        // The last start not after the clock time wins, so shifts must be in rising order. With
        // 06:00, 14:00 and 22:00, 15:00 matches the first two and gets 1; 02:00 matches none and
        // keeps 2, the night's. Its day stays the calendar day it lies in.
        if (!input.shifts.empty()) {
            p.shift =
                static_cast<int>(input.shifts.size()) - 1;  // the night's, from the day before
            for (std::size_t k = 0; k < input.shifts.size(); ++k)
                if (input.shifts[k] <= minute) p.shift = static_cast<int>(k);
        }
        // Rounded down to the hour, so when a shift starts at 06:30 the spans from 06:00 and from
        // 06:30 both get "06:00" and are added up together.
        if (start >= last_day) p.hour = fmt::format("{:02}:00", minute / 60);
        out.push_back(std::move(p));
    }
    return out;
}

// Adds counts and not percentages, so spans of different size weigh as they should: 1 of 1 and 5
// of 9 make 6 of 10, 60 %, not the mean of 100 % and 55.6 %.
struct Yield {
    int units = 0, first_pass = 0;
    void add(const runlog::SpanYield& y) {
        units += y.units;
        first_pass += y.first_pass;
    }
};

// A cell's bar: the yield as a share of a grey bar, green at or above the
// target (or with none), red below it, the target a mark across it.
std::string yield_bar(int first_pass, int units, const std::optional<double>& target) {
    // Multiplied before the whole-number division: 19 of 20 gives 1140 / 20 = 57, where 19 / 20
    // first would give 0. No units gives an empty bar.
    int width = units ? 60 * first_pass / units : 0;
    std::string out =
        "<svg viewBox=\"0 0 60 12\" width=\"60\" height=\"12\" role=\"img\"><rect y=\"1\" "
        "width=\"60\" height=\"10\" fill=\"#ddd\"/><rect y=\"1\" width=\"" +
        std::to_string(width) + "\" height=\"10\" fill=\"" +
        (below(first_pass, units, target) ? kFailColour : kPassColour) + "\"/>";
    // The bar is 60 wide, so one percent is 0.6: a target of 95 stands at 57.0. The limit of 58
    // keeps the mark, 2 wide, inside the bar for a target of 100.
    if (target)
        out += "<rect x=\"" + fmt::format("{:.1f}", std::clamp(0.6 * *target, 0.0, 58.0)) +
               "\" width=\"2\" height=\"12\" fill=\"" + kTargetColour + "\"/>";
    return out + "</svg>";
}

std::string yield_cell(const Yield& y, const std::optional<double>& target) {
    return "<td>" + yield_bar(y.first_pass, y.units, target) +
           escape(percent(y.first_pass, y.units)) + "<br>" + std::to_string(y.first_pass) + " of " +
           std::to_string(y.units) + below_words(y.first_pass, y.units, target) + "</td>";
}

// What lies below the target, in words under a figure.
std::string below_list(const std::vector<std::pair<std::string, Yield>>& named,
                       const std::optional<double>& target) {
    if (!target) return "";
    std::string low;
    int count = 0;
    const int most = 12;
    // count goes up for each entry below the target, since it is stepped only once below() is
    // true, but the names stop at 12: with 15 below, 12 are listed and "and 3 more" follows. It
    // has already been stepped when the comma is chosen, so the first name gets none.
    for (const auto& [name, y] : named)
        if (below(y.first_pass, y.units, target) && count++ < most)
            low += (count > 1 ? ", " : "") + escape(name) + " (" +
                   escape(percent(y.first_pass, y.units)) + ")";
    if (count == 0)
        return "<p class=\"note\">None below the target of " + escape(target_text(*target)) +
               ".</p>\n";
    if (count > most) low += " and " + std::to_string(count - most) + " more";
    return "<p class=\"below-target\">Below the target of " + escape(target_text(*target)) + ", " +
           std::to_string(count) + " of " + std::to_string(named.size()) + ": " + low + ".</p>\n";
}

// Two panels over the same days: above, the first-pass yield (green, red
// where below the target, the target a dashed line), on a scale from just
// under the lowest yield or target to 100 %; beneath, the units (blue) from
// 0. Each day's figures are written at its points while there is room,
// else in the points' titles.
std::string trend(const LineInput& input) {
    std::string out = "<h2>First-pass yield and units per day</h2>\n";
    const std::size_t n = input.day_units.size();
    if (n == 0) return out + "<p>No units.</p>\n";
    std::vector<Yield> days(n);
    const std::vector<Place> where = places(input);
    // The shift and hour cuts are undone here: the spans of one day, and the stations in them, are
    // added back into that day.
    for (const runlog::SpanYield& y : input.first)
        days[static_cast<std::size_t>(where[static_cast<std::size_t>(y.span)].day)].add(y);
    // Starts at 1 so that y_units never divides by 0 when no day has a unit.
    int top = 1;
    double lowest = input.target.value_or(100);
    for (std::size_t i = 0; i < n; ++i) {
        top = std::max(top, input.day_units[i]);
        if (days[i].units) lowest = std::min(lowest, 100.0 * days[i].first_pass / days[i].units);
    }
    // Five points under the lowest, then down to a full ten: 93 gives 88 and so 80, and 3 gives
    // -10, held at 0. For a lowest of at most 100 the floor is at most 90, so 100 - floor in
    // y_yield is not 0.
    const double floor = std::max(0.0, 10 * std::floor((lowest - 5) / 10));
    const double left = 56, right = 90, width = 1140, plot = width - left - right;
    const double yield_top = 16, yield_low = 136, units_top = 164, units_low = 244;
    // A single day has no distance to the next: n - 1 would be 0, so there is no step and x() puts
    // the point in the middle.
    const double step = n > 1 ? plot / static_cast<double>(n - 1) : 0;
    auto x = [&](std::size_t i) {
        return n > 1 ? left + step * static_cast<double>(i) : left + plot / 2;
    };
    // SVG's y grows downwards, so a larger value is taken off the lower edge: with a top of 40, 10
    // units stand at 244 - 80 * 10 / 40 = 224.
    auto y_units = [&](int u) { return units_low - (units_low - units_top) * u / top; };
    // With a floor of 80, a yield of 95 stands at 136 - 120 * 15 / 20 = 46. A value under the
    // floor is drawn on the floor, not into the units' panel.
    auto y_yield = [&](double p) {
        return yield_low - (yield_low - yield_top) * (std::max(p, floor) - floor) / (100 - floor);
    };
    auto num = [](double v) { return fmt::format("{:.1f}", v); };
    auto axis = [&](double y, const std::string& left_text, const char* colour) {
        return "<line x1=\"" + num(left) + "\" y1=\"" + num(y) + "\" x2=\"" + num(width - right) +
               "\" y2=\"" + num(y) + "\" stroke=\"#ccc\"/><text x=\"" + num(left - 6) + "\" y=\"" +
               num(y + 4) + "\" text-anchor=\"end\" fill=\"" + colour + "\">" + left_text +
               "</text>";
    };
    out += "<div class=\"scroll\"><svg viewBox=\"0 0 " + num(width) + " 300\" width=\"" +
           num(width) + "\" role=\"img\"><title>First-pass yield and units per day</title>";
    out += axis(yield_top, "100 %", "#1d1d1d") + axis(yield_low, num(floor) + " %", "#1d1d1d") +
           axis(units_top, std::to_string(top), kUnitsColour) + axis(units_low, "0", kUnitsColour);
    out += "<text x=\"" + num(width - right + 8) + "\" y=\"" + num(yield_top + 12) +
           "\">first-pass</text><text x=\"" + num(width - right + 8) + "\" y=\"" +
           num(yield_top + 26) + "\">yield</text><text x=\"" + num(width - right + 8) + "\" y=\"" +
           num(units_top + 12) + "\" fill=\"" + kUnitsColour + "\">units</text>";
    // Written before the lines and points, so that they are painted over it: SVG paints in the
    // order of the elements.
    if (input.target)
        out += "<line x1=\"" + num(left) + "\" y1=\"" + num(y_yield(*input.target)) + "\" x2=\"" +
               num(width - right) + "\" y2=\"" + num(y_yield(*input.target)) + "\" stroke=\"" +
               kTargetColour + "\" stroke-width=\"3\" stroke-dasharray=\"10 5\"/><text x=\"" +
               num(width - right + 8) + "\" y=\"" + num(y_yield(*input.target) + 4) + "\" fill=\"" +
               kTargetColour + "\">target " + escape(target_text(*input.target)) + "</text>";
    std::string units_line, yield_line;
    for (std::size_t i = 0; i < n; ++i) {
        units_line += num(x(i)) + "," + num(y_units(input.day_units[i])) + " ";
        // A day can have units and still no yield, when each of them had its first run on an
        // earlier day. Such a day gets no point here, and the line runs straight on between its
        // neighbours instead of falling to 0.
        if (days[i].units)
            yield_line +=
                num(x(i)) + "," + num(y_yield(100.0 * days[i].first_pass / days[i].units)) + " ";
    }
    out += "<polyline points=\"" + units_line + "\" fill=\"none\" stroke=\"" + kUnitsColour +
           "\" stroke-width=\"2\"/>";
    out += "<polyline points=\"" + yield_line + "\" fill=\"none\" stroke=\"" + kPassColour +
           "\" stroke-width=\"2\"/>";
    // At 40 days the points are 994 / 39, about 25, apart; beyond that the figures stay in the
    // titles only.
    const bool room = n <= 40;
    // n / 24 rounded up, which keeps the dates to 24 at most: 24 days label each one, 30 days each
    // second one, 60 days each third.
    const std::size_t label_every = std::max<std::size_t>(1, (n + 23) / 24);
    std::vector<std::pair<std::string, Yield>> named;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string day = runrecord::local_day(input.days[i]);
        // Days without a first run go in as well; below() passes them over because they have no
        // units.
        named.push_back({day, days[i]});
        const std::string units = std::to_string(input.day_units[i]);
        const std::string yield = percent(days[i].first_pass, days[i].units);
        if (i % label_every == 0)
            out += "<text transform=\"translate(" + num(x(i) - 4) +
                   ",258) rotate(30)\" font-size=\"10\">" + escape(day) + "</text>";
        out += "<circle cx=\"" + num(x(i)) + "\" cy=\"" + num(y_units(input.day_units[i])) +
               "\" r=\"4\" fill=\"" + kUnitsColour + "\"><title>" + escape(day) + ": " + units +
               " units</title></circle>";
        if (room)
            out += "<text x=\"" + num(x(i)) + "\" y=\"" + num(y_units(input.day_units[i]) - 7) +
                   "\" text-anchor=\"middle\" fill=\"" + kUnitsColour + "\">" + units + "</text>";
        if (days[i].units) {
            const double py = y_yield(100.0 * days[i].first_pass / days[i].units);
            const bool low_day = below(days[i].first_pass, days[i].units, input.target);
            out += "<circle cx=\"" + num(x(i)) + "\" cy=\"" + num(py) + "\" r=\"4\" fill=\"" +
                   (low_day ? kFailColour : kPassColour) + "\"><title>" + escape(day) + ": " +
                   escape(yield) + " first-pass yield</title></circle>";
            if (room)
                out += "<text x=\"" + num(x(i)) + "\" y=\"" + num(py - 8) +
                       "\" text-anchor=\"middle\">" + escape(yield) + "</text>";
        }
    }
    out += "</svg></div>\n";
    out +=
        "<p class=\"note\">Units: each unit with a run that day. First-pass yield: of the "
        "units whose first run was that day, those that passed it.</p>\n";
    return out + below_list(named, input.target);
}

std::string yield_table(const LineInput& input) {
    std::string out = "<h2>First-pass yield per station and day</h2>\n";
    if (input.first.empty()) return out + "<p>No unit's first run.</p>\n";
    const std::vector<Place> where = places(input);
    // Sorted sets, so rows run by date and columns by station name. A day or station without a
    // first run does not get in and has no row or column.
    std::set<int> days;
    std::set<std::string> stations;
    std::map<std::pair<std::string, int>, Yield> cell;
    for (const runlog::SpanYield& y : input.first) {
        int day = where[static_cast<std::size_t>(y.span)].day;
        days.insert(day);
        stations.insert(y.station);
        // One station and day can come in several spans, cut at shifts and hours; they add up in
        // one cell.
        cell[{y.station, day}].add(y);
    }
    out += "<div class=\"scroll\"><table><tr><th>day</th>";
    for (const auto& station : stations)
        out += "<th>" + escape(station.empty() ? "-" : station) + "</th>";
    out += "</tr>";
    std::vector<std::pair<std::string, Yield>> named;
    for (int day : days) {
        const std::string date = runrecord::local_day(input.days[static_cast<std::size_t>(day)]);
        out += "<tr><td>" + escape(date) + "</td>";
        for (const auto& station : stations) {
            // find and not [], which would add an empty Yield: a station with no first run that
            // day keeps a blank cell, without a bar or "0 of 0".
            auto found = cell.find({station, day});
            if (found == cell.end()) {
                out += "<td></td>";
                continue;
            }
            named.push_back({(station.empty() ? "-" : station) + " on " + date, found->second});
            out += yield_cell(found->second, input.target);
        }
        out += "</tr>";
    }
    return out + "</table></div>\n" + below_list(named, input.target);
}

std::string clock_text(int minute) { return fmt::format("{:02}:{:02}", minute / 60, minute % 60); }

std::string shifts_section(const LineInput& input) {
    std::string out = "<section><h2>First-pass yield per shift</h2>\n";
    if (input.shifts.empty())
        return out +
               "<p class=\"note\">No shifts given (<code>--shifts "
               "06:00,14:00,22:00</code>).</p></section>\n";
    std::vector<ShiftYield> shifts = shift_yields(input);
    out += "<table><tr><th>shift</th><th>units</th><th>first-pass yield</th></tr>";
    std::vector<std::pair<std::string, Yield>> named;
    for (const ShiftYield& s : shifts) {
        std::string name = clock_text(s.start) + "\u2013" + clock_text(s.end);
        // The name is built from clock times only, so it goes into the row unescaped; below_list
        // escapes it by itself.
        Yield y{s.units, s.first_pass};
        named.push_back({"shift " + name, y});
        out += "<tr><td>" + name + "</td><td>" + std::to_string(s.units) + "</td>" +
               yield_cell(y, input.target) + "</tr>";
    }
    out += "</table>\n<p class=\"note\">Each unit in the shift of its first run, local time.</p>\n";
    return out + below_list(named, input.target) + "</section>\n";
}

std::string operators_section(const LineInput& input) {
    std::string out = "<section><h2>First-pass yield per operator</h2>\n";
    // Each operator's runs, and the units whose first run was theirs.
    std::map<std::string, std::pair<int, Yield>> of;
    // Two sources meet by operator name: the runs come from covered, the units and passes from the
    // first runs. An operator who only ran units again has runs but 0 units, and the yield shows
    // as "-".
    for (const runlog::Covered& c : input.covered)
        if (!c.simulated || input.filter.include_simulated) of[c.operator_name].first += c.runs;
    // Adds a row for a name that covered did not bring, with 0 runs.
    for (const runlog::OperatorFigures& o : input.operators)
        of[o.name].second = Yield{o.units, o.first_pass};
    if (of.empty()) return out + "<p>No runs.</p></section>\n";
    out +=
        "<div class=\"scroll\"><table><tr><th>operator</th><th>runs</th><th>units</th>"
        "<th>first-pass yield</th></tr>";
    std::vector<std::pair<std::string, Yield>> named;
    for (const auto& [operator_name, figures] : of) {
        const auto& [runs, y] = figures;
        std::string name = operator_name.empty() ? "-" : operator_name;
        named.push_back({name, y});
        out += "<tr><td class=\"long\">" + escape(name) + "</td><td>" + std::to_string(runs) +
               "</td><td>" + std::to_string(y.units) + "</td>" + yield_cell(y, input.target) +
               "</tr>";
    }
    out +=
        "</table></div>\n<p class=\"note\">Units: those whose first run was the "
        "operator's.</p>\n";
    return out + below_list(named, input.target) + "</section>\n";
}

std::string hours_section(const LineInput& input) {
    std::string out = "<section><h2>The last day by the hour</h2>\n";
    if (input.days.size() < 2) return out + "<p>No runs.</p></section>\n";
    const std::vector<Place> where = places(input);
    // The keys are "00:00" to "23:00", of equal length, so their order as text is the order of the
    // day.
    std::map<std::string, Yield> hours;
    for (const runlog::SpanYield& y : input.first) {
        const Place& p = where[static_cast<std::size_t>(y.span)];
        // Spans before the last day carry no hour and drop out here.
        if (!p.hour.empty()) hours[p.hour].add(y);
    }
    const std::string day = runrecord::local_day(input.days[input.days.size() - 2]);
    // The heading begun above is replaced, now that there is a day to name.
    out = "<section><h2>" + escape(day) + " by the hour</h2>\n";
    if (hours.empty()) return out + "<p>No unit's first run that day.</p></section>\n";
    std::vector<Bar> bars;
    std::vector<std::pair<std::string, Yield>> named;
    for (const auto& [hour, y] : hours) {
        // The bar's height is the number of units; the yield stands in the label and, against the
        // target, in the colour. An hour without a first run has no bar.
        bars.push_back({hour + " " + percent(y.first_pass, y.units), static_cast<double>(y.units),
                        below(y.first_pass, y.units, input.target) ? kFailColour : kPassColour,
                        std::to_string(y.units)});
        named.push_back({hour, y});
    }
    out += column_chart(bars);
    out +=
        "<p class=\"note\">Units whose first run began in the hour, under each its "
        "first-pass yield; red where that is below the target.</p>\n";
    return out + below_list(named, input.target) + "</section>\n";
}

std::string pareto(const runlog::Stats& s) {
    std::string out = "<h2>Failing steps, most first</h2>\n";
    if (s.failing_steps.empty()) return out + "<p>No run failed on a step.</p>\n";
    // Failures and bench faults together, the same sum the rows use, so the shares are parts of
    // one whole and the cumulative column ends at 100.0 %. Steps of 5, 3 and 2 runs give 50, 80
    // and 100.
    int total = 0;
    for (const auto& f : s.failing_steps) total += f.failures + f.bench_faults;
    std::vector<Bar> bars;
    for (const auto& f : s.failing_steps) {
        int runs = f.failures + f.bench_faults;
        // The bar takes the colour of the larger part; a tie counts as failures.
        bars.push_back({f.step, static_cast<double>(runs),
                        f.failures >= f.bench_faults ? kFailColour : kBenchColour,
                        std::to_string(runs)});
    }
    out += "<div class=\"scroll\">" + bar_list(bars) + "</div>";
    out +=
        "<div class=\"scroll\"><table><tr><th>step</th><th>runs</th><th>failed units</th>"
        "<th>bench faults</th><th>share</th><th>cumulative</th></tr>";
    int running = 0;
    // The rows keep the order of failing_steps: nothing is sorted here, so the heading's "most
    // first" rests on the log's order.
    for (const auto& f : s.failing_steps) {
        int runs = f.failures + f.bench_faults;
        running += runs;
        out += "<tr><td>" + escape(f.step) + "</td><td>" + std::to_string(runs) + "</td><td>" +
               std::to_string(f.failures) + "</td><td>" + std::to_string(f.bench_faults) +
               "</td><td>" + escape(percent(runs, total)) + "</td><td>" +
               escape(percent(running, total)) + "</td></tr>";
    }
    return out + "</table></div>\n";
}

// One chart for each stretch of rows with the same model, mode and control. The rows must come
// grouped that way, with the values rising inside a group: nothing is sorted here, and the caption
// takes the first and last value as the range.
std::string histograms(const std::vector<runlog::ControlFinal>& finals) {
    std::string out = "<h2>Controls' final values per model</h2>\n";
    if (finals.empty()) return out + "<p>No run left a control.</p>\n";
    std::string model;
    for (std::size_t at = 0; at < finals.size();) {
        const auto& first = finals[at];
        // The test for the first row is needed because model starts empty: a first group without a
        // model would look unchanged and lose its heading.
        if (at == 0 || first.model != model) {
            model = first.model;
            out += "<h3>" + escape(model.empty() ? "(no model)" : model) + "</h3>\n";
        }
        std::vector<std::pair<int, int>> values;
        int runs = 0;
        // Starting at the group's own first row makes the first test true, so a group holds at
        // least one value for front() and back(), and the outer loop moves on each time.
        std::size_t end = at;
        for (; end < finals.size() && finals[end].model == first.model &&
               finals[end].mode == first.mode && finals[end].control == first.control;
             ++end) {
            values.push_back({finals[end].value, finals[end].runs});
            runs += finals[end].runs;
        }
        std::vector<Bar> bars;
        // A bin without runs stays in as a bar of no height and no figure, so a gap between values
        // is seen as a gap. A bin of one value is labelled "7", a wider one "0-5".
        for (const Bin& bin : histogram(values))
            bars.push_back({bin.low == bin.high
                                ? std::to_string(bin.low)
                                : std::to_string(bin.low) + "-" + std::to_string(bin.high),
                            static_cast<double>(bin.count), kUnitsColour,
                            bin.count ? std::to_string(bin.count) : ""});
        std::string name = first.mode.empty() ? first.control : first.mode + " " + first.control;
        out += "<figure class=\"hist\"><figcaption>" + escape(name) + " (" + std::to_string(runs) +
               " runs, " + std::to_string(values.front().first) + " to " +
               std::to_string(values.back().first) + ")</figcaption>" + column_chart(bars) +
               "</figure>\n";
        at = end;
    }
    return out;
}

}  // namespace

// A shift ends where the next begins, and the remainder leads the last back to the first: 06:00,
// 14:00 and 22:00 give 22:00 to 06:00 for the night. A single shift ends at its own start, a whole
// day.
std::vector<ShiftYield> shift_yields(const LineInput& input) {
    std::vector<ShiftYield> shifts;
    for (std::size_t k = 0; k < input.shifts.size(); ++k)
        shifts.push_back({input.shifts[k], input.shifts[(k + 1) % input.shifts.size()]});
    // Has to come before the loop: without shifts each place has shift -1, which is no index.
    if (shifts.empty()) return shifts;
    const std::vector<Place> where = places(input);
    for (const runlog::SpanYield& y : input.first) {
        // places() gives the hours before the first start to the last shift, so a first run at
        // 02:00 counts for the night shift, added up over the days of the period.
        ShiftYield& s =
            shifts[static_cast<std::size_t>(where[static_cast<std::size_t>(y.span)].shift)];
        s.units += y.units;
        s.first_pass += y.first_pass;
    }
    return shifts;
}

// The sections return finished markup and are joined in reading order. Each copes with an input
// read_line left without days, so a page for an empty log still comes out whole.
std::string line_page(const LineInput& input) {
    std::string body = "<h1>The line: first-pass yield, trends and failing steps</h1>\n";
    body += covers(input);
    body += cards(input);
    body += left_out(input.stats);
    body += trend(input);
    body += yield_table(input);
    body += "<div class=\"columns\">" + shifts_section(input) + operators_section(input) +
            hours_section(input) + "<section>" + pareto(input.stats) + "</section></div>\n";
    body += histograms(input.finals);
    body += measurement_figures_section(input.measurements);
    // An every of 0 leaves out the refresh, and the page then stays as it was loaded.
    return page("Line report", body, input.every);
}

}  // namespace report

#include "report/line_page.h"

#include <algorithm>
#include <map>
#include <set>

#include "report/html.h"
#include "report/measurement_pages.h"

namespace report {

LineInput read_line(runlog::Reader& log, const runlog::RunFilter& filter) {
    LineInput input;
    input.stats = log.stats(filter);
    input.finals = log.control_finals(filter);
    input.measurements = log.measurement_stats(filter, kMeasurementBins);
    return input;
}

std::vector<Bin> histogram(const std::vector<std::pair<int, int>>& value_counts, int most) {
    if (value_counts.empty() || most < 1) return {};
    auto [low, high] = std::minmax_element(value_counts.begin(), value_counts.end());
    long first = low->first, last = high->first;
    long span = last - first + 1;
    long width = (span + most - 1) / most;
    std::vector<Bin> bins(static_cast<std::size_t>((span + width - 1) / width));
    for (std::size_t i = 0; i < bins.size(); ++i) {
        bins[i].low = static_cast<int>(first + static_cast<long>(i) * width);
        bins[i].high =
            static_cast<int>(std::min(last, first + static_cast<long>(i + 1) * width - 1));
    }
    for (const auto& [value, count] : value_counts)
        bins[static_cast<std::size_t>((value - first) / width)].count += count;
    return bins;
}

namespace {

std::string cards(const runlog::Stats& s) {
    auto card = [](const std::string& figure, const std::string& what) {
        return "<div class=\"card\"><b>" + escape(figure) + "</b>" + escape(what) + "</div>";
    };
    const runlog::Outcomes& o = s.outcomes;
    std::string out = "<div class=\"cards\">" + card(std::to_string(s.runs), "runs") +
                      card(std::to_string(s.units), "units") +
                      card(percent(s.first_pass, s.first_units), "first-pass yield") +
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

std::string units_per_day(const runlog::Stats& s) {
    std::string out = "<h2>Units per day</h2>\n";
    if (s.units_per_day.empty()) return out + "<p>No units.</p>\n";
    std::vector<Bar> bars;
    for (const auto& d : s.units_per_day)
        bars.push_back(
            {d.day, static_cast<double>(d.units), kUnitsColour, std::to_string(d.units)});
    out += column_chart(bars);
    out += "<div class=\"scroll\"><table><tr><th>day</th><th>units</th></tr>";
    for (const auto& d : s.units_per_day)
        out += "<tr><td>" + escape(d.day) + "</td><td>" + std::to_string(d.units) + "</td></tr>";
    return out + "</table></div>\n";
}

// A cell's bar: the yield as a green share of a grey bar.
std::string yield_bar(int first_pass, int units) {
    int width = units ? 60 * first_pass / units : 0;
    return "<svg viewBox=\"0 0 60 10\" width=\"60\" height=\"10\" role=\"img\"><rect width=\"60\" "
           "height=\"10\" fill=\"#ddd\"/><rect width=\"" +
           std::to_string(width) + "\" height=\"10\" fill=\"" + kPassColour + "\"/></svg>";
}

std::string yield_table(const runlog::Stats& s) {
    std::string out = "<h2>First-pass yield per station and day</h2>\n";
    if (s.yield.empty()) return out + "<p>No unit's first run.</p>\n";
    std::set<std::string> days, stations;
    std::map<std::pair<std::string, std::string>, const runlog::StationDayYield*> cell;
    for (const auto& y : s.yield) {
        days.insert(y.day);
        stations.insert(y.station);
        cell[{y.station, y.day}] = &y;
    }
    out += "<div class=\"scroll\"><table><tr><th>day</th>";
    for (const auto& station : stations)
        out += "<th>" + escape(station.empty() ? "-" : station) + "</th>";
    out += "</tr>";
    for (const auto& day : days) {
        out += "<tr><td>" + escape(day) + "</td>";
        for (const auto& station : stations) {
            auto found = cell.find({station, day});
            if (found == cell.end()) {
                out += "<td></td>";
                continue;
            }
            const auto& y = *found->second;
            out += "<td>" + yield_bar(y.first_pass, y.units) +
                   escape(percent(y.first_pass, y.units)) + "<br>" + std::to_string(y.first_pass) +
                   " of " + std::to_string(y.units) + "</td>";
        }
        out += "</tr>";
    }
    return out + "</table></div>\n";
}

std::string pareto(const runlog::Stats& s) {
    std::string out = "<h2>Failing steps, most first</h2>\n";
    if (s.failing_steps.empty()) return out + "<p>No run failed on a step.</p>\n";
    int total = 0;
    for (const auto& f : s.failing_steps) total += f.failures + f.bench_faults;
    std::vector<Bar> bars;
    for (const auto& f : s.failing_steps) {
        int runs = f.failures + f.bench_faults;
        bars.push_back({f.step, static_cast<double>(runs),
                        f.failures >= f.bench_faults ? kFailColour : kBenchColour,
                        std::to_string(runs)});
    }
    out += "<div class=\"scroll\">" + bar_list(bars) + "</div>";
    out +=
        "<div class=\"scroll\"><table><tr><th>step</th><th>runs</th><th>failed units</th>"
        "<th>bench faults</th><th>share</th><th>cumulative</th></tr>";
    int running = 0;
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

std::string histograms(const std::vector<runlog::ControlFinal>& finals) {
    std::string out = "<h2>Controls' final values per model</h2>\n";
    if (finals.empty()) return out + "<p>No run left a control.</p>\n";
    std::string model;
    for (std::size_t at = 0; at < finals.size();) {
        const auto& first = finals[at];
        if (at == 0 || first.model != model) {
            model = first.model;
            out += "<h3>" + escape(model.empty() ? "(no model)" : model) + "</h3>\n";
        }
        std::vector<std::pair<int, int>> values;
        int runs = 0;
        std::size_t end = at;
        for (; end < finals.size() && finals[end].model == first.model &&
               finals[end].mode == first.mode && finals[end].control == first.control;
             ++end) {
            values.push_back({finals[end].value, finals[end].runs});
            runs += finals[end].runs;
        }
        std::vector<Bar> bars;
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

std::string line_page(const LineInput& input) {
    std::string body = "<h1>The line: first-pass yield and failing steps</h1>\n<p>" +
                       escape(input.scope.empty() ? "every run" : input.scope) + " &middot; from " +
                       escape(input.source) + " &middot; made " + escape(input.made) + " UTC</p>\n";
    body += cards(input.stats);
    body += left_out(input.stats);
    body += units_per_day(input.stats);
    body += yield_table(input.stats);
    body += pareto(input.stats);
    body += histograms(input.finals);
    body += measurement_figures_section(input.measurements);
    return page("Line report", body);
}

}  // namespace report

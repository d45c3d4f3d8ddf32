// The line page's figures beyond those of `log stats`: what the runs
// cover, and the units and first runs counted in spans of time and by
// operator. Each reads its rows once as the database holds them, no value
// copied, and counts them in a few small tables (a database's GROUP BY over
// a million runs sorts them all, several times slower), memory flat in the
// number of runs.
#include <algorithm>
#include <map>
#include <tuple>

#include "log/filter_sql.h"
#include "log/schema.h"
#include "log/store.h"
#include "log/values.h"

namespace runlog {

namespace {

// The filter narrowed to the spans' whole time.
RunFilter within(RunFilter filter, const std::vector<std::int64_t>& bounds) {
    if (!filter.since_ms || *filter.since_ms < bounds.front()) filter.since_ms = bounds.front();
    if (!filter.until_ms || *filter.until_ms > bounds.back()) filter.until_ms = bounds.back();
    return filter;
}

// The span of `bounds` (as the log's UTC text, which sorts as the times
// do) that holds a start, or nothing outside them all.
class Spans {
public:
    explicit Spans(const std::vector<std::int64_t>& bounds) {
        for (std::int64_t at : bounds) texts_.push_back(runrecord::utc_text(at));
    }
    std::size_t count() const { return texts_.empty() ? 0 : texts_.size() - 1; }
    std::optional<std::size_t> of(std::string_view started) const {
        auto after = std::upper_bound(texts_.begin(), texts_.end(), started);
        if (after == texts_.begin() || after == texts_.end()) return std::nullopt;
        return static_cast<std::size_t>(after - texts_.begin()) - 1;
    }

private:
    std::vector<std::string> texts_;
};

// Whether a first run passed: its `passed` as a figure.
bool passed_first(const RowView& row, std::size_t column) {
    if (std::optional<std::int64_t> whole = row.whole(column)) return *whole != 0;
    if (row.null(column)) return false;
    return figure(std::string(row.text(column))) != 0;
}

}  // namespace

std::vector<Covered> Store::covered(const RunFilter& filter) {
    std::vector<Param> params;
    const std::string where = filter_sql(filter, params);
    using Place = std::tuple<std::string, std::string, std::string, std::string>;
    std::map<Place, std::pair<int, std::pair<std::string, std::string>>>
        seen;  // runs, first and last start
    decltype(seen)::iterator last = seen.end();
    db_->each_view("SELECT bus, model, station, operator_name, started_at FROM runs" + where,
                   params, [&](const RowView& row) {
                       // Runs come in sequences of the same bench: the last one's place
                       // first.
                       if (last == seen.end() || std::get<0>(last->first) != row.text(0) ||
                           std::get<1>(last->first) != row.text(1) ||
                           std::get<2>(last->first) != row.text(2) ||
                           std::get<3>(last->first) != row.text(3)) {
                           Place place{row.text(0), row.text(1), row.text(2), row.text(3)};
                           last = seen.find(place);
                           if (last == seen.end())
                               last = seen.try_emplace(std::move(place), 0,
                                                       std::pair{std::string(row.text(4)),
                                                                 std::string(row.text(4))})
                                          .first;
                       }
                       auto& [runs, times] = last->second;
                       ++runs;
                       const std::string_view started = row.text(4);
                       if (started < times.first) times.first = started;
                       if (started > times.second) times.second = started;
                   });
    std::vector<Covered> covered;
    for (const auto& [key, value] : seen) {
        const auto& [bus, model, station, name] = key;
        Covered c{bus, model, station, name, simulated_bus(bus), value.first};
        c.first_ms = runrecord::parse_utc(value.second.first).value_or(0);
        c.last_ms = runrecord::parse_utc(value.second.second).value_or(0);
        covered.push_back(std::move(c));
    }
    return covered;
}

std::vector<int> Store::units_in(const RunFilter& filter, const std::vector<std::int64_t>& bounds) {
    const Spans spans(bounds);
    std::vector<int> units(spans.count(), 0);
    if (units.empty()) return units;
    std::vector<Param> params;
    const std::string where = filter_sql(within(filter, bounds), params, "", true);
    // Each unit's runs together (the index of the serials): the spans it
    // had a run in, counted once each.
    std::string serial;
    std::vector<std::size_t> its;
    db_->each_view(
        "SELECT serial, started_at FROM runs" + and_where(where) + " serial > '' ORDER BY serial",
        params, [&](const RowView& row) {
            if (row.null(0) || row.null(1)) return;
            if (row.text(0) != serial) {
                serial = row.text(0);
                its.clear();
            }
            std::optional<std::size_t> span = spans.of(row.text(1));
            if (!span || std::find(its.begin(), its.end(), *span) != its.end()) return;
            its.push_back(*span);
            ++units[*span];
        });
    return units;
}

FirstRuns Store::first_runs_in(const RunFilter& filter, const std::vector<std::int64_t>& bounds) {
    const Spans spans(bounds);
    RunFilter first = filter;
    first.outcome.reset();
    std::vector<Param> params;
    // A first run's columns are its run's: the filter on them, and each
    // first run's run looked up by its key for the operator (the first runs
    // come about in the order of their runs' keys, so the lookups go
    // through the runs in order).
    const std::string where = filter_sql(first, params, "f.");
    std::map<std::pair<std::size_t, std::string>, std::pair<int, int>, std::less<>> counted;
    std::map<std::string, OperatorFigures, std::less<>> of;
    db_->each_view(
        "SELECT f.started_at, f.station, f.passed, r.operator_name" + first_runs_from(filter, "f") +
            " JOIN runs r ON r.key = f.run" + where,
        params, [&](const RowView& row) {
            const bool passed = passed_first(row, 2);
            const std::string_view name = row.text(3);
            auto found = of.find(name);
            if (found == of.end())
                found = of.emplace(std::string(name), OperatorFigures{std::string(name)}).first;
            ++found->second.units;
            if (passed) ++found->second.first_pass;
            if (row.null(0)) return;
            std::optional<std::size_t> span = spans.of(row.text(0));
            if (!span) return;
            auto& [units, passes] = counted[{*span, std::string(row.text(1))}];
            ++units;
            if (passed) ++passes;
        });
    FirstRuns out;
    for (const auto& [key, value] : counted)
        out.spans.push_back({static_cast<int>(key.first), key.second, value.first, value.second});
    for (auto& [name, f] : of) out.operators.push_back(std::move(f));
    return out;
}

}  // namespace runlog

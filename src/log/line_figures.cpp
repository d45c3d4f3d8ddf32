// The line page's figures beyond those of `log stats`: what the runs
// cover, and the units and first runs counted in spans of time and by
// operator. Each reads its rows once as the database hands them over and
// counts them in a few small tables (a database's GROUP BY over a million
// runs sorts them all, several times slower), memory flat in the number of
// runs.
#include <algorithm>
#include <map>
#include <tuple>

#include "log/filter_sql.h"
#include "log/schema.h"
#include "log/store.h"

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
    std::optional<std::size_t> of(const std::string& started) const {
        auto after = std::upper_bound(texts_.begin(), texts_.end(), started);
        if (after == texts_.begin() || after == texts_.end()) return std::nullopt;
        return static_cast<std::size_t>(after - texts_.begin()) - 1;
    }

private:
    std::vector<std::string> texts_;
};

}  // namespace

std::vector<Covered> Store::covered(const RunFilter& filter) {
    std::vector<Param> params;
    const std::string where = filter_sql(filter, params);
    std::map<std::tuple<std::string, std::string, std::string, std::string>,
             std::pair<int, std::pair<std::string, std::string>>>
        seen;  // runs, first and last start
    decltype(seen)::iterator last = seen.end();
    db_->each_row(
        "SELECT bus, model, station, operator_name, started_at FROM runs" + where, params,
        [&](const Row& row) {
            static const std::string none;
            auto text = [](const Value& v) -> const std::string& { return v ? *v : none; };
            // Runs come in sequences of the same bench: the last one's place
            // first.
            if (last == seen.end() || std::get<0>(last->first) != text(row[0]) ||
                std::get<1>(last->first) != text(row[1]) ||
                std::get<2>(last->first) != text(row[2]) ||
                std::get<3>(last->first) != text(row[3]))
                last = seen.try_emplace({text(row[0]), text(row[1]), text(row[2]), text(row[3])}, 0,
                                        std::pair{text(row[4]), text(row[4])})
                           .first;
            auto& [runs, times] = last->second;
            ++runs;
            const std::string& started = text(row[4]);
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
    db_->each_row(
        "SELECT serial, started_at FROM runs" + and_where(where) + " serial > '' ORDER BY serial",
        params, [&](const Row& row) {
            if (!row[0] || !row[1]) return;
            if (*row[0] != serial) {
                serial = *row[0];
                its.clear();
            }
            std::optional<std::size_t> span = spans.of(*row[1]);
            if (!span || std::find(its.begin(), its.end(), *span) != its.end()) return;
            its.push_back(*span);
            ++units[*span];
        });
    return units;
}

std::vector<SpanYield> Store::first_runs_in(const RunFilter& filter,
                                            const std::vector<std::int64_t>& bounds) {
    const Spans spans(bounds);
    if (spans.count() == 0) return {};
    RunFilter first = within(filter, bounds);
    first.outcome.reset();
    std::vector<Param> params;
    const std::string where = filter_sql(first, params);
    std::map<std::pair<std::size_t, std::string>, std::pair<int, int>> counted;
    db_->each_row("SELECT started_at, station, passed" + first_runs_from(filter) + where, params,
                  [&](const Row& row) {
                      if (!row[0]) return;
                      std::optional<std::size_t> span = spans.of(*row[0]);
                      if (!span) return;
                      auto& [units, passed] = counted[{*span, row[1].value_or("")}];
                      ++units;
                      if (figure(row[2]) != 0) ++passed;
                  });
    std::vector<SpanYield> out;
    for (const auto& [key, value] : counted)
        out.push_back({static_cast<int>(key.first), key.second, value.first, value.second});
    return out;
}

std::vector<OperatorFigures> Store::operators(const RunFilter& filter) {
    RunFilter first = filter;
    first.outcome.reset();
    std::vector<Param> params;
    // A first run is a run: the filter on its columns in the runs. The runs
    // read in their own order, each one's unit looked up by its serial (a
    // CROSS JOIN keeps SQLite to that order; looking each first run's run up
    // by its text id instead reads the runs at random, four times slower).
    const std::string where = filter_sql(first, params, "r.");
    std::map<std::string, OperatorFigures> of;
    db_->each_row(
        "SELECT r.operator_name, f.passed FROM runs r CROSS JOIN " + first_runs_table(filter, "f") +
            and_where(where) + " f.serial = r.serial AND f.run = r.key",
        params, [&](const Row& row) {
            const std::string name = row[0].value_or("");
            OperatorFigures& figures = of.try_emplace(name, OperatorFigures{name}).first->second;
            ++figures.units;
            if (figure(row[1]) != 0) ++figures.first_pass;
        });
    std::vector<OperatorFigures> figures;
    for (auto& [name, f] : of) figures.push_back(std::move(f));
    return figures;
}

}  // namespace runlog

// The line page's figures beyond those of `log stats`: what the runs
// cover, and the units and first runs counted in spans of time and by
// operator. Each is one statement grouped by the database, whatever the
// number of runs: a few rows come back.
#include <algorithm>

#include "log/filter_sql.h"
#include "log/schema.h"
#include "log/store.h"

namespace runlog {

namespace {

int count_of(const Value& value) { return static_cast<int>(figure(value)); }

// The filter narrowed to the spans' whole time.
RunFilter within(RunFilter filter, const std::vector<std::int64_t>& bounds) {
    if (!filter.since_ms || *filter.since_ms < bounds.front()) filter.since_ms = bounds.front();
    if (!filter.until_ms || *filter.until_ms > bounds.back()) filter.until_ms = bounds.back();
    return filter;
}

// A span's place as the statement gave it, when it is one of `spans`.
std::optional<int> span_place(const Value& value, std::size_t spans) {
    std::int64_t place = figure(value);
    if (place < 0 || static_cast<std::size_t>(place) >= spans) return std::nullopt;
    return static_cast<int>(place);
}

}  // namespace

std::vector<Covered> Store::covered(const RunFilter& filter) {
    std::vector<Param> params;
    const std::string where = filter_sql(filter, params);
    std::vector<Covered> covered;
    for (const Row& row :
         db_->query("SELECT bus, model, station, COUNT(*), MIN(started_at), MAX(started_at)"
                    " FROM runs" +
                        where + " GROUP BY bus, model, station ORDER BY bus, model, station",
                    params)) {
        Covered c{row[0].value_or(""), row[1].value_or(""), row[2].value_or(""),
                  simulated_bus(row[0].value_or("")), count_of(row[3])};
        c.first_ms = runrecord::parse_utc(row[4].value_or("")).value_or(0);
        c.last_ms = runrecord::parse_utc(row[5].value_or("")).value_or(0);
        covered.push_back(std::move(c));
    }
    return covered;
}

std::vector<int> Store::units_in(const RunFilter& filter, const std::vector<std::int64_t>& bounds) {
    if (bounds.size() < 2) return {};
    std::vector<int> units(bounds.size() - 1, 0);
    std::vector<Param> params;
    const std::string where = filter_sql(within(filter, bounds), params, "", true);
    const std::string span = span_of("started_at", bounds);
    for (const Row& row : db_->query("SELECT " + span + ", COUNT(DISTINCT serial) FROM runs" +
                                         and_where(where) + " serial > '' GROUP BY " + span,
                                     params))
        if (auto at = span_place(row[0], units.size()))
            units[static_cast<std::size_t>(*at)] = count_of(row[1]);
    return units;
}

std::vector<SpanYield> Store::first_runs_in(const RunFilter& filter,
                                            const std::vector<std::int64_t>& bounds) {
    if (bounds.size() < 2) return {};
    RunFilter first = within(filter, bounds);
    first.outcome.reset();
    std::vector<Param> params;
    const std::string where = filter_sql(first, params);
    const std::string span = span_of("started_at", bounds);
    std::vector<SpanYield> spans;
    for (const Row& row :
         db_->query("SELECT " + span + ", station, COUNT(*), SUM(passed)" +
                        first_runs_from(filter) + where + " GROUP BY " + span + ", station",
                    params))
        if (auto at = span_place(row[0], bounds.size() - 1))
            spans.push_back({*at, row[1].value_or(""), count_of(row[2]), count_of(row[3])});
    std::sort(spans.begin(), spans.end(), [](const SpanYield& a, const SpanYield& b) {
        return std::tie(a.span, a.station) < std::tie(b.span, b.station);
    });
    return spans;
}

std::vector<OperatorFigures> Store::operators(const RunFilter& filter) {
    std::vector<OperatorFigures> figures;
    auto of = [&](const std::string& name) -> OperatorFigures& {
        auto found = std::lower_bound(
            figures.begin(), figures.end(), name,
            [](const OperatorFigures& f, const std::string& n) { return f.name < n; });
        if (found == figures.end() || found->name != name)
            found = figures.insert(found, OperatorFigures{name});
        return *found;
    };
    std::vector<Param> params;
    std::string where = filter_sql(filter, params, "", true);
    for (const Row& row :
         db_->query("SELECT operator_name, COUNT(*) FROM runs" + where + " GROUP BY operator_name",
                    params))
        of(row[0].value_or("")).runs = count_of(row[1]);
    RunFilter first = filter;
    first.outcome.reset();
    params.clear();
    where = filter_sql(first, params, "f.");
    for (const Row& row : db_->query(
             "SELECT r.operator_name, COUNT(*), SUM(f.passed)" + first_runs_from(filter, "f") +
                 " JOIN runs r ON r.id = f.run_id" + where + " GROUP BY r.operator_name",
             params)) {
        OperatorFigures& f = of(row[0].value_or(""));
        f.units = count_of(row[1]);
        f.first_pass = count_of(row[2]);
    }
    return figures;
}

}  // namespace runlog

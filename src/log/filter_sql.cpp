/*
 * Builds the pieces of SQL that statements over the runs are put together from: a WHERE clause
 * with its parameters, and the source of each unit's first run that passed or failed. The filter's
 * values travel as `?` parameters matched by position, so values for placeholders earlier in a
 * statement must be in `params` before filter_sql() appends its own.
 */
#include "log/filter_sql.h"

#include "log/schema.h"

namespace runlog {

std::string filter_sql(const RunFilter& filter, std::vector<Param>& params,
                       const std::string& prefix, bool count_only_real) {
    std::string where;
    auto add = [&](const std::string& condition, std::optional<Param> param) {
        where += where.empty() ? " WHERE " : " AND ";
        where += condition;
        if (param) params.push_back(std::move(*param));
    };
    // The range is half open: a run started exactly at until_ms is left to the range that begins
    // there.
    if (filter.since_ms) add(prefix + "started_at >= ?", runrecord::utc_text(*filter.since_ms));
    if (filter.until_ms) add(prefix + "started_at < ?", runrecord::utc_text(*filter.until_ms));
    if (!filter.serial.empty()) add(prefix + "serial = ?", filter.serial);
    if (!filter.station.empty()) add(prefix + "station = ?", filter.station);
    if (!filter.model.empty()) add(prefix + "model = ?", filter.model);
    if (filter.outcome)
        add(prefix + "outcome = ?", std::string(runrecord::outcome_name(*filter.outcome)));
    if (count_only_real && !filter.include_simulated)
        add(prefix + "bus NOT IN " + kSimulatedBuses, std::nullopt);
    return where;
}

std::string and_where(const std::string& where) {
    return where.empty() ? " WHERE" : where + " AND";
}

std::string first_runs_table(const RunFilter& filter, const std::string& name) {
    if (!filter.include_simulated) return "first_runs" + (name.empty() ? "" : " AS " + name);
    // Keeps a run when no other passed or failed run of its serial started earlier, or at the same
    // time with a smaller id, so a unit has one row. A fail at 10:00 and a pass at 11:00 give the
    // 10:00 row, with passed 0. The filter's dates and station are not applied here, so they
    // cannot change which run is first.
    return "(SELECT r.serial AS serial, r.key AS run, r.started_at AS started_at,"
           " r.station AS station, r.model AS model,"
           " CASE WHEN r.outcome = 'pass' THEN 1 ELSE 0 END AS passed"
           " FROM runs r WHERE r.serial <> '' AND r.outcome IN ('pass', 'fail')"
           " AND NOT EXISTS (SELECT 1 FROM runs o WHERE o.serial = r.serial"
           " AND o.outcome IN ('pass', 'fail') AND (o.started_at < r.started_at OR"
           " (o.started_at = r.started_at AND o.id < r.id)))) AS " +
           (name.empty() ? std::string("first_of_all") : name);
}

std::string first_runs_from(const RunFilter& filter, const std::string& name) {
    return " FROM " + first_runs_table(filter, name);
}

}  // namespace runlog

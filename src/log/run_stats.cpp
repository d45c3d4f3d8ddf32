// The figures of `log stats`: the runs by outcome, the units, by day and
// station their first runs, the steps they failed on, and the controls'
// final values per model.
#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "log/filter_sql.h"
#include "log/run_rows.h"
#include "log/schema.h"
#include "log/store.h"

namespace runlog {

namespace {

std::vector<ControlFinal> sorted_finals(std::vector<ControlFinal> finals) {
    std::sort(finals.begin(), finals.end(), [](const ControlFinal& a, const ControlFinal& b) {
        return std::tie(a.model, a.mode, a.control, a.value) <
               std::tie(b.model, b.mode, b.control, b.value);
    });
    return finals;
}

}  // namespace

Stats Store::stats(const RunFilter& filter) {
    Stats stats;
    // The runs by outcome and bus, in one look at the index of both: the
    // simulated monitor's counted apart.
    std::vector<Param> params;
    std::string where = filter_sql(filter, params);
    for (const Row& row :
         db_->query("SELECT outcome, bus, COUNT(*) FROM runs" + where + " GROUP BY outcome, bus",
                    params)) {
        int n = count_of(row[2]);
        if (!filter.include_simulated && simulated_bus(row[1].value_or(""))) {
            stats.simulated_left_out += n;
            continue;
        }
        stats.runs += n;
        auto outcome = runrecord::outcome_from_name(row[0].value_or(""));
        if (!outcome) continue;
        switch (*outcome) {
            case runrecord::Outcome::Pass:
                stats.outcomes.pass += n;
                break;
            case runrecord::Outcome::Fail:
                stats.outcomes.fail += n;
                break;
            case runrecord::Outcome::BenchFault:
                stats.outcomes.bench_fault += n;
                break;
            case runrecord::Outcome::Interrupted:
                stats.outcomes.interrupted += n;
                break;
            case runrecord::Outcome::Unfinished:
            case runrecord::Outcome::BadRecipe:
                stats.outcomes.unfinished += n;
                break;
        }
    }
    // The simulated runs left out of the rest, when there are any to leave
    // out (the condition costs each figure a look at every run's bus).
    if (stats.simulated_left_out > 0) {
        params.clear();
        where = filter_sql(filter, params, "", true);
    }
    // serial > '': the units, by the index of the serials.
    stats.units = count_of(db_->query("SELECT COUNT(*) FROM (SELECT DISTINCT serial FROM runs" +
                                          and_where(where) + " serial > '') AS units",
                                      params)
                               .at(0)
                               .at(0));
    for (const Row& row :
         db_->query("SELECT SUBSTR(started_at, 1, 10), COUNT(DISTINCT serial) FROM runs" +
                        and_where(where) +
                        " serial > '' GROUP BY SUBSTR(started_at, 1, 10)"
                        " ORDER BY SUBSTR(started_at, 1, 10)",
                    params))
        stats.units_per_day.push_back({row[0].value_or(""), count_of(row[1])});
    for (const Row& row :
         db_->query("SELECT failed_step, SUM(CASE WHEN outcome = 'fail' THEN 1 ELSE 0 END),"
                    " SUM(CASE WHEN outcome = 'bench-fault' THEN 1 ELSE 0 END), COUNT(*) AS total"
                    " FROM runs" +
                        and_where(where) +
                        " failed_step <> '' AND outcome IN ('fail', 'bench-fault')"
                        " GROUP BY failed_step ORDER BY total DESC, failed_step",
                    params))
        stats.failing_steps.push_back({row[0].value_or(""), count_of(row[1]), count_of(row[2])});
    first_yield(filter, stats);
    return stats;
}

// The units whose first run the filter holds, by any outcome of it: from
// first_runs, which keeps the first real run of each unit as runs arrive;
// with the simulated runs, worked out from the runs themselves.
void Store::first_yield(const RunFilter& filter, Stats& stats) {
    RunFilter first = filter;
    first.outcome.reset();
    std::vector<Param> params;
    std::string where = filter_sql(first, params);
    const std::string from = first_runs_from(filter);
    for (const Row& row : db_->query("SELECT station, SUBSTR(started_at, 1, 10), COUNT(*), "
                                     "SUM(passed)" +
                                         from + where +
                                         " GROUP BY SUBSTR(started_at, 1, 10), station"
                                         " ORDER BY SUBSTR(started_at, 1, 10), station",
                                     params)) {
        StationDayYield y{row[0].value_or(""), row[1].value_or(""), count_of(row[2]),
                          count_of(row[3])};
        stats.first_units += y.units;
        stats.first_pass += y.first_pass;
        stats.yield.push_back(std::move(y));
    }
}

std::vector<ControlFinal> Store::control_finals(const RunFilter& filter) {
    if (db_->dialect() == Dialect::Sqlite)
        if (auto scanned = scanned_control_finals(filter)) return *scanned;
    std::vector<ControlFinal> finals;
    std::vector<Param> params;
    std::string where = filter_sql(filter, params, "r.", true);
    // Each run once for a value of a control, whichever of its rows give
    // it.
    db_->each_row(
        "SELECT r.model, c.mode, c.control, c.value, COUNT(DISTINCT c.run)"
        " FROM controls c JOIN runs r ON r.key = c.run" +
            where +
            " GROUP BY r.model, c.mode, c.control, c.value"
            " ORDER BY r.model, c.mode, c.control, c.value",
        params, [&](const Row& row) {
            std::optional<int> value = small_number(row[3]);
            if (!value) {
                problems_.add("controls.value holds '" + row[3].value_or("NULL") +
                              "', not a whole number (in runs of " + row[0].value_or("") + ")");
                return;
            }
            finals.push_back({row[0].value_or(""), row[1].value_or(""), row[2].value_or(""), *value,
                              count_of(row[4])});
        });
    return finals;
}

// GCC 12 at -O3, a parameter's push inlined, takes the variant's bytes for
// ones that may be left unset: a false alarm.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// SQLite groups the join's millions of rows by a sort of them all, seconds
// over a million runs, and the join alone looks each run's controls up
// apart. Here the runs go by in ranges of their keys: the models of the
// filter's runs in one range (a place a run, in memory of the range's size
// whatever the number of runs), then the controls of the range in one scan
// of their table in order, counted in a table of the few models, controls
// and values. The same counts as the grouping: each run once for a value
// of a control, whichever of its rows give it. Nothing for more models or
// controls than a place of 16 bits tells apart: the grouping then.
std::optional<std::vector<ControlFinal>> Store::scanned_control_finals(const RunFilter& filter) {
    constexpr std::int64_t kRange = 65536;
    constexpr std::uint16_t kLeftOut = 0xFFFF;  // a run the filter leaves out
    std::vector<Param> params;
    const std::string where =
        and_where(filter_sql(filter, params, "", true)) + " key >= ? AND key < ?";
    std::vector<std::string> models;
    std::vector<std::pair<std::string, std::string>> controls;  // mode, control
    std::vector<std::uint16_t> model_of(static_cast<std::size_t>(kRange));
    // A count for each model, control and value, keyed by their places and
    // the value's 32 bits; the keys counted for the run of the row before.
    std::unordered_map<std::uint64_t, int> runs;
    std::int64_t last_run = -1;
    std::vector<std::uint64_t> of_last_run;
    bool too_many = false;
    const std::int64_t last_key = figure(db_->query("SELECT MAX(key) FROM runs").at(0).at(0));
    for (std::int64_t first = 0; first <= last_key && !too_many; first += kRange) {
        std::fill(model_of.begin(), model_of.end(), kLeftOut);
        std::vector<Param> range = params;
        range.push_back(first);
        range.push_back(first + kRange);
        db_->each_view("SELECT key, model FROM runs" + where, range, [&](const RowView& row) {
            const std::string_view model = row.text(1);
            auto found = std::find(models.begin(), models.end(), model);
            if (found == models.end()) found = models.emplace(models.end(), model);
            const auto at = static_cast<std::size_t>(found - models.begin());
            if (at >= kLeftOut) too_many = true;
            model_of[static_cast<std::size_t>(row.whole(0).value_or(first) - first)] =
                static_cast<std::uint16_t>(at);
        });
        db_->each_view(
            "SELECT run, mode, control, value FROM controls WHERE run >= ? AND run < ?"
            " ORDER BY run, seq",
            {first, first + kRange}, [&](const RowView& row) {
                const std::int64_t run = row.whole(0).value_or(first);
                const std::uint16_t model = model_of[static_cast<std::size_t>(run - first)];
                if (model == kLeftOut || too_many) return;
                std::optional<std::int64_t> value = row.whole(3);
                if (!value || *value < INT32_MIN || *value > INT32_MAX) {
                    problems_.add("controls.value holds '" +
                                  (row.null(3) ? std::string("NULL") : std::string(row.text(3))) +
                                  "', not a whole number (in runs of " + models[model] + ")");
                    return;
                }
                if (run != last_run) {
                    last_run = run;
                    of_last_run.clear();
                }
                const std::string_view mode = row.text(1), name = row.text(2);
                auto found = std::find_if(controls.begin(), controls.end(), [&](const auto& c) {
                    return c.first == mode && c.second == name;
                });
                if (found == controls.end()) found = controls.emplace(controls.end(), mode, name);
                const auto at = static_cast<std::uint64_t>(found - controls.begin());
                if (at > 0xFFFF) {
                    too_many = true;
                    return;
                }
                const std::uint64_t key =
                    std::uint64_t{model} << 48 | at << 32 | static_cast<std::uint32_t>(*value);
                if (std::find(of_last_run.begin(), of_last_run.end(), key) != of_last_run.end())
                    return;
                of_last_run.push_back(key);
                ++runs[key];
            });
    }
    if (too_many) return std::nullopt;
    std::vector<ControlFinal> finals;
    for (const auto& [key, count] : runs) {
        const auto& [mode, name] = controls[(key >> 32) & 0xFFFF];
        finals.push_back({models[key >> 48], mode, name,
                          static_cast<int>(static_cast<std::uint32_t>(key)), count});
    }
    return sorted_finals(std::move(finals));
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace runlog

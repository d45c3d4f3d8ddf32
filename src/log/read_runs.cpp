// Reading runs back, for `log show` and `log export` and the reports: the
// runs' headers, whole runs with their steps, measurements, EEPROM blocks,
// controls and hooks (each value read strictly), and a filter's runs a page
// at a time.
#include <limits>
#include <unordered_map>

#include "log/filter_sql.h"
#include "log/run_rows.h"
#include "log/store.h"

namespace runlog {

namespace {

// A page of runs read whole at a time (each_run).
constexpr int kPage = 400;

}  // namespace

// Takes the columns by position, in the order of kRunColumns: a change there must be made here and
// in header_params too. A value that cannot be read is reported through problem() and leaves its
// field at the default; the run is still returned.
runrecord::Run Store::header_of(const Row& row) {
    runrecord::Run run;
    run.id = row[0].value_or("");
    run.serial = row[1].value_or("");
    run.model = row[2].value_or("");
    run.model_sha256 = row[3].value_or("");
    run.station = row[4].value_or("");
    run.operator_name = row[5].value_or("");
    run.version = row[6].value_or("");
    run.bus = row[7].value_or("");
    run.front_end = row[8].value_or("");
    if (auto started = row[9] ? runrecord::parse_utc(*row[9]) : std::nullopt)
        run.started_ms = *started;
    else
        problem(run.id, "started_at", row[9], "a time");
    // NULL is a run with no end recorded, which is no problem; only a text that does not parse is
    // reported. A NULL started_at, by contrast, is reported above.
    if (row[10]) {
        if (auto ended = runrecord::parse_utc(*row[10]))
            run.ended_ms = *ended;
        else
            problem(run.id, "ended_at", row[10], "a time");
    }
    if (auto outcome = runrecord::outcome_from_name(row[11].value_or("")))
        run.outcome = *outcome;
    else
        problem(run.id, "outcome", row[11], "an outcome");
    if (row[12]) {
        if (auto status = small_number(row[12]))
            run.exit_status = *status;
        else
            problem(run.id, "exit_status", row[12], "a whole number");
    }
    run.failed_step = row[13].value_or("");
    run.reason = row[14].value_or("");
    return run;
}

// `where` and `order` go into the statement as they stand, so each must begin with a blank or be
// empty, and values belong in `params`. The runs come back without steps, measurements, EEPROM
// blocks, controls or hooks until fill() adds them.
std::vector<runrecord::Run> Store::headers(const std::string& where,
                                           const std::vector<Param>& params,
                                           const std::string& order) {
    std::vector<runrecord::Run> runs;
    db_->each_row(std::string("SELECT ") + kRunColumns + " FROM runs" + where + order, params,
                  [&](const Row& row) { runs.push_back(header_of(row)); });
    return runs;
}

// Loads the parts of all the given runs with one statement a table, five in all however many runs
// there are, and hands each row to its run by id. Rows are appended, so a run must come in with
// its lists empty or it would hold them twice. Steps are read before measurements, which are put
// inside them.
void Store::fill(std::vector<runrecord::Run>& runs) {
    // Without this, no runs would make an empty IN list, which is not valid in every SQL dialect.
    if (runs.empty()) return;
    std::unordered_map<std::string, std::size_t> at;
    std::vector<Param> params;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        at.emplace(runs[i].id, i);
        // The ids are the only values bound, in one list that serves all five statements; their
        // number must match the question marks in `which`.
        params.push_back(runs[i].id);
    }
    // Each table's rows with the run's text id first, in order of the key.
    const std::string which = runs.size() == 1 ? " JOIN runs r ON r.key = t.run WHERE r.id = ?"
                                               : " JOIN runs r ON r.key = t.run WHERE r.id IN (" +
                                                     placeholders(runs.size()) + ")";
    // The pointer goes into `runs`, which must not grow or be reordered while the rows are read.
    auto run_of = [&](const Row& row) -> runrecord::Run* {
        auto found = at.find(row[0].value_or(""));
        return found == at.end() ? nullptr : &runs[found->second];
    };
    // A whole number of a field, or 0 and the problem said.
    auto number = [&](const runrecord::Run& run, const Value& value, const char* field) {
        if (auto n = small_number(value)) return *n;
        problem(run.id, field, value, "a whole number");
        return 0;
    };
    // A NULL is reported and read as no bytes; an empty value is valid and gives no bytes without
    // a report.
    auto bytes = [&](const runrecord::Run& run, const Value& value, const char* field) {
        if (value) return runrecord::Bytes(value->begin(), value->end());
        problem(run.id, field, value, "bytes");
        return runrecord::Bytes{};
    };
    db_->each_row(
        "SELECT r.id, t.seq, t.step, t.sent, t.received, t.acknowledged, t.retries,"
        " t.verify_count, t.milliseconds, t.ok, t.reason FROM steps t" +
            which + " ORDER BY t.run, t.seq",
        params, [&](const Row& row) {
            runrecord::Run* run = run_of(row);
            if (!run) return;
            runrecord::Step s;
            s.seq = number(*run, row[1], "steps.seq");
            s.step = row[2].value_or("");
            s.sent = bytes(*run, row[3], "steps.sent");
            s.read = bytes(*run, row[4], "steps.received");
            // Flags are kept as whole numbers and anything but 0 is true. One that cannot be read
            // is reported and comes out as false, since number() then gives 0.
            s.acknowledged = number(*run, row[5], "steps.acknowledged") != 0;
            s.retries = number(*run, row[6], "steps.retries");
            // NULL means that no count was recorded, so the field is left alone rather than set to
            // 0 and reported.
            if (row[7]) s.verify_count = number(*run, row[7], "steps.verify_count");
            if (auto ms = real_number(row[8]))
                s.milliseconds = *ms;
            else
                problem(run->id, "steps.milliseconds", row[8], "a number");
            s.ok = number(*run, row[9], "steps.ok") != 0;
            s.reason = row[10].value_or("");
            run->steps.push_back(std::move(s));
        });
    db_->each_row(
        "SELECT r.id, t.seq, t.block, t.sent, t.read_back, t.differing FROM eeprom_blocks t" +
            which + " ORDER BY t.run, t.seq",
        params, [&](const Row& row) {
            runrecord::Run* run = run_of(row);
            if (!run) return;
            runrecord::Bytes sent = bytes(*run, row[3], "eeprom_blocks.sent");
            // NULL stands for a read-back equal to the bytes sent, as read_back_param writes it.
            // The copy has to be taken here, before `sent` is moved from below.
            runrecord::Bytes read_back =
                row[4] ? bytes(*run, row[4], "eeprom_blocks.read_back") : sent;
            run->eeprom.push_back({number(*run, row[1], "eeprom_blocks.seq"), row[2].value_or(""),
                                   std::move(sent), std::move(read_back),
                                   number(*run, row[5], "eeprom_blocks.differing")});
        });
    db_->each_row(
        "SELECT r.id, t.seq, t.mode, t.control, t.value FROM controls t" + which +
            " ORDER BY t.run, t.seq",
        params, [&](const Row& row) {
            runrecord::Run* run = run_of(row);
            if (!run) return;
            run->controls.push_back({number(*run, row[1], "controls.seq"), row[2].value_or(""),
                                     row[3].value_or(""), number(*run, row[4], "controls.value")});
        });
    db_->each_row(
        "SELECT r.id, t.seq, t.hook, t.command, t.exit_status, t.ok, t.output, t.milliseconds,"
        " t.reason FROM hooks t" +
            which + " ORDER BY t.run, t.seq",
        params, [&](const Row& row) {
            runrecord::Run* run = run_of(row);
            if (!run) return;
            runrecord::Hook h;
            // row[1], the hook's seq, is not read: it serves only to put the hooks in order.
            h.hook = row[2].value_or("");
            h.command = row[3].value_or("");
            if (row[4]) h.exit_status = number(*run, row[4], "hooks.exit_status");
            h.ok = number(*run, row[5], "hooks.ok") != 0;
            h.output = row[6].value_or("");
            if (auto ms = real_number(row[7]))
                h.milliseconds = *ms;
            else
                problem(run->id, "hooks.milliseconds", row[7], "a number");
            h.reason = row[8].value_or("");
            run->hooks.push_back(std::move(h));
        });
    // The step found for the last row, kept between rows: with measurements of steps 1, 1, 1, 2
    // the list of steps is searched twice, not four times. The pointers stay good because all
    // steps are already in place and no list of them grows any more.
    runrecord::Run* step_run = nullptr;
    runrecord::Step* step = nullptr;
    db_->each_row(
        "SELECT r.id, t.step_seq, t.seq, t.name, t.value, t.unit, t.low, t.high, t.inner_low,"
        " t.inner_high, t.outcome, t.intermediate FROM measurements t" +
            which + " ORDER BY t.run, t.step_seq, t.seq",
        params, [&](const Row& row) {
            runrecord::Run* run = run_of(row);
            if (!run) return;
            const int step_seq = number(*run, row[1], "measurements.step_seq");
            // In order: mostly the step of the row before.
            if (!step || step_run != run || step->seq != step_seq) {
                // Cleared before the search, so that a step_seq with no match does not put the
                // measurement into the step of the row before.
                step = nullptr;
                step_run = run;
                for (runrecord::Step& s : run->steps)
                    if (s.seq == step_seq) step = &s;
            }
            if (!step) {
                // A measurement without its step has nowhere to go: it is reported and dropped,
                // and the rows after it are still read.
                problem(run->id, "measurements.step_seq", row[1], "a step of the run");
                return;
            }
            runrecord::Measurement m;
            m.seq = number(*run, row[2], "measurements.seq");
            m.name = row[3].value_or("");
            // measurement_params writes NULL for any value that is not finite, so an infinity also
            // comes back as NaN.
            if (!row[4])
                m.value = std::numeric_limits<double>::quiet_NaN();  // no number, as given
            else if (auto v = real_number(row[4]))
                m.value = *v;
            else
                problem(run->id, "measurements.value", row[4], "a number");
            m.unit = row[5].value_or("");
            // NULL is simply no limit. A limit that cannot be read also ends as none, but is
            // reported, so that the two cases can be told apart.
            auto limit = [&](const Value& value, const char* field) -> std::optional<double> {
                if (!value) return std::nullopt;
                if (auto v = real_number(value)) return v;
                problem(run->id, field, value, "a number");
                return std::nullopt;
            };
            m.limits.low = limit(row[6], "measurements.low");
            m.limits.high = limit(row[7], "measurements.high");
            m.limits.inner_low = limit(row[8], "measurements.inner_low");
            m.limits.inner_high = limit(row[9], "measurements.inner_high");
            if (auto verdict = runrecord::verdict_from_name(row[10].value_or("")))
                m.outcome = *verdict;
            else
                problem(run->id, "measurements.outcome", row[10], "a measurement's outcome");
            m.intermediate = number(*run, row[11], "measurements.intermediate") != 0;
            step->measurements.push_back(std::move(m));
        });
    // A run's reason is its own, else (as version 1 kept it) its failed
    // step's.
    for (runrecord::Run& run : runs)
        if (run.reason.empty()) run.reason = runrecord::failure_reason(run);
}

// The unit's runs, whole, the newest first; runs with the same start are ordered by id, so that
// the order is the same each time.
std::vector<runrecord::Run> Store::runs_of(const std::string& serial) {
    run_problems_.clear();
    std::vector<runrecord::Run> runs =
        headers(" WHERE serial = ?", {serial}, " ORDER BY started_at DESC, id DESC");
    fill(runs);
    return runs;
}

// Nothing when no run has the id, which is told from the header alone, before any other table is
// read.
std::optional<runrecord::Run> Store::run(const std::string& id) {
    run_problems_.clear();
    std::vector<runrecord::Run> runs = headers(" WHERE id = ?", {id}, "");
    if (runs.empty()) return std::nullopt;
    fill(runs);
    return runs[0];
}

// Headers only, the newest first: the lists of each run are empty, and an empty reason is not
// replaced by the failed step's, as fill() would do.
std::vector<runrecord::Run> Store::list(const RunFilter& filter) {
    std::vector<Param> params;
    std::string where = filter_sql(filter, params);
    return headers(where, params, " ORDER BY started_at DESC, id DESC");
}

// Goes from the oldest run to the newest and holds one page in memory. The run passed to `take`
// lives only until its page is done, so a caller that wants to keep it must copy it. run_problems_
// starts empty for each page.
void Store::each_run(const RunFilter& filter,
                     const std::function<void(const runrecord::Run&)>& take) {
    std::vector<Param> params;
    const std::string where = filter_sql(filter, params);
    // A page at a time, each after the last one's (started_at, id) as the
    // table holds them.
    std::optional<std::pair<std::string, std::string>> after;
    for (;;) {
        run_problems_.clear();
        std::vector<Param> page = params;
        std::string sql = where;
        if (after) {
            // Compares the pair as a whole: a later start, or the same start and a greater id. So
            // runs that share a start time can fall on two pages with none repeated or skipped,
            // provided that ORDER BY names the same two columns.
            sql = and_where(where) + " (started_at, id) > (?, ?)";
            page.push_back(after->first);
            page.push_back(after->second);
        }
        std::vector<runrecord::Run> runs;
        db_->each_row(std::string("SELECT ") + kRunColumns + " FROM runs" + sql +
                          " ORDER BY started_at, id LIMIT " + std::to_string(kPage),
                      page, [&](const Row& row) {
                          runs.push_back(header_of(row));
                          // emplace replaces the pair held before, so the page's last row is what
                          // remains. It takes the texts of the row, not the parsed time, so that
                          // the next page compares with exactly what the table holds.
                          after.emplace(row[9].value_or(""), row[0].value_or(""));
                      });
        if (runs.empty()) return;
        fill(runs);
        for (const runrecord::Run& run : runs) take(run);
        // A short page is the last: 900 runs are read as 400, 400 and 100. With 800 the second
        // page is full, and a third, empty one ends the loop above.
        if (runs.size() < static_cast<std::size_t>(kPage)) return;
    }
}

// Copies every run of the filter into memory at once, the oldest first; each_run suits a large log
// better.
std::vector<runrecord::Run> Store::whole_runs(const RunFilter& filter) {
    std::vector<runrecord::Run> runs;
    each_run(filter, [&](const runrecord::Run& run) { runs.push_back(run); });
    return runs;
}

}  // namespace runlog

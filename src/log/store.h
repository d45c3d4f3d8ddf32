// The log over either database: writing a run as it happens, and the read
// side every reader of the log uses (`iicadj log`, the reports), which gives
// plain values. The same statements run on SQLite and PostgreSQL.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "log/database.h"
#include "log/postgres_db.h"
#include "log/processes.h"
#include "log/values.h"
#include "runrecord/run_record.h"

namespace runlog {

// Which runs: those that started in [since, until), of that serial,
// station, model and outcome; an empty field or nothing is any.
struct RunFilter {
    std::optional<std::int64_t> since_ms;
    std::optional<std::int64_t> until_ms;
    std::string serial;
    std::string station;
    std::string model;
    std::optional<runrecord::Outcome> outcome;
    // The runs on the simulated monitor (bus "simulator" or "i2c-simulator":
    // no unit was there) count in stats() and control_finals(), and go to a
    // server in a sync, only when set; list(), each_run() and the unit's
    // runs show every run.
    bool include_simulated = false;
};

// Days are UTC dates, "2026-12-26".
struct DayUnits {
    std::string day;
    int units = 0;  // units with a run that day
};

// A unit's first run is its earliest run that passed or failed (a bench
// fault, an interrupted run or a run cut short says nothing of the unit);
// the unit belongs to the station and day of that run, and passed first
// time if it passed.
struct StationDayYield {
    std::string station;
    std::string day;
    int units = 0;
    int first_pass = 0;
};

// Runs that ended on a step, most first.
struct FailingStep {
    std::string step;
    int failures = 0;      // the unit failed there
    int bench_faults = 0;  // the bench failed there
};

// How many runs left a control at a value, per model.
struct ControlFinal {
    std::string model;
    std::string mode;
    std::string control;
    int value = 0;
    int runs = 0;
};

// A measurement's figures over the runs of a filter, per model: its
// results of one name, unit and limits (a change of a recipe's limits
// starts another), never the readings and values a step went through on
// its way.
struct MeasurementStats {
    std::string model;
    std::string name;
    std::string unit;
    runrecord::Limits limits;
    std::int64_t count = 0;      // the values that are numbers
    std::int64_t no_number = 0;  // and those that are not (failed, when it has limits)
    std::int64_t marginal = 0;   // of all, marginal
    std::int64_t failed = 0;     // outside their limits
    double mean = 0;
    double deviation = 0;  // the standard deviation of the values (n - 1); 0 for one
    double lowest = 0, highest = 0;
    // The process capability: how many times three standard deviations
    // fit between the mean and the nearer limit (cpk_of). None without a
    // limit, or with fewer than two values or no spread.
    std::optional<double> cpk;
    // When asked for: the values counted in equal bins from `from` to `to`
    // (the values' range and the limits both), the last bin holding `to`.
    double from = 0, to = 0;
    std::vector<std::int64_t> bins;
};

// Cpk = min(high - mean, mean - low) / (3 sd); with a limit on one side
// only, that side's alone ((high - mean) / (3 sd) under an upper limit,
// (mean - low) / (3 sd) over a lower one). `sd` is the standard deviation
// of all the values (the overall one: what some call Ppk). None without a
// limit or a spread.
std::optional<double> cpk_of(double mean, double sd, const runrecord::Limits& limits);

// The runs of a filter by how they ended.
struct Outcomes {
    int pass = 0;
    int fail = 0;
    int bench_fault = 0;
    int interrupted = 0;  // cut short for good (its process gone, a signal)
    int unfinished = 0;   // under way, or not yet found interrupted
};

struct Stats {
    int runs = 0;                            // of the filter
    Outcomes outcomes;                       // the same runs by outcome
    int simulated_left_out = 0;              // simulated runs of the filter not counted
    int units = 0;                           // units (serials) with a run
    int first_units = 0;                     // units whose first run is in the filter
    int first_pass = 0;                      // of those, passed first time
    std::vector<DayUnits> units_per_day;     // oldest first
    std::vector<StationDayYield> yield;      // by day, then station
    std::vector<FailingStep> failing_steps;  // most first
};

// What the runs of a filter cover: the runs of each bus, model, station and
// operator (the simulated monitor's among them, whether the figures count
// them or not), with the first and the last one's start.
struct Covered {
    std::string bus, model, station, operator_name;
    bool simulated = false;  // the bus is the simulated monitor's
    int runs = 0;
    std::int64_t first_ms = 0, last_ms = 0;
};

// Time cut into spans, span i from bounds[i] up to bounds[i + 1]: the units
// whose first run (as in StationDayYield) started in span `span` at
// `station`, and how many of them passed it.
struct SpanYield {
    int span = 0;
    std::string station;
    int units = 0;
    int first_pass = 0;
};

// The units whose first run was an operator's, and how many passed it.
struct OperatorFigures {
    std::string name;
    int units = 0;
    int first_pass = 0;
};

// The units' first runs: by span and station, and by operator.
struct FirstRuns {
    std::vector<SpanYield> spans;
    std::vector<OperatorFigures> operators;
};

// A run the bench does not send again until `log sync --retry-refused`: a
// server refused it, or its record in the bench's file is damaged.
struct SetAside {
    std::string run_id;
    std::string serial;
    std::string server;  // the server's name as messages give it, when known
    std::string at;      // UTC text
    std::string reason;
};

// The read side.
class Reader {
public:
    virtual ~Reader() = default;
    // Every run of a unit, newest first, with its steps, blocks and controls.
    virtual std::vector<runrecord::Run> runs_of(const std::string& serial) = 0;
    virtual std::optional<runrecord::Run> run(const std::string& id) = 0;
    // The runs of a filter without their steps, blocks and controls, newest
    // first.
    virtual std::vector<runrecord::Run> list(const RunFilter& filter) = 0;
    // The same, whole, oldest first, handed over one by one and read a page
    // at a time (memory flat in the number of runs).
    virtual void each_run(const RunFilter& filter,
                          const std::function<void(const runrecord::Run&)>& take) = 0;
    virtual Stats stats(const RunFilter& filter) = 0;
    // How many runs of the filter left each control at each value, per
    // model: by model, mode, control, value.
    virtual std::vector<ControlFinal> control_finals(const RunFilter& filter) = 0;
    // By bus, model, station and operator; every run of the filter,
    // simulated or not.
    virtual std::vector<Covered> covered(const RunFilter& filter) = 0;
    // The units with a run in each span of `bounds` (as Stats counts
    // units): one figure a span.
    virtual std::vector<int> units_in(const RunFilter& filter,
                                      const std::vector<std::int64_t>& bounds) = 0;
    // The first runs of the filter: in the spans of `bounds`, by span and
    // station; each operator's, by name. One pass for both.
    virtual FirstRuns first_runs_in(const RunFilter& filter,
                                    const std::vector<std::int64_t>& bounds) = 0;
    // Per model and measurement, by model, name, unit and limits: the
    // figures of the results of the filter's runs (the simulated ones as
    // stats() counts them), each value counted in `bins` equal bins when
    // `bins` is more than 0. Read in one pass of the database's own sums
    // (and one more for the bins), memory flat in the number of runs.
    virtual std::vector<MeasurementStats> measurement_stats(const RunFilter& filter,
                                                            int bins = 0) = 0;
};

class Store : public Reader {
public:
    // Over a database that migrate() has brought to this program's schema,
    // or (for reading) one found at it. `processes` tells which process
    // writes a run and whether an earlier one is gone.
    explicit Store(std::unique_ptr<Database> db, const Processes& processes = real_processes());
    Database& database() { return *db_; }
    const Database& database() const { return *db_; }

    // Writing a run as it happens: the run as it starts (Unfinished, with
    // whatever steps, blocks and controls it already holds, and on the
    // bench the process writing it), each step, block and control as it
    // comes, and the end (outcome, exit status, ended, failed step, reason,
    // from `run`), which reaches the disk before it returns. Each is a
    // transaction of its own. Throws Error; finish_run for a run that is
    // not unfinished (never started, or found interrupted).
    void begin_run(const runrecord::Run& run);
    void add_step(const std::string& run_id, const runrecord::Step& step);
    void add_eeprom(const std::string& run_id, const runrecord::EepromBlock& block);
    void add_control(const std::string& run_id, const runrecord::ControlValue& control);
    // A command the bench ran for the unit, the `seq`th (1, 2, ...) of its
    // hooks.
    void add_hook(const std::string& run_id, int seq, const runrecord::Hook& hook);
    void finish_run(const runrecord::Run& run);

    // The bench's runs left unfinished by a process that is gone (or by an
    // iicadj that did not record its process) made Interrupted, for good,
    // with the reason; how many.
    int close_interrupted();

    // A whole run in one transaction; false, and nothing written, when a run
    // of its id is there already.
    bool import_run(const runrecord::Run& run);
    // Whole runs in one transaction (on a server, one round trip), each
    // unless a run of its id is there; how many were written.
    int import_runs(const std::vector<runrecord::Run>& runs);
    // Which of `ids` the log holds.
    std::vector<std::string> having(const std::vector<std::string>& ids);

    // A line's server: the log's own id (its log_identity), "" for none.
    std::string log_id();

    // The bench's own outbox (SQLite), by the server's log id: the finished
    // runs that server does not have and has not refused, oldest first
    // (simulated ones only when asked); `server` "" counts the runs no
    // server has.
    std::vector<std::string> unsent(const std::string& server, int limit,
                                    bool include_simulated = false);
    int unsent_count(const std::string& server, bool include_simulated = false);
    void mark_sent(const std::vector<std::string>& run_ids, const std::string& server);
    void set_aside(const std::string& run_id, const std::string& server, const std::string& reason);
    // The runs set aside (for one server, or any for ""), oldest first.
    std::vector<SetAside> set_aside_runs(const std::string& server = "");
    // The server's set-aside runs given another try: how many.
    int retry_set_aside(const std::string& server);
    // The log id the server of that name had when last reached ("" when
    // never), and its recording.
    std::string known_server(const std::string& name);
    void note_server(const std::string& name, const std::string& id);

    std::vector<runrecord::Run> runs_of(const std::string& serial) override;
    std::optional<runrecord::Run> run(const std::string& id) override;
    std::vector<runrecord::Run> list(const RunFilter& filter) override;
    void each_run(const RunFilter& filter,
                  const std::function<void(const runrecord::Run&)>& take) override;
    // each_run's runs gathered (a filter of few runs).
    std::vector<runrecord::Run> whole_runs(const RunFilter& filter);
    Stats stats(const RunFilter& filter) override;
    std::vector<ControlFinal> control_finals(const RunFilter& filter) override;
    std::vector<Covered> covered(const RunFilter& filter) override;
    std::vector<int> units_in(const RunFilter& filter,
                              const std::vector<std::int64_t>& bounds) override;
    FirstRuns first_runs_in(const RunFilter& filter,
                            const std::vector<std::int64_t>& bounds) override;
    std::vector<MeasurementStats> measurement_stats(const RunFilter& filter, int bins = 0) override;

    // The values the reads so far found not to be what the tables say,
    // each read as none (or 0) and the rest read.
    const Problems& problems() const { return problems_; }
    void note_problem(const std::string& said);
    // The first problem the last read of a run (whole) found in it, or
    // empty: for a sync that must not send a damaged record.
    std::string problem_in(const std::string& run_id) const;

private:
    void insert_header(const runrecord::Run& run);
    void insert_parts(const runrecord::Run& run);
    void insert_step(const std::string& run_id, const runrecord::Step& step);
    void insert_eeprom(const std::string& run_id, const runrecord::EepromBlock& block);
    void insert_control(const std::string& run_id, const runrecord::ControlValue& control);
    void insert_measurement(const std::string& run_id, int step_seq,
                            const runrecord::Measurement& measurement);
    void note_first_run(const runrecord::Run& run);
    static std::optional<Statement> first_run_statement(const runrecord::Run& run);
    void whole_run(const runrecord::Run& run, std::vector<Statement>& out) const;
    runrecord::Run header_of(const Row& row);
    std::vector<runrecord::Run> headers(const std::string& where, const std::vector<Param>& params,
                                        const std::string& order);
    void fill(std::vector<runrecord::Run>& runs);
    void first_yield(const RunFilter& filter, Stats& stats);
    std::optional<std::vector<ControlFinal>> scanned_control_finals(const RunFilter& filter);
    std::unique_ptr<Database> db_;
    const Processes& processes_;
    Problems problems_;
    // A value not what the tables say, in `run_id`'s `field`.
    void problem(const std::string& run_id, const char* field, const Value& value,
                 const char* expected);
    std::unordered_map<std::string, std::string> run_problems_;  // of the last read
};

// The bench's log in an SQLite file: created and migrated when `write` (a
// new file is made whole beside its place and linked there, so that
// benches starting together on no file all find one log), else found as a
// log and never changed. Throws Error (sqlite_db.h).
std::unique_ptr<Store> open_bench_log(const std::string& path, bool write,
                                      const Processes& processes = real_processes());
// A line's log on a PostgreSQL server, migrated when `write`, else found as
// a log and never changed. Throws Error (postgres_db.h).
std::unique_ptr<Store> open_server_log(const std::string& conninfo, bool write,
                                       const ServerTimes& times = {}, int interrupt = -1);

}  // namespace runlog

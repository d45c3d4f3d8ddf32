// The log over either database: writing a run as it happens, and the read
// side every reader of the log uses (`iicadj log`, the reports), which gives
// plain values. The same statements run on SQLite and PostgreSQL.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log/database.h"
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
};

// Days are UTC dates, "2026-12-26".
struct DayUnits {
    std::string day;
    int units = 0;  // units with a run that day
};

// A unit's first run is its earliest run that passed or failed (a bench
// fault or a run cut short says nothing of the unit); the unit belongs to
// the station and day of that run, and passed first time if it passed.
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

struct Stats {
    int runs = 0;                            // of the filter
    int units = 0;                           // units (serials) with a run
    int first_units = 0;                     // units whose first run is in the filter
    int first_pass = 0;                      // of those, passed first time
    std::vector<DayUnits> units_per_day;     // oldest first
    std::vector<StationDayYield> yield;      // by day, then station
    std::vector<FailingStep> failing_steps;  // most first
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
    // The same, whole, oldest first.
    virtual std::vector<runrecord::Run> whole_runs(const RunFilter& filter) = 0;
    virtual Stats stats(const RunFilter& filter) = 0;
    // How many runs of the filter left each control at each value, per
    // model: by model, mode, control, value.
    virtual std::vector<ControlFinal> control_finals(const RunFilter& filter) = 0;
};

class Store : public Reader {
public:
    // Over a database that migrate() has brought to this program's schema,
    // or (for reading) one found at it.
    explicit Store(std::unique_ptr<Database> db);
    Database& database() { return *db_; }

    // Writing a run as it happens: the run as it starts (Unfinished, with
    // whatever steps, blocks and controls it already holds), each step,
    // block and control as it comes, and the end (outcome, exit status,
    // ended, failed step, from `run`), which reaches the disk before it
    // returns. Each is a transaction of its own. Throws Error.
    void begin_run(const runrecord::Run& run);
    void add_step(const std::string& run_id, const runrecord::Step& step);
    void add_eeprom(const std::string& run_id, const runrecord::EepromBlock& block);
    void add_control(const std::string& run_id, const runrecord::ControlValue& control);
    void finish_run(const runrecord::Run& run);

    // A whole run in one transaction; false, and nothing written, when a run
    // of its id is there already.
    bool import_run(const runrecord::Run& run);
    // Whole runs in one transaction, each unless a run of its id is there;
    // how many were written.
    int import_runs(const std::vector<runrecord::Run>& runs);

    // The bench's own outbox (SQLite): the finished runs the line's server
    // does not have yet, oldest first; and a run marked as sent.
    std::vector<std::string> unsent(int limit);
    void mark_sent(const std::string& run_id);
    int unsent_count();

    std::vector<runrecord::Run> runs_of(const std::string& serial) override;
    std::optional<runrecord::Run> run(const std::string& id) override;
    std::vector<runrecord::Run> list(const RunFilter& filter) override;
    std::vector<runrecord::Run> whole_runs(const RunFilter& filter) override;
    Stats stats(const RunFilter& filter) override;
    std::vector<ControlFinal> control_finals(const RunFilter& filter) override;

private:
    void insert_header(const runrecord::Run& run);
    void insert_step(const std::string& run_id, const runrecord::Step& step);
    void insert_eeprom(const std::string& run_id, const runrecord::EepromBlock& block);
    void insert_control(const std::string& run_id, const runrecord::ControlValue& control);
    void note_first_run(const runrecord::Run& run);
    std::vector<runrecord::Run> headers(const std::string& where, const std::vector<Param>& params,
                                        const std::string& order);
    void fill(runrecord::Run& run);
    std::optional<std::vector<ControlFinal>> scanned_control_finals(const RunFilter& filter);
    std::unique_ptr<Database> db_;
};

// The bench's log in an SQLite file: created and migrated when `write`,
// else found as a log and never changed. Throws Error (sqlite_db.h).
std::unique_ptr<Store> open_bench_log(const std::string& path, bool write);
// A line's log on a PostgreSQL server, migrated when `write`, else found as
// a log and never changed. Throws Error (postgres_db.h).
std::unique_ptr<Store> open_server_log(const std::string& conninfo, bool write,
                                       int connect_seconds = 5);

}  // namespace runlog

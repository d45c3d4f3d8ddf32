// Writing a run as it happens: the run as it starts, each step, EEPROM
// block, control and hook as it comes, each a transaction of its own, and
// the end on the disk before it returns; on the bench the process that
// writes it, and the runs of a process now gone made interrupted.
#include "log/run_rows.h"
#include "log/schema.h"
#include "log/store.h"

namespace runlog {

namespace {

// Shared by insert_parts and add_hook, so both write a hook alike. The caller gives seq, as the
// hook's place in the run is not taken from the hook itself.
Statement hook_statement(const std::string& run_id, int seq, const runrecord::Hook& hook) {
    return {std::string("INSERT INTO ") + kHookColumns + " VALUES (" + kRunKey +
                ", ?, ?, ?, ?, ?, ?, ?, ?)",
            hook_params(run_id, seq, hook)};
}

}  // namespace

void Store::insert_header(const runrecord::Run& run) {
    db_->execute(std::string("INSERT INTO runs (") + kRunColumns + ") VALUES (" + kRunValues + ")",
                 header_params(run));
}

// kRunKey uses up the first parameter, the run's id; the ten marks after it take the rest in
// column order. A new column needs its name, its mark and its value at the same position. The
// measurements are written under the step's seq, so the caller's transaction has to cover both.
void Store::insert_step(const std::string& run_id, const runrecord::Step& s) {
    db_->execute(
        std::string("INSERT INTO steps (run, seq, step, sent, received, acknowledged, retries,"
                    " verify_count, milliseconds, ok, reason) VALUES (") +
            kRunKey + ", ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {run_id, std::int64_t{s.seq}, s.step, s.sent, s.read, std::int64_t{s.acknowledged},
         std::int64_t{s.retries}, optional_int(s.verify_count), s.milliseconds, std::int64_t{s.ok},
         s.reason});
    for (const runrecord::Measurement& m : s.measurements) insert_measurement(run_id, s.seq, m);
}

void Store::insert_measurement(const std::string& run_id, int step_seq,
                               const runrecord::Measurement& m) {
    db_->execute(
        std::string("INSERT INTO measurements (run, step_seq, seq, name, value, unit, low, high,"
                    " inner_low, inner_high, outcome, intermediate) VALUES (") +
            kRunKey + ", ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        measurement_params(run_id, step_seq, m));
}

void Store::insert_eeprom(const std::string& run_id, const runrecord::EepromBlock& b) {
    db_->execute(
        std::string("INSERT INTO eeprom_blocks (run, seq, block, sent, read_back, differing)"
                    " VALUES (") +
            kRunKey + ", ?, ?, ?, ?, ?)",
        {run_id, std::int64_t{b.seq}, b.block, b.sent, read_back_param(b),
         std::int64_t{b.differing}});
}

void Store::insert_control(const std::string& run_id, const runrecord::ControlValue& c) {
    db_->execute(std::string("INSERT INTO controls (run, seq, mode, control, value) VALUES (") +
                     kRunKey + ", ?, ?, ?, ?)",
                 {run_id, std::int64_t{c.seq}, c.mode, c.control, std::int64_t{c.value}});
}

// Opens no transaction of its own: the caller's makes the parts appear together with the header,
// which must be inserted first, since each part refers to the run's row. Hooks are numbered by
// their position from 1, so the first, at index 0, gets seq 1.
void Store::insert_parts(const runrecord::Run& run) {
    for (const runrecord::Step& step : run.steps) insert_step(run.id, step);
    for (const runrecord::EepromBlock& block : run.eeprom) insert_eeprom(run.id, block);
    for (const runrecord::ControlValue& control : run.controls) insert_control(run.id, control);
    for (std::size_t i = 0; i < run.hooks.size(); ++i) {
        Statement hook = hook_statement(run.id, static_cast<int>(i) + 1, run.hooks[i]);
        db_->execute(hook.sql, hook.params);
    }
}

// The unit's first run that passed or failed on a real bus: this one, unless
// one that started earlier is known (runs of one unit may arrive from two
// benches in any order). Nothing for a run that says nothing of its unit.
std::optional<Statement> Store::first_run_statement(const runrecord::Run& run) {
    if (run.serial.empty() || simulated_bus(run.bus) ||
        (run.outcome != runrecord::Outcome::Pass && run.outcome != runrecord::Outcome::Fail))
        return std::nullopt;
    // The SELECT takes the key from the run's own row, so that row must exist already or nothing
    // is inserted. On a serial already known, the earlier start wins: with 10:00 stored, a run
    // from 09:00 replaces it and one from 11:00 changes nothing. At equal starts the smaller id
    // wins, so the result is the same whichever run arrives first.
    return Statement{
        "INSERT INTO first_runs (serial, run, started_at, station, model, passed)"
        " SELECT ?, key, ?, ?, ?, ? FROM runs WHERE id = ? ON CONFLICT (serial) DO UPDATE SET"
        " run = excluded.run, started_at = excluded.started_at,"
        " station = excluded.station, model = excluded.model, passed = excluded.passed"
        " WHERE excluded.started_at < first_runs.started_at OR"
        " (excluded.started_at = first_runs.started_at AND"
        " (SELECT id FROM runs WHERE key = excluded.run) <"
        " (SELECT id FROM runs WHERE key = first_runs.run))",
        {run.serial, runrecord::utc_text(run.started_ms), run.station, run.model,
         std::int64_t{run.outcome == runrecord::Outcome::Pass}, run.id}};
}

void Store::note_first_run(const runrecord::Run& run) {
    if (auto statement = first_run_statement(run)) db_->execute(statement->sql, statement->params);
}

// Whatever end the caller's run carries is cleared in a copy, so the row starts as unfinished, the
// outcome finish_run and close_interrupted look for. Header, parts and process mark share one
// transaction.
void Store::begin_run(const runrecord::Run& run) {
    runrecord::Run header = run;
    header.outcome = runrecord::Outcome::Unfinished;
    header.ended_ms.reset();
    header.exit_status.reset();
    header.reason.clear();
    Transaction transaction(*db_);
    insert_header(header);
    insert_parts(run);
    // On the bench, the process that writes it: while it is there the run
    // is under way, once it is gone the run is interrupted.
    if (db_->dialect() == Dialect::Sqlite) {
        // Written before the commit, because close_interrupted takes an unfinished run with no
        // open_runs row for one whose process is gone: another process looking in between would
        // close a run still under way.
        ProcessMark self = processes_.self();
        db_->execute(std::string("INSERT INTO open_runs (run, boot_id, pid, started, pid_namespace)"
                                 " VALUES (") +
                         kRunKey + ", ?, ?, ?, ?)",
                     {run.id, self.boot, self.pid, self.started, self.pid_namespace});
    }
    transaction.commit();
}

// The transaction keeps a step and its measurements together: a reader sees both or neither.
void Store::add_step(const std::string& run_id, const runrecord::Step& step) {
    Transaction transaction(*db_);
    insert_step(run_id, step);
    transaction.commit();
}

void Store::add_eeprom(const std::string& run_id, const runrecord::EepromBlock& block) {
    Transaction transaction(*db_);
    insert_eeprom(run_id, block);
    transaction.commit();
}

void Store::add_control(const std::string& run_id, const runrecord::ControlValue& control) {
    Transaction transaction(*db_);
    insert_control(run_id, control);
    transaction.commit();
}

// seq comes from the caller here, while insert_parts counts for itself; hooks already written by
// begin_run hold the numbers from 1 up.
void Store::add_hook(const std::string& run_id, int seq, const runrecord::Hook& hook) {
    Transaction transaction(*db_);
    Statement statement = hook_statement(run_id, seq, hook);
    db_->execute(statement.sql, statement.params);
    transaction.commit();
}

// Ends a run that begin_run wrote, and throws if the log has no such run or holds it as ended. The
// end, the removal of the process mark and the unit's first run are committed together.
void Store::finish_run(const runrecord::Run& run) {
    // Switched on before the transaction opens and off only after it has closed, so the commit
    // itself falls under it. The steps written along the way do without.
    db_->durable(true);
    try {
        Transaction transaction(*db_);
        // The condition on the outcome lets a run be ended once only: a run that close_interrupted
        // has already closed keeps its outcome and reason.
        std::int64_t changed = db_->execute(
            "UPDATE runs SET ended_at = ?, outcome = ?, exit_status = ?, failed_step = ?,"
            " reason = ? WHERE id = ? AND outcome = 'unfinished'",
            {optional_time(run.ended_ms), std::string(runrecord::outcome_name(run.outcome)),
             optional_int(run.exit_status), run.failed_step, run.reason, run.id});
        // No row changed has two causes, an unknown id or a run already ended; the second query
        // tells them apart for the message. Either throw leaves before the commit.
        if (changed != 1) {
            if (db_->query("SELECT 1 FROM runs WHERE id = ?", {run.id}).empty())
                throw Error(db_->where() + " has no run " + run.id + " to finish");
            throw Error(db_->where() + " holds the run " + run.id +
                        " as ended already (interrupted: its process was taken for gone)");
        }
        // The mark goes with the end, though the process may live on to write more runs: open_runs
        // holds only runs under way.
        if (db_->dialect() == Dialect::Sqlite)
            db_->execute(std::string("DELETE FROM open_runs WHERE run = ") + kRunKey, {run.id});
        // As it was started: the serial, station, bus and start are the log's.
        if (auto started = headers(" WHERE id = ?", {run.id}, ""); !started.empty()) {
            // The outcome is the caller's, the rest comes from the stored row, so a caller whose
            // run differs in serial or start cannot change which unit the first run is credited
            // to.
            started[0].outcome = run.outcome;
            note_first_run(started[0]);
        }
        transaction.commit();
    } catch (...) {
        // The transaction was declared inside the try block, so it has been destroyed by the time
        // this handler runs; the setting is restored before the error goes on.
        db_->durable(false);
        throw;
    }
    db_->durable(false);
}

// Returns how many runs it closed. It first collects the runs whose process is gone, then closes
// them in one transaction; runs whose process is alive are left as they are. Only the end's
// outcome and reason are written, not a time.
int Store::close_interrupted() {
    if (db_->dialect() != Dialect::Sqlite) return 0;
    std::vector<std::pair<std::string, std::string>> gone;  // run id, reason
    // The LEFT JOIN keeps unfinished runs that have no open_runs row; their boot_id comes back as
    // NULL, which the test on row[1] picks out.
    for (const Row& row :
         db_->query("SELECT r.id, o.boot_id, o.pid, o.started, o.pid_namespace FROM runs r"
                    " LEFT JOIN open_runs o ON o.run = r.key WHERE r.outcome = 'unfinished'")) {
        const std::string id = row[0].value_or("");
        if (!row[1]) {
            gone.emplace_back(id,
                              "cut short: left unfinished by an iicadj that did not record "
                              "its process, which is gone");
            continue;
        }
        // A number that cannot be read becomes 0 and a missing text becomes empty, so a damaged
        // mark is still put to the process check and does not stop the loop.
        ProcessMark mark{row[1].value_or(""), whole_number(row[2]).value_or(0),
                         whole_number(row[3]).value_or(0), row[4].value_or("")};
        if (processes_.alive(mark)) continue;
        gone.emplace_back(id, "cut short: the bench's process (pid " + std::to_string(mark.pid) +
                                  ") ended before the run did");
    }
    // With nothing to close, no write transaction is opened at all.
    if (gone.empty()) return 0;
    int closed = 0;
    Transaction transaction(*db_);
    for (const auto& [id, reason] : gone) {
        // The outcome is tested again because a run may have ended since the query above. Such a
        // run keeps its own end and adds 0: of three found gone, one finished in between gives a
        // result of 2.
        closed += static_cast<int>(
            db_->execute("UPDATE runs SET outcome = 'interrupted', reason = ? WHERE id = ?"
                         " AND outcome = 'unfinished'",
                         {reason, id}));
        db_->execute(std::string("DELETE FROM open_runs WHERE run = ") + kRunKey, {id});
    }
    transaction.commit();
    return closed;
}

}  // namespace runlog

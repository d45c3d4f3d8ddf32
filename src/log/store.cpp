#include "log/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>

#include "log/filter_sql.h"
#include "log/postgres_db.h"
#include "log/schema.h"
#include "log/sqlite_db.h"

namespace runlog {

namespace {

constexpr const char* kRunColumns =
    "id, serial, model, model_sha256, station, operator_name, version, bus, front_end,"
    " started_at, ended_at, outcome, exit_status, failed_step, reason";
constexpr const char* kRunValues = "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?";

// The run of a text id, by its key, as the first value of a row that
// refers to it.
constexpr const char* kRunKey = "(SELECT key FROM runs WHERE id = ?)";

// A page of runs read whole at a time (each_run).
constexpr int kPage = 400;

Param optional_int(const std::optional<int>& value) {
    if (!value) return nullptr;
    return std::int64_t{*value};
}

Param optional_real(const std::optional<double>& value) {
    if (!value) return nullptr;
    return *value;
}

std::vector<Param> measurement_params(const std::string& run_id, int step_seq,
                                      const runrecord::Measurement& m) {
    return {run_id,
            std::int64_t{step_seq},
            std::int64_t{m.seq},
            m.name,
            std::isfinite(m.value) ? Param(m.value) : Param(nullptr),
            m.unit,
            optional_real(m.limits.low),
            optional_real(m.limits.high),
            optional_real(m.limits.inner_low),
            optional_real(m.limits.inner_high),
            std::string(runrecord::verdict_name(m.outcome)),
            std::int64_t{m.intermediate}};
}

constexpr const char* kHookColumns =
    "hooks (run, seq, hook, command, exit_status, ok, output, milliseconds, reason)";

std::vector<Param> hook_params(const std::string& run_id, int seq, const runrecord::Hook& h) {
    return {run_id,
            std::int64_t{seq},
            h.hook,
            h.command,
            optional_int(h.exit_status),
            std::int64_t{h.ok},
            h.output,
            h.milliseconds,
            h.reason};
}

Statement hook_statement(const std::string& run_id, int seq, const runrecord::Hook& hook) {
    return {std::string("INSERT INTO ") + kHookColumns + " VALUES (" + kRunKey +
                ", ?, ?, ?, ?, ?, ?, ?, ?)",
            hook_params(run_id, seq, hook)};
}

Param optional_time(const std::optional<std::int64_t>& ms) {
    if (!ms) return nullptr;
    return runrecord::utc_text(*ms);
}

int count_of(const Value& value) { return static_cast<int>(figure(value)); }

std::vector<ControlFinal> sorted_finals(std::vector<ControlFinal> finals) {
    std::sort(finals.begin(), finals.end(), [](const ControlFinal& a, const ControlFinal& b) {
        return std::tie(a.model, a.mode, a.control, a.value) <
               std::tie(b.model, b.mode, b.control, b.value);
    });
    return finals;
}

// An EEPROM block's read-back as the log keeps it: nothing when it is the
// bytes sent.
Param read_back_param(const runrecord::EepromBlock& b) {
    if (b.read_back == b.sent) return nullptr;
    return b.read_back;
}

// "?, ?, ?" for `n` values.
std::string placeholders(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += i ? ", ?" : "?";
    return text;
}

std::vector<Param> header_params(const runrecord::Run& run) {
    return {run.id,
            run.serial,
            run.model,
            run.model_sha256,
            run.station,
            run.operator_name,
            run.version,
            run.bus,
            run.front_end,
            runrecord::utc_text(run.started_ms),
            optional_time(run.ended_ms),
            std::string(runrecord::outcome_name(run.outcome)),
            optional_int(run.exit_status),
            run.failed_step,
            run.reason};
}

}  // namespace

Store::Store(std::unique_ptr<Database> db, const Processes& processes)
    : db_(std::move(db)), processes_(processes) {}

void Store::problem(const std::string& run_id, const char* field, const Value& value,
                    const char* expected) {
    Problems one;
    one.add(run_id, field, value, expected);
    problems_.add(one.said().front());
    run_problems_.try_emplace(run_id, one.said().front());
}

std::string Store::problem_in(const std::string& run_id) const {
    auto found = run_problems_.find(run_id);
    return found == run_problems_.end() ? "" : found->second;
}

void Store::insert_header(const runrecord::Run& run) {
    db_->execute(std::string("INSERT INTO runs (") + kRunColumns + ") VALUES (" + kRunValues + ")",
                 header_params(run));
}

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
        ProcessMark self = processes_.self();
        db_->execute(std::string("INSERT INTO open_runs (run, boot_id, pid, started, pid_namespace)"
                                 " VALUES (") +
                         kRunKey + ", ?, ?, ?, ?)",
                     {run.id, self.boot, self.pid, self.started, self.pid_namespace});
    }
    transaction.commit();
}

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

void Store::add_hook(const std::string& run_id, int seq, const runrecord::Hook& hook) {
    Transaction transaction(*db_);
    Statement statement = hook_statement(run_id, seq, hook);
    db_->execute(statement.sql, statement.params);
    transaction.commit();
}

void Store::finish_run(const runrecord::Run& run) {
    db_->durable(true);
    try {
        Transaction transaction(*db_);
        std::int64_t changed = db_->execute(
            "UPDATE runs SET ended_at = ?, outcome = ?, exit_status = ?, failed_step = ?,"
            " reason = ? WHERE id = ? AND outcome = 'unfinished'",
            {optional_time(run.ended_ms), std::string(runrecord::outcome_name(run.outcome)),
             optional_int(run.exit_status), run.failed_step, run.reason, run.id});
        if (changed != 1) {
            if (db_->query("SELECT 1 FROM runs WHERE id = ?", {run.id}).empty())
                throw Error(db_->where() + " has no run " + run.id + " to finish");
            throw Error(db_->where() + " holds the run " + run.id +
                        " as ended already (interrupted: its process was taken for gone)");
        }
        if (db_->dialect() == Dialect::Sqlite)
            db_->execute(std::string("DELETE FROM open_runs WHERE run = ") + kRunKey, {run.id});
        // As it was started: the serial, station, bus and start are the log's.
        if (auto started = headers(" WHERE id = ?", {run.id}, ""); !started.empty()) {
            started[0].outcome = run.outcome;
            note_first_run(started[0]);
        }
        transaction.commit();
    } catch (...) {
        db_->durable(false);
        throw;
    }
    db_->durable(false);
}

int Store::close_interrupted() {
    if (db_->dialect() != Dialect::Sqlite) return 0;
    std::vector<std::pair<std::string, std::string>> gone;  // run id, reason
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
        ProcessMark mark{row[1].value_or(""), whole_number(row[2]).value_or(0),
                         whole_number(row[3]).value_or(0), row[4].value_or("")};
        if (processes_.alive(mark)) continue;
        gone.emplace_back(id, "cut short: the bench's process (pid " + std::to_string(mark.pid) +
                                  ") ended before the run did");
    }
    if (gone.empty()) return 0;
    int closed = 0;
    Transaction transaction(*db_);
    for (const auto& [id, reason] : gone) {
        closed += static_cast<int>(
            db_->execute("UPDATE runs SET outcome = 'interrupted', reason = ? WHERE id = ?"
                         " AND outcome = 'unfinished'",
                         {reason, id}));
        db_->execute(std::string("DELETE FROM open_runs WHERE run = ") + kRunKey, {id});
    }
    transaction.commit();
    return closed;
}

bool Store::import_run(const runrecord::Run& run) { return import_runs({run}) == 1; }

namespace {

constexpr std::size_t kRowsAStatement = 500;

// Rows of a table of a run's parts in one statement, the run's key looked
// up once: "INSERT INTO t (run, b, c) SELECT r.key, v.column1,
// CAST(v.column2 AS INTEGER) FROM runs r, (VALUES (?, ?), ...) AS v WHERE
// r.id = ? ON CONFLICT DO NOTHING". `casts` has a type for each value of a
// row that may be NULL in all of them (PostgreSQL reads such a column of a
// VALUES list as text), else nullptr; "bytes" is the dialect's BLOB.
void add_rows(std::vector<Statement>& out, Dialect dialect, const std::string& run_id,
              const char* table_and_columns, const std::vector<const char*>& casts,
              std::size_t rows, const std::function<void(std::size_t, std::vector<Param>&)>& row) {
    std::string select = "r.key";
    for (std::size_t c = 0; c < casts.size(); ++c) {
        const std::string column = "v.column" + std::to_string(c + 1);
        if (!casts[c]) {
            select += ", " + column;
            continue;
        }
        const std::string type = std::string(casts[c]) == "bytes"
                                     ? (dialect == Dialect::Sqlite ? "BLOB" : "BYTEA")
                                     : casts[c];
        select += ", CAST(" + column + " AS " + type + ")";
    }
    const std::string one = "(" + placeholders(casts.size()) + ")";
    for (std::size_t first = 0; first < rows; first += kRowsAStatement) {
        Statement statement;
        statement.sql = std::string("INSERT INTO ") + table_and_columns + " SELECT " + select +
                        " FROM runs r, (VALUES ";
        std::size_t last = std::min(rows, first + kRowsAStatement);
        for (std::size_t i = first; i < last; ++i) {
            statement.sql += i == first ? one : ", " + one;
            row(i, statement.params);
        }
        statement.sql += ") AS v WHERE r.id = ? ON CONFLICT DO NOTHING";
        statement.params.push_back(run_id);
        out.push_back(std::move(statement));
    }
}

}  // namespace

// A whole run as one statement a table: a run of its id that is there
// already keeps its rows (a run of an id is the same run wherever it is,
// so its parts are the same too) and gains none. The run's own statement
// first.
void Store::whole_run(const runrecord::Run& run, std::vector<Statement>& out) const {
    out.push_back({std::string("INSERT INTO runs (") + kRunColumns + ") VALUES (" + kRunValues +
                       ") ON CONFLICT (id) DO NOTHING",
                   header_params(run)});
    const Dialect dialect = db_->dialect();
    add_rows(out, dialect, run.id,
             "steps (run, seq, step, sent, received, acknowledged, retries, verify_count,"
             " milliseconds, ok, reason)",
             {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "INTEGER", nullptr, nullptr,
              nullptr},
             run.steps.size(), [&](std::size_t i, std::vector<Param>& p) {
                 const runrecord::Step& s = run.steps[i];
                 p.insert(p.end(), {std::int64_t{s.seq}, s.step, s.sent, s.read,
                                    std::int64_t{s.acknowledged}, std::int64_t{s.retries},
                                    optional_int(s.verify_count), s.milliseconds,
                                    std::int64_t{s.ok}, s.reason});
             });
    std::vector<std::pair<int, const runrecord::Measurement*>> measured;  // step, measurement
    for (const runrecord::Step& s : run.steps)
        for (const runrecord::Measurement& m : s.measurements) measured.emplace_back(s.seq, &m);
    constexpr const char* kReal = "DOUBLE PRECISION";
    add_rows(
        out, dialect, run.id,
        "measurements (run, step_seq, seq, name, value, unit, low, high, inner_low,"
        " inner_high, outcome, intermediate)",
        {nullptr, nullptr, nullptr, kReal, nullptr, kReal, kReal, kReal, kReal, nullptr, nullptr},
        measured.size(), [&](std::size_t i, std::vector<Param>& p) {
            std::vector<Param> values =
                measurement_params(run.id, measured[i].first, *measured[i].second);
            p.insert(p.end(), values.begin() + 1, values.end());  // the run's id aside
        });
    add_rows(out, dialect, run.id, "eeprom_blocks (run, seq, block, sent, read_back, differing)",
             {nullptr, nullptr, nullptr, "bytes", nullptr}, run.eeprom.size(),
             [&](std::size_t i, std::vector<Param>& p) {
                 const runrecord::EepromBlock& b = run.eeprom[i];
                 p.insert(p.end(), {std::int64_t{b.seq}, b.block, b.sent, read_back_param(b),
                                    std::int64_t{b.differing}});
             });
    add_rows(out, dialect, run.id, "controls (run, seq, mode, control, value)",
             {nullptr, nullptr, nullptr, nullptr}, run.controls.size(),
             [&](std::size_t i, std::vector<Param>& p) {
                 const runrecord::ControlValue& c = run.controls[i];
                 p.insert(p.end(), {std::int64_t{c.seq}, c.mode, c.control, std::int64_t{c.value}});
             });
    add_rows(out, dialect, run.id, kHookColumns,
             {nullptr, nullptr, nullptr, "INTEGER", nullptr, nullptr, nullptr, nullptr},
             run.hooks.size(), [&](std::size_t i, std::vector<Param>& p) {
                 std::vector<Param> values =
                     hook_params(run.id, static_cast<int>(i) + 1, run.hooks[i]);
                 p.insert(p.end(), values.begin() + 1, values.end());  // the run's id aside
             });
    if (auto first = first_run_statement(run)) out.push_back(std::move(*first));
}

int Store::import_runs(const std::vector<runrecord::Run>& runs) {
    // Every run's statements at once: on a server one round trip.
    std::vector<Statement> statements;
    std::vector<std::size_t> heads;  // each run's own statement
    for (const runrecord::Run& run : runs) {
        heads.push_back(statements.size());
        whole_run(run, statements);
    }
    std::vector<std::int64_t> changed = db_->execute_all(statements);
    int written = 0;
    for (std::size_t head : heads) written += changed.at(head) > 0 ? 1 : 0;
    return written;
}

std::vector<std::string> Store::having(const std::vector<std::string>& ids) {
    std::vector<std::string> found;
    if (ids.empty()) return found;
    std::vector<Param> params(ids.begin(), ids.end());
    for (const Row& row :
         db_->query("SELECT id FROM runs WHERE id IN (" + placeholders(ids.size()) + ")", params))
        found.push_back(row[0].value_or(""));
    return found;
}

std::string Store::log_id() {
    if (db_->dialect() != Dialect::Postgres) return "";
    auto rows = db_->query("SELECT id FROM log_identity ORDER BY made_at, id LIMIT 1");
    return rows.empty() ? "" : rows[0][0].value_or("");
}

namespace {

// The bench's finished runs not sent to `server` nor set aside for it (for
// "", sent to none).
std::string unsent_sql(const std::string& server, bool include_simulated,
                       std::vector<Param>& params) {
    std::string sql =
        " FROM runs r WHERE r.outcome <> 'unfinished' AND NOT EXISTS"
        " (SELECT 1 FROM sent_runs s WHERE s.run = r.key";
    if (!server.empty()) {
        sql += " AND s.server = ?";
        params.push_back(server);
    }
    sql += ") AND NOT EXISTS (SELECT 1 FROM set_aside_runs a WHERE a.run = r.key";
    if (!server.empty()) {
        sql += " AND a.server = ?";
        params.push_back(server);
    }
    sql += ")";
    if (!include_simulated) sql += std::string(" AND r.bus NOT IN ") + kSimulatedBuses;
    return sql;
}

}  // namespace

std::vector<std::string> Store::unsent(const std::string& server, int limit,
                                       bool include_simulated) {
    std::vector<Param> params;
    std::string sql = "SELECT r.id" + unsent_sql(server, include_simulated, params) +
                      " ORDER BY r.started_at, r.id LIMIT ?";
    params.push_back(std::int64_t{limit});
    std::vector<std::string> ids;
    for (const Row& row : db_->query(sql, params)) ids.push_back(row[0].value_or(""));
    return ids;
}

int Store::unsent_count(const std::string& server, bool include_simulated) {
    std::vector<Param> params;
    std::string sql = "SELECT COUNT(*)" + unsent_sql(server, include_simulated, params);
    return count_of(db_->query(sql, params).at(0).at(0));
}

void Store::mark_sent(const std::vector<std::string>& run_ids, const std::string& server) {
    if (run_ids.empty()) return;
    const std::string now = runrecord::utc_text(runrecord::utc_now_ms());
    Transaction transaction(*db_);
    for (const std::string& id : run_ids)
        db_->execute(
            "INSERT INTO sent_runs (run, server, sent_at) SELECT key, ?, ? FROM runs WHERE id = ?"
            " ON CONFLICT DO NOTHING",
            {server, now, id});
    transaction.commit();
}

void Store::set_aside(const std::string& run_id, const std::string& server,
                      const std::string& reason) {
    db_->execute(
        "INSERT INTO set_aside_runs (run, server, set_aside_at, reason) SELECT key, ?, ?, ?"
        " FROM runs WHERE id = ? ON CONFLICT (run, server) DO UPDATE SET"
        " set_aside_at = excluded.set_aside_at, reason = excluded.reason",
        {server, runrecord::utc_text(runrecord::utc_now_ms()), reason, run_id});
}

std::vector<SetAside> Store::set_aside_runs(const std::string& server) {
    std::vector<SetAside> runs;
    if (db_->dialect() != Dialect::Sqlite) return runs;
    std::vector<Param> params;
    std::string sql =
        "SELECT r.id, r.serial, (SELECT MIN(s.name) FROM servers s WHERE s.id = a.server),"
        " a.set_aside_at, a.reason FROM set_aside_runs a JOIN runs r ON r.key = a.run";
    if (!server.empty()) {
        sql += " WHERE a.server = ?";
        params.push_back(server);
    }
    sql += " ORDER BY a.set_aside_at, r.id";
    for (const Row& row : db_->query(sql, params))
        runs.push_back({row[0].value_or(""), row[1].value_or(""), row[2].value_or(""),
                        row[3].value_or(""), row[4].value_or("")});
    return runs;
}

int Store::retry_set_aside(const std::string& server) {
    return static_cast<int>(db_->execute("DELETE FROM set_aside_runs WHERE server = ?", {server}));
}

std::string Store::known_server(const std::string& name) {
    auto rows = db_->query("SELECT id FROM servers WHERE name = ?", {name});
    return rows.empty() ? "" : rows[0][0].value_or("");
}

void Store::note_server(const std::string& name, const std::string& id) {
    db_->execute(
        "INSERT INTO servers (name, id, seen_at) VALUES (?, ?, ?) ON CONFLICT (name) DO UPDATE"
        " SET id = excluded.id, seen_at = excluded.seen_at",
        {name, id, runrecord::utc_text(runrecord::utc_now_ms())});
}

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

std::vector<runrecord::Run> Store::headers(const std::string& where,
                                           const std::vector<Param>& params,
                                           const std::string& order) {
    std::vector<runrecord::Run> runs;
    db_->each_row(std::string("SELECT ") + kRunColumns + " FROM runs" + where + order, params,
                  [&](const Row& row) { runs.push_back(header_of(row)); });
    return runs;
}

void Store::fill(std::vector<runrecord::Run>& runs) {
    if (runs.empty()) return;
    std::unordered_map<std::string, std::size_t> at;
    std::vector<Param> params;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        at.emplace(runs[i].id, i);
        params.push_back(runs[i].id);
    }
    // Each table's rows with the run's text id first, in order of the key.
    const std::string which = runs.size() == 1 ? " JOIN runs r ON r.key = t.run WHERE r.id = ?"
                                               : " JOIN runs r ON r.key = t.run WHERE r.id IN (" +
                                                     placeholders(runs.size()) + ")";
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
            s.acknowledged = number(*run, row[5], "steps.acknowledged") != 0;
            s.retries = number(*run, row[6], "steps.retries");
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
                step = nullptr;
                step_run = run;
                for (runrecord::Step& s : run->steps)
                    if (s.seq == step_seq) step = &s;
            }
            if (!step) {
                problem(run->id, "measurements.step_seq", row[1], "a step of the run");
                return;
            }
            runrecord::Measurement m;
            m.seq = number(*run, row[2], "measurements.seq");
            m.name = row[3].value_or("");
            if (!row[4])
                m.value = std::numeric_limits<double>::quiet_NaN();  // no number, as given
            else if (auto v = real_number(row[4]))
                m.value = *v;
            else
                problem(run->id, "measurements.value", row[4], "a number");
            m.unit = row[5].value_or("");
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

std::vector<runrecord::Run> Store::runs_of(const std::string& serial) {
    run_problems_.clear();
    std::vector<runrecord::Run> runs =
        headers(" WHERE serial = ?", {serial}, " ORDER BY started_at DESC, id DESC");
    fill(runs);
    return runs;
}

std::optional<runrecord::Run> Store::run(const std::string& id) {
    run_problems_.clear();
    std::vector<runrecord::Run> runs = headers(" WHERE id = ?", {id}, "");
    if (runs.empty()) return std::nullopt;
    fill(runs);
    return runs[0];
}

std::vector<runrecord::Run> Store::list(const RunFilter& filter) {
    std::vector<Param> params;
    std::string where = filter_sql(filter, params);
    return headers(where, params, " ORDER BY started_at DESC, id DESC");
}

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
            sql = and_where(where) + " (started_at, id) > (?, ?)";
            page.push_back(after->first);
            page.push_back(after->second);
        }
        std::vector<runrecord::Run> runs;
        db_->each_row(std::string("SELECT ") + kRunColumns + " FROM runs" + sql +
                          " ORDER BY started_at, id LIMIT " + std::to_string(kPage),
                      page, [&](const Row& row) {
                          runs.push_back(header_of(row));
                          after.emplace(row[9].value_or(""), row[0].value_or(""));
                      });
        if (runs.empty()) return;
        fill(runs);
        for (const runrecord::Run& run : runs) take(run);
        if (runs.size() < static_cast<std::size_t>(kPage)) return;
    }
}

std::vector<runrecord::Run> Store::whole_runs(const RunFilter& filter) {
    std::vector<runrecord::Run> runs;
    each_run(filter, [&](const runrecord::Run& run) { runs.push_back(run); });
    return runs;
}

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

std::optional<double> cpk_of(double mean, double sd, const runrecord::Limits& limits) {
    if (!limits.any() || !(sd > 0)) return std::nullopt;
    double nearest = std::numeric_limits<double>::infinity();
    if (limits.high) nearest = std::min(nearest, *limits.high - mean);
    if (limits.low) nearest = std::min(nearest, mean - *limits.low);
    return nearest / (3 * sd);
}

namespace {

// The columns a measurement's figures are grouped by, and the shift its
// sums are taken about (the middle of its limits, or the one it has):
// values close to each other far from 0 keep their spread that way.
constexpr const char* kMeasurementGroup =
    "r.model, m.name, m.unit, m.low, m.high, m.inner_low, m.inner_high";
constexpr const char* kMeasurementShift = "COALESCE((m.low + m.high) / 2, m.low, m.high, 0)";

// The group a row's first seven columns name, as one text.
std::string group_key(const Row& row) {
    std::string key;
    for (std::size_t i = 0; i < 7; ++i) {
        key += row[i] ? "=" + *row[i] : std::string("~");
        key += '\x1F';
    }
    return key;
}

}  // namespace

std::vector<MeasurementStats> Store::measurement_stats(const RunFilter& filter, int bins) {
    std::vector<Param> params;
    const std::string where =
        and_where(filter_sql(filter, params, "r.", true)) + " m.intermediate = 0";
    const std::string from = " FROM measurements m JOIN runs r ON r.key = m.run";
    std::vector<MeasurementStats> stats;
    std::unordered_map<std::string, std::size_t> group_of;
    auto limit = [&](const Value& value, const char* field) -> std::optional<double> {
        if (!value) return std::nullopt;
        if (auto v = real_number(value)) return v;
        problems_.add(std::string("measurements.") + field + " holds '" + *value +
                      "', not a number");
        return std::nullopt;
    };
    db_->each_row(std::string("SELECT ") + kMeasurementGroup + ", COUNT(m.value), SUM(m.value - " +
                      kMeasurementShift + "), SUM((m.value - " + kMeasurementShift +
                      ") * (m.value - " + kMeasurementShift +
                      ")), MIN(m.value), MAX(m.value),"
                      " SUM(CASE WHEN m.outcome = 'marginal' THEN 1 ELSE 0 END),"
                      " SUM(CASE WHEN m.outcome = 'fail' THEN 1 ELSE 0 END), COUNT(*)" +
                      from + where + " GROUP BY " + kMeasurementGroup,
                  params, [&](const Row& row) {
                      MeasurementStats m;
                      m.model = row[0].value_or("");
                      m.name = row[1].value_or("");
                      m.unit = row[2].value_or("");
                      m.limits = {limit(row[3], "low"), limit(row[4], "high"),
                                  limit(row[5], "inner_low"), limit(row[6], "inner_high")};
                      m.count = figure(row[7]);
                      const double n = static_cast<double>(m.count);
                      const double shift = m.limits.low && m.limits.high
                                               ? (*m.limits.low + *m.limits.high) / 2
                                           : m.limits.low ? *m.limits.low
                                                          : m.limits.high.value_or(0);
                      const double sum = real_number(row[8]).value_or(0);
                      const double squares = real_number(row[9]).value_or(0);
                      if (m.count > 0) {
                          m.mean = shift + sum / n;
                          m.lowest = real_number(row[10]).value_or(0);
                          m.highest = real_number(row[11]).value_or(0);
                      } else {  // none a number: the figures at the limits' middle
                          m.mean = m.lowest = m.highest = shift;
                      }
                      if (m.count > 1)
                          m.deviation =
                              std::sqrt(std::max(0.0, (squares - sum * sum / n) / (n - 1)));
                      m.marginal = figure(row[12]);
                      m.failed = figure(row[13]);
                      m.no_number = figure(row[14]) - m.count;
                      if (m.count > 1) m.cpk = cpk_of(m.mean, m.deviation, m.limits);
                      group_of.emplace(group_key(row), stats.size());
                      stats.push_back(std::move(m));
                  });
    if (bins > 0 && !stats.empty()) {
        for (MeasurementStats& m : stats) {
            m.from = std::min(m.lowest, m.limits.low.value_or(m.lowest));
            m.to = std::max(m.highest, m.limits.high.value_or(m.highest));
            m.bins.assign(static_cast<std::size_t>(m.from < m.to ? bins : 1), 0);
        }
        db_->each_row(std::string("SELECT ") + kMeasurementGroup + ", m.value" + from + where,
                      params, [&](const Row& row) {
                          auto found = group_of.find(group_key(row));
                          const std::optional<double> value = real_number(row[7]);
                          if (found == group_of.end() || !value) return;
                          MeasurementStats& m = stats[found->second];
                          const double share =
                              m.to > m.from ? (*value - m.from) / (m.to - m.from) : 0;
                          const auto at = static_cast<std::size_t>(
                              std::clamp(share * static_cast<double>(m.bins.size()), 0.0,
                                         static_cast<double>(m.bins.size() - 1)));
                          ++m.bins[at];
                      });
    }
    auto order = [](const MeasurementStats& m) {
        auto side = [](const std::optional<double>& v) {
            return std::pair(v.has_value(), v.value_or(0));
        };
        return std::tuple(m.model, m.name, m.unit, side(m.limits.low), side(m.limits.high),
                          side(m.limits.inner_low), side(m.limits.inner_high));
    };
    std::sort(
        stats.begin(), stats.end(),
        [&](const MeasurementStats& a, const MeasurementStats& b) { return order(a) < order(b); });
    return stats;
}

namespace {

std::unique_ptr<Store> opened(std::unique_ptr<Database> db, bool write,
                              const Processes& processes) {
    std::string problem;
    if (write) {
        migrate(*db);
    } else {
        int version = schema_version(*db, &problem);
        if (version == 0) throw Error(db->where() + " holds no log of iicadj");
        if (version > migrations().back().version)
            throw Error(db->where() + " is a log of version " + std::to_string(version) +
                        ", newer than this iicadj knows: use a newer iicadj");
        if (version < migrations().back().version)
            throw Error(db->where() + " is a log of an older version (" + std::to_string(version) +
                        "): a bench's next run, `iicadj log sync` or, for a server, `iicadj log "
                        "init-server` brings it up");
    }
    auto store = std::make_unique<Store>(std::move(db), processes);
    if (!problem.empty()) store->note_problem(problem);
    return store;
}

// A new log made whole under a name of its own beside `path`, then linked
// to `path` unless another process got there first: a file at `path` is
// always a whole log, so benches that start together on no file never meet
// one half made. Where that cannot be done (no hard links, a folder that
// cannot be written) nothing is made, and the log is opened as it is.
void create_whole(const std::string& path) {
    const std::string temporary = path + ".new-" + runrecord::new_run_id();
    auto remove = [&] {
        for (const char* part : {"", "-wal", "-shm", "-journal"})
            ::unlink((temporary + part).c_str());
    };
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return;
    ::close(fd);
    try {
        SqliteDatabase db(temporary, SqliteDatabase::Mode::Write);
        migrate(db);
    } catch (const Error&) {
        remove();
        return;
    }
    // Closed: its -wal is folded in and gone.
    if (::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        remove();
        return;
    }
    remove();
}

}  // namespace

void Store::note_problem(const std::string& said) { problems_.add(said); }

std::unique_ptr<Store> open_bench_log(const std::string& path, bool write,
                                      const Processes& processes) {
    std::error_code error;
    if (write && !std::filesystem::exists(path, error) && !error) create_whole(path);
    return opened(std::make_unique<SqliteDatabase>(
                      path, write ? SqliteDatabase::Mode::Write : SqliteDatabase::Mode::Read),
                  write, processes);
}

std::unique_ptr<Store> open_server_log(const std::string& conninfo, bool write,
                                       const ServerTimes& times, int interrupt) {
    return opened(std::make_unique<PostgresDatabase>(conninfo, times, interrupt), write,
                  real_processes());
}

}  // namespace runlog

#include "log/store.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <unordered_map>

#include "log/postgres_db.h"
#include "log/schema.h"
#include "log/sqlite_db.h"

namespace runlog {

namespace {

constexpr const char* kRunColumns =
    "id, serial, model, model_sha256, station, operator_name, version, bus, front_end,"
    " started_at, ended_at, outcome, exit_status, failed_step";

Param optional_int(const std::optional<int>& value) {
    if (!value) return nullptr;
    return std::int64_t{*value};
}

Param optional_time(const std::optional<std::int64_t>& ms) {
    if (!ms) return nullptr;
    return runrecord::utc_text(*ms);
}

int as_int(const Value& value) { return value ? std::stoi(*value) : 0; }

std::int64_t as_time(const Value& value, const std::string& where) {
    auto ms = value ? runrecord::parse_utc(*value) : std::nullopt;
    if (!ms) throw Error(where + " holds a time that is not one: " + value.value_or("NULL"));
    return *ms;
}

runrecord::Bytes as_bytes(const Value& value, const std::string& where) {
    auto bytes = runrecord::bytes_from_hex(value.value_or(""));
    if (!bytes) throw Error(where + " holds bytes that are not hex: " + value.value_or("NULL"));
    return *bytes;
}

// "WHERE ..." for a filter on the runs (aliased `r` when `alias`), and its
// parameters.
std::string filter_sql(const RunFilter& filter, std::vector<Param>& params,
                       const std::string& prefix = "") {
    std::string where;
    auto add = [&](const std::string& condition, Param param) {
        where += where.empty() ? " WHERE " : " AND ";
        where += condition;
        params.push_back(std::move(param));
    };
    if (filter.since_ms) add(prefix + "started_at >= ?", runrecord::utc_text(*filter.since_ms));
    if (filter.until_ms) add(prefix + "started_at < ?", runrecord::utc_text(*filter.until_ms));
    if (!filter.serial.empty()) add(prefix + "serial = ?", filter.serial);
    if (!filter.station.empty()) add(prefix + "station = ?", filter.station);
    if (!filter.model.empty()) add(prefix + "model = ?", filter.model);
    if (filter.outcome)
        add(prefix + "outcome = ?", std::string(runrecord::outcome_name(*filter.outcome)));
    return where;
}

}  // namespace

Store::Store(std::unique_ptr<Database> db) : db_(std::move(db)) {}

void Store::insert_header(const runrecord::Run& run) {
    db_->execute(std::string("INSERT INTO runs (") + kRunColumns +
                     ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {run.id, run.serial, run.model, run.model_sha256, run.station, run.operator_name,
                  run.version, run.bus, run.front_end, runrecord::utc_text(run.started_ms),
                  optional_time(run.ended_ms), std::string(runrecord::outcome_name(run.outcome)),
                  optional_int(run.exit_status), run.failed_step});
}

void Store::insert_step(const std::string& run_id, const runrecord::Step& s) {
    db_->execute(
        "INSERT INTO steps (run_id, seq, step, sent, received, acknowledged, retries,"
        " verify_count, milliseconds, ok, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {run_id, std::int64_t{s.seq}, s.step, runrecord::hex_bytes(s.sent),
         runrecord::hex_bytes(s.read), std::int64_t{s.acknowledged}, std::int64_t{s.retries},
         optional_int(s.verify_count), s.milliseconds, std::int64_t{s.ok}, s.reason});
}

void Store::insert_eeprom(const std::string& run_id, const runrecord::EepromBlock& b) {
    db_->execute(
        "INSERT INTO eeprom_blocks (run_id, seq, block, sent, read_back, differing)"
        " VALUES (?, ?, ?, ?, ?, ?)",
        {run_id, std::int64_t{b.seq}, b.block, runrecord::hex_bytes(b.sent),
         runrecord::hex_bytes(b.read_back), std::int64_t{b.differing}});
}

void Store::insert_control(const std::string& run_id, const runrecord::ControlValue& c) {
    db_->execute("INSERT INTO controls (run_id, seq, mode, control, value) VALUES (?, ?, ?, ?, ?)",
                 {run_id, std::int64_t{c.seq}, c.mode, c.control, std::int64_t{c.value}});
}

// The unit's first run that passed or failed: this one, unless one that
// started earlier is known (runs of one unit may arrive from two benches in
// any order).
void Store::note_first_run(const runrecord::Run& run) {
    if (run.serial.empty() ||
        (run.outcome != runrecord::Outcome::Pass && run.outcome != runrecord::Outcome::Fail))
        return;
    db_->execute(
        "INSERT INTO first_runs (serial, run_id, started_at, station, model, passed)"
        " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (serial) DO UPDATE SET"
        " run_id = excluded.run_id, started_at = excluded.started_at,"
        " station = excluded.station, model = excluded.model, passed = excluded.passed"
        " WHERE excluded.started_at < first_runs.started_at OR"
        " (excluded.started_at = first_runs.started_at AND excluded.run_id < first_runs.run_id)",
        {run.serial, run.id, runrecord::utc_text(run.started_ms), run.station, run.model,
         std::int64_t{run.outcome == runrecord::Outcome::Pass}});
}

void Store::begin_run(const runrecord::Run& run) {
    runrecord::Run header = run;
    header.outcome = runrecord::Outcome::Unfinished;
    header.ended_ms.reset();
    header.exit_status.reset();
    Transaction transaction(*db_);
    insert_header(header);
    for (const runrecord::Step& step : run.steps) insert_step(run.id, step);
    for (const runrecord::EepromBlock& block : run.eeprom) insert_eeprom(run.id, block);
    for (const runrecord::ControlValue& control : run.controls) insert_control(run.id, control);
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

void Store::finish_run(const runrecord::Run& run) {
    db_->durable(true);
    try {
        Transaction transaction(*db_);
        std::int64_t changed = db_->execute(
            "UPDATE runs SET ended_at = ?, outcome = ?, exit_status = ?, failed_step = ?"
            " WHERE id = ?",
            {optional_time(run.ended_ms), std::string(runrecord::outcome_name(run.outcome)),
             optional_int(run.exit_status), run.failed_step, run.id});
        if (changed != 1) throw Error(db_->where() + " has no run " + run.id + " to finish");
        // As it was started: the serial, station and start are the log's.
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

bool Store::import_run(const runrecord::Run& run) { return import_runs({run}) == 1; }

int Store::import_runs(const std::vector<runrecord::Run>& runs) {
    Transaction transaction(*db_);
    int written = 0;
    for (const runrecord::Run& run : runs) {
        // The id decides: a run the database has (sent before, its answer
        // lost) is not written again.
        std::int64_t added = db_->execute(
            std::string("INSERT INTO runs (") + kRunColumns +
                ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING",
            {run.id, run.serial, run.model, run.model_sha256, run.station, run.operator_name,
             run.version, run.bus, run.front_end, runrecord::utc_text(run.started_ms),
             optional_time(run.ended_ms), std::string(runrecord::outcome_name(run.outcome)),
             optional_int(run.exit_status), run.failed_step});
        if (added == 0) continue;
        ++written;
        for (const runrecord::Step& step : run.steps) insert_step(run.id, step);
        for (const runrecord::EepromBlock& block : run.eeprom) insert_eeprom(run.id, block);
        for (const runrecord::ControlValue& control : run.controls) insert_control(run.id, control);
        note_first_run(run);
    }
    transaction.commit();
    return written;
}

std::vector<std::string> Store::unsent(int limit) {
    std::vector<std::string> ids;
    for (const Row& row :
         db_->query("SELECT id FROM runs WHERE outcome <> 'unfinished' AND id NOT IN"
                    " (SELECT run_id FROM sent_runs) ORDER BY started_at, id LIMIT ?",
                    {std::int64_t{limit}}))
        ids.push_back(row[0].value_or(""));
    return ids;
}

int Store::unsent_count() {
    auto rows = db_->query(
        "SELECT COUNT(*) FROM runs WHERE outcome <> 'unfinished' AND id NOT IN"
        " (SELECT run_id FROM sent_runs)");
    return as_int(rows.at(0).at(0));
}

void Store::mark_sent(const std::string& run_id) {
    db_->execute("INSERT INTO sent_runs (run_id, sent_at) VALUES (?, ?) ON CONFLICT DO NOTHING",
                 {run_id, runrecord::utc_text(runrecord::utc_now_ms())});
}

std::vector<runrecord::Run> Store::headers(const std::string& where,
                                           const std::vector<Param>& params,
                                           const std::string& order) {
    std::vector<runrecord::Run> runs;
    for (const Row& row :
         db_->query(std::string("SELECT ") + kRunColumns + " FROM runs" + where + order, params)) {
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
        run.started_ms = as_time(row[9], db_->where());
        if (row[10]) run.ended_ms = as_time(row[10], db_->where());
        auto outcome = runrecord::outcome_from_name(row[11].value_or(""));
        if (!outcome)
            throw Error(db_->where() +
                        " holds a run of an unknown outcome: " + row[11].value_or("NULL"));
        run.outcome = *outcome;
        if (row[12]) run.exit_status = as_int(row[12]);
        run.failed_step = row[13].value_or("");
        runs.push_back(std::move(run));
    }
    return runs;
}

void Store::fill(runrecord::Run& run) {
    const std::string& where = db_->where();
    for (const Row& row :
         db_->query("SELECT seq, step, sent, received, acknowledged, retries, verify_count,"
                    " milliseconds, ok, reason FROM steps WHERE run_id = ? ORDER BY seq",
                    {run.id})) {
        runrecord::Step s;
        s.seq = as_int(row[0]);
        s.step = row[1].value_or("");
        s.sent = as_bytes(row[2], where);
        s.read = as_bytes(row[3], where);
        s.acknowledged = as_int(row[4]) != 0;
        s.retries = as_int(row[5]);
        if (row[6]) s.verify_count = as_int(row[6]);
        s.milliseconds = row[7] ? std::stod(*row[7]) : 0;
        s.ok = as_int(row[8]) != 0;
        s.reason = row[9].value_or("");
        run.steps.push_back(std::move(s));
    }
    for (const Row& row : db_->query(
             "SELECT seq, block, sent, read_back, differing FROM eeprom_blocks WHERE run_id = ?"
             " ORDER BY seq",
             {run.id}))
        run.eeprom.push_back({as_int(row[0]), row[1].value_or(""), as_bytes(row[2], where),
                              as_bytes(row[3], where), as_int(row[4])});
    for (const Row& row :
         db_->query("SELECT seq, mode, control, value FROM controls WHERE run_id = ? ORDER BY seq",
                    {run.id}))
        run.controls.push_back(
            {as_int(row[0]), row[1].value_or(""), row[2].value_or(""), as_int(row[3])});
    // The log keeps a run's reason as its failed step's.
    run.reason = runrecord::failure_reason(run);
}

std::vector<runrecord::Run> Store::runs_of(const std::string& serial) {
    std::vector<runrecord::Run> runs =
        headers(" WHERE serial = ?", {serial}, " ORDER BY started_at DESC, id DESC");
    for (runrecord::Run& run : runs) fill(run);
    return runs;
}

std::optional<runrecord::Run> Store::run(const std::string& id) {
    std::vector<runrecord::Run> runs = headers(" WHERE id = ?", {id}, "");
    if (runs.empty()) return std::nullopt;
    fill(runs[0]);
    return runs[0];
}

std::vector<runrecord::Run> Store::list(const RunFilter& filter) {
    std::vector<Param> params;
    std::string where = filter_sql(filter, params);
    return headers(where, params, " ORDER BY started_at DESC, id DESC");
}

std::vector<runrecord::Run> Store::whole_runs(const RunFilter& filter) {
    std::vector<Param> params;
    std::string where = filter_sql(filter, params);
    std::vector<runrecord::Run> runs = headers(where, params, " ORDER BY started_at, id");
    for (runrecord::Run& run : runs) fill(run);
    return runs;
}

Stats Store::stats(const RunFilter& filter) {
    Stats stats;
    auto and_where = [](const std::string& where) {
        return where.empty() ? " WHERE" : where + " AND";
    };
    {
        std::vector<Param> params;
        std::string where = filter_sql(filter, params);
        stats.runs = as_int(db_->query("SELECT COUNT(*) FROM runs" + where, params).at(0).at(0));
        // serial > '': the units, by the index of the serials.
        stats.units = as_int(db_->query("SELECT COUNT(*) FROM (SELECT DISTINCT serial FROM runs" +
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
            stats.units_per_day.push_back({row[0].value_or(""), as_int(row[1])});
        for (const Row& row : db_->query(
                 "SELECT failed_step, SUM(CASE WHEN outcome = 'fail' THEN 1 ELSE 0 END),"
                 " SUM(CASE WHEN outcome = 'bench-fault' THEN 1 ELSE 0 END), COUNT(*) AS total"
                 " FROM runs" +
                     and_where(where) +
                     " failed_step <> '' AND outcome IN ('fail', 'bench-fault')"
                     " GROUP BY failed_step ORDER BY total DESC, failed_step",
                 params))
            stats.failing_steps.push_back({row[0].value_or(""), as_int(row[1]), as_int(row[2])});
    }
    {
        // The units whose first run the filter holds, by any outcome of it.
        RunFilter first = filter;
        first.outcome.reset();
        std::vector<Param> params;
        std::string where = filter_sql(first, params);
        for (const Row& row : db_->query("SELECT station, SUBSTR(started_at, 1, 10), COUNT(*), "
                                         "SUM(passed) FROM first_runs" +
                                             where +
                                             " GROUP BY SUBSTR(started_at, 1, 10), station"
                                             " ORDER BY SUBSTR(started_at, 1, 10), station",
                                         params)) {
            StationDayYield y{row[0].value_or(""), row[1].value_or(""), as_int(row[2]),
                              as_int(row[3])};
            stats.first_units += y.units;
            stats.first_pass += y.first_pass;
            stats.yield.push_back(std::move(y));
        }
    }
    return stats;
}

std::vector<ControlFinal> Store::control_finals(const RunFilter& filter) {
    if (db_->dialect() == Dialect::Sqlite)
        if (auto scanned = scanned_control_finals(filter)) return *scanned;
    std::vector<ControlFinal> finals;
    std::vector<Param> params;
    std::string where = filter_sql(filter, params, "r.");
    for (const Row& row :
         db_->query("SELECT r.model, c.mode, c.control, c.value, COUNT(DISTINCT r.id)"
                    " FROM controls c JOIN runs r ON r.id = c.run_id" +
                        where +
                        " GROUP BY r.model, c.mode, c.control, c.value"
                        " ORDER BY r.model, c.mode, c.control, c.value",
                    params))
        finals.push_back({row[0].value_or(""), row[1].value_or(""), row[2].value_or(""),
                          as_int(row[3]), as_int(row[4])});
    return finals;
}

// SQLite looks each control's run up by its text key, a join that takes
// seconds over a million runs; two plain scans and a table of the runs'
// models here take a fraction of that. The same counts as the join: each
// run once for a value of a control, whichever of its rows give it (a run's
// rows lie together, as each run is written whole or by one bench). Nothing
// for more models or controls than its table holds: the join counts them.
std::optional<std::vector<ControlFinal>> Store::scanned_control_finals(const RunFilter& filter) {
    std::vector<Param> params;
    std::string where = filter_sql(filter, params);
    // Few models and few controls: each by its place in a list.
    std::vector<std::string> models;
    std::vector<std::pair<std::string, std::string>> controls;  // mode, control
    auto place = [](auto& list, const auto& item) {
        auto found = std::find(list.begin(), list.end(), item);
        if (found == list.end()) found = list.insert(list.end(), item);
        return static_cast<std::uint64_t>(found - list.begin());
    };
    std::unordered_map<std::string, std::uint32_t> model_of;  // run id to model
    db_->each_row("SELECT id, model FROM runs" + where, params, [&](const Row& row) {
        model_of.emplace(row[0].value_or(""),
                         static_cast<std::uint32_t>(place(models, row[1].value_or(""))));
    });
    // A count for each model, control and value, keyed by their places and
    // the value's 32 bits.
    std::unordered_map<std::uint64_t, int> runs;
    std::string last_run;
    std::vector<std::uint64_t> of_last_run;
    std::pair<std::string, std::string> control;
    bool too_many = models.size() > 0xFFFF;  // for a place in 16 bits
    db_->each_row("SELECT run_id, mode, control, value FROM controls", {}, [&](const Row& row) {
        static const std::string none;
        auto text = [](const Value& value) -> const std::string& { return value ? *value : none; };
        const std::string& id = text(row[0]);
        auto found = model_of.find(id);
        if (found == model_of.end() || too_many) return;
        if (id != last_run) {
            last_run = id;
            of_last_run.clear();
        }
        control.first = text(row[1]);
        control.second = text(row[2]);
        std::uint64_t at = place(controls, control);
        if (at > 0xFFFF) {
            too_many = true;
            return;
        }
        std::uint64_t key = std::uint64_t{found->second} << 48 | at << 32 |
                            static_cast<std::uint32_t>(as_int(row[3]));
        if (std::find(of_last_run.begin(), of_last_run.end(), key) != of_last_run.end()) return;
        of_last_run.push_back(key);
        ++runs[key];
    });
    if (too_many) return std::nullopt;  // the join's, then
    std::vector<ControlFinal> finals;
    for (const auto& [key, count] : runs) {
        const auto& [mode, name] = controls[(key >> 32) & 0xFFFF];
        finals.push_back({models[key >> 48], mode, name,
                          static_cast<int>(static_cast<std::uint32_t>(key)), count});
    }
    std::sort(finals.begin(), finals.end(), [](const ControlFinal& a, const ControlFinal& b) {
        return std::tie(a.model, a.mode, a.control, a.value) <
               std::tie(b.model, b.mode, b.control, b.value);
    });
    return finals;
}

namespace {

std::unique_ptr<Store> opened(std::unique_ptr<Database> db, bool write) {
    if (write) {
        migrate(*db);
    } else {
        int version = schema_version(*db);
        if (version == 0) throw Error(db->where() + " holds no log of iicadj");
        if (version > migrations().back().version)
            throw Error(db->where() + " is a log of version " + std::to_string(version) +
                        ", newer than this iicadj knows: use a newer iicadj");
        if (version < migrations().back().version)
            throw Error(db->where() + " is a log of an older version (" + std::to_string(version) +
                        "): open it once for writing to bring it up");
    }
    return std::make_unique<Store>(std::move(db));
}

}  // namespace

std::unique_ptr<Store> open_bench_log(const std::string& path, bool write) {
    return opened(std::make_unique<SqliteDatabase>(
                      path, write ? SqliteDatabase::Mode::Write : SqliteDatabase::Mode::Read),
                  write);
}

std::unique_ptr<Store> open_server_log(const std::string& conninfo, bool write,
                                       int connect_seconds) {
    return opened(std::make_unique<PostgresDatabase>(conninfo, connect_seconds), write);
}

}  // namespace runlog

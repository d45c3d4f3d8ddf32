#include "log/schema.h"

#include <algorithm>
#include <optional>

#include "log/values.h"

#include "runrecord/run_record.h"

namespace runlog {

namespace {

// Any table of this name is the log's; a database with tables and none of
// them is not a log.
bool has_table(Database& db, const std::string& name) {
    if (db.dialect() == Dialect::Sqlite)
        return !db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {name})
                    .empty();
    return !db.query(
                  "SELECT 1 FROM information_schema.tables WHERE table_schema = "
                  "current_schema() AND table_name = ?",
                  {name})
                .empty();
}

bool has_any_table(Database& db) {
    if (db.dialect() == Dialect::Sqlite)
        return !db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' LIMIT 1").empty();
    return !db.query(
                  "SELECT 1 FROM information_schema.tables WHERE table_schema = "
                  "current_schema() LIMIT 1")
                .empty();
}

}  // namespace

const std::vector<Migration>& migrations() {
    static const std::vector<Migration> list = {
        {1,
         {
             "CREATE TABLE schema_version (version INTEGER NOT NULL, applied_at TEXT NOT NULL)",
             "CREATE TABLE runs (id TEXT PRIMARY KEY, serial TEXT NOT NULL, model TEXT NOT NULL,"
             " model_sha256 TEXT NOT NULL, station TEXT NOT NULL, operator_name TEXT NOT NULL,"
             " version TEXT NOT NULL, bus TEXT NOT NULL, front_end TEXT NOT NULL,"
             " started_at TEXT NOT NULL, ended_at TEXT, outcome TEXT NOT NULL,"
             " exit_status INTEGER, failed_step TEXT NOT NULL)",
             "CREATE TABLE steps (run_id TEXT NOT NULL REFERENCES runs (id), seq INTEGER NOT NULL,"
             " step TEXT NOT NULL, sent TEXT NOT NULL, received TEXT NOT NULL,"
             " acknowledged INTEGER NOT NULL, retries INTEGER NOT NULL, verify_count INTEGER,"
             " milliseconds DOUBLE PRECISION NOT NULL, ok INTEGER NOT NULL,"
             " reason TEXT NOT NULL, PRIMARY KEY (run_id, seq))",
             "CREATE TABLE eeprom_blocks (run_id TEXT NOT NULL REFERENCES runs (id),"
             " seq INTEGER NOT NULL, block TEXT NOT NULL, sent TEXT NOT NULL,"
             " read_back TEXT NOT NULL, differing INTEGER NOT NULL, PRIMARY KEY (run_id, seq))",
             "CREATE TABLE controls (run_id TEXT NOT NULL REFERENCES runs (id),"
             " seq INTEGER NOT NULL, mode TEXT NOT NULL, control TEXT NOT NULL,"
             " value INTEGER NOT NULL, PRIMARY KEY (run_id, seq))",
             // Each unit's first run that passed or failed, kept as runs
             // arrive in whatever order (the earliest wins), for the
             // first-pass yield.
             "CREATE TABLE first_runs (serial TEXT PRIMARY KEY,"
             " run_id TEXT NOT NULL REFERENCES runs (id), started_at TEXT NOT NULL,"
             " station TEXT NOT NULL, model TEXT NOT NULL, passed INTEGER NOT NULL)",
             // A unit's runs in order (show); the runs of a time (list);
             // the figures of `log stats` by day without a sort, and the
             // failing steps from the runs that failed only.
             "CREATE INDEX runs_by_serial ON runs (serial, started_at, id)",
             "CREATE INDEX runs_by_start ON runs (started_at)",
             "CREATE INDEX runs_by_day ON runs ((SUBSTR(started_at, 1, 10)), serial)",
             "CREATE INDEX runs_failing ON runs (failed_step, outcome) WHERE failed_step <> ''",
             "CREATE INDEX first_runs_by_day ON first_runs ((SUBSTR(started_at, 1, 10)),"
             " station, passed)",
         },
         {
             "CREATE TABLE sent_runs (run_id TEXT PRIMARY KEY REFERENCES runs (id),"
             " sent_at TEXT NOT NULL)",
         },
         {}},
        {2,
         {
             // A run's own reason: why it was interrupted or refused, or its
             // failed step's (read as that when empty, as version 1 kept it).
             "ALTER TABLE runs ADD COLUMN reason TEXT NOT NULL DEFAULT ''",
             // The runs in order of their start and id, read a page at a
             // time (export); the runs by outcome, counted (stats) and the
             // unfinished ones looked at by every start; the bus in the
             // indexes the figures read, which leave the simulated monitor's
             // runs out without a look at the table.
             "DROP INDEX runs_by_start",
             "CREATE INDEX runs_by_start ON runs (started_at, id)",
             "CREATE INDEX runs_by_outcome ON runs (outcome, bus)",
             "DROP INDEX runs_by_serial",
             "CREATE INDEX runs_by_serial ON runs (serial, started_at, id, bus)",
             "DROP INDEX runs_by_day",
             "CREATE INDEX runs_by_day ON runs ((SUBSTR(started_at, 1, 10)), serial, bus)",
             "DROP INDEX runs_failing",
             "CREATE INDEX runs_failing ON runs (failed_step, outcome, bus) WHERE failed_step <> "
             "''",
             // A unit's first run is now its first on a real bus: the
             // simulator's runs give way to the unit's first real one.
             "DELETE FROM first_runs WHERE run_id IN"
             " (SELECT id FROM runs WHERE bus IN ('simulator', 'i2c-simulator'))",
             "INSERT INTO first_runs (serial, run_id, started_at, station, model, passed)"
             " SELECT r.serial, r.id, r.started_at, r.station, r.model,"
             " CASE WHEN r.outcome = 'pass' THEN 1 ELSE 0 END FROM runs r"
             " WHERE r.serial <> '' AND r.outcome IN ('pass', 'fail')"
             " AND r.bus NOT IN ('simulator', 'i2c-simulator')"
             " AND NOT EXISTS (SELECT 1 FROM first_runs f WHERE f.serial = r.serial)"
             " AND NOT EXISTS (SELECT 1 FROM runs o WHERE o.serial = r.serial"
             " AND o.outcome IN ('pass', 'fail') AND o.bus NOT IN ('simulator', 'i2c-simulator')"
             " AND (o.started_at < r.started_at OR (o.started_at = r.started_at AND o.id < r.id)))",
         },
         {
             // Which server has a run: by the server's log id; the runs sent
             // before are kept as sent to a server not named ('').
             "CREATE TABLE sent_runs_by_server (run_id TEXT NOT NULL REFERENCES runs (id),"
             " server TEXT NOT NULL, sent_at TEXT NOT NULL, PRIMARY KEY (run_id, server))",
             "INSERT INTO sent_runs_by_server (run_id, server, sent_at)"
             " SELECT run_id, '', sent_at FROM sent_runs",
             "DROP TABLE sent_runs",
             "ALTER TABLE sent_runs_by_server RENAME TO sent_runs",
             "CREATE TABLE set_aside_runs (run_id TEXT NOT NULL REFERENCES runs (id),"
             " server TEXT NOT NULL, set_aside_at TEXT NOT NULL, reason TEXT NOT NULL,"
             " PRIMARY KEY (run_id, server))",
             "CREATE TABLE servers (name TEXT PRIMARY KEY, id TEXT NOT NULL,"
             " seen_at TEXT NOT NULL)",
             "CREATE TABLE open_runs (run_id TEXT PRIMARY KEY REFERENCES runs (id),"
             " boot_id TEXT NOT NULL, pid INTEGER NOT NULL, started INTEGER NOT NULL,"
             " pid_namespace TEXT NOT NULL)",
         },
         {
             "CREATE TABLE log_identity (id TEXT PRIMARY KEY, made_at TEXT NOT NULL)",
             "INSERT INTO log_identity (id, made_at) VALUES"
             " (md5(random()::text || clock_timestamp()::text || pg_backend_pid()::text),"
             " to_char(clock_timestamp() AT TIME ZONE 'UTC',"
             " 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'))",
         }},
        {3,
         {
             // What each step measured: a number with its unit (NULL: a
             // figure that is no number, as an instrument may give one), its
             // limits (NULL: none that side) and its outcome; a white
             // balance's readings and values sent on the way marked
             // intermediate.
             "CREATE TABLE measurements (run_id TEXT NOT NULL REFERENCES runs (id),"
             " step_seq INTEGER NOT NULL, seq INTEGER NOT NULL, name TEXT NOT NULL,"
             " value DOUBLE PRECISION, unit TEXT NOT NULL, low DOUBLE PRECISION,"
             " high DOUBLE PRECISION, inner_low DOUBLE PRECISION, inner_high DOUBLE PRECISION,"
             " outcome TEXT NOT NULL, intermediate INTEGER NOT NULL,"
             " PRIMARY KEY (run_id, step_seq, seq))",
             // The figures per model and measurement read the results alone,
             // from this index without a look at the table (a white balance
             // writes several times more readings on its way than results).
             "CREATE INDEX measurements_results ON measurements (run_id, name, unit, low, high,"
             " inner_low, inner_high, value, outcome, intermediate) WHERE intermediate = 0",
         },
         {},
         {}},
        {4,
         {},
         {
             // Each run by an integer key of its own (its row id, in order
             // of the runs' start), by which every table of a run's parts
             // refers to it; bytes as BLOBs; an EEPROM block's read-back
             // NULL when it is the bytes sent, as it is but for a fault.
             // Each table made anew beside the old one, filled from it, the
             // old one then dropped (the references move to the new ones'
             // names as they are renamed).
             "CREATE TABLE runs_v4 (key INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,"
             " serial TEXT NOT NULL, model TEXT NOT NULL, model_sha256 TEXT NOT NULL,"
             " station TEXT NOT NULL, operator_name TEXT NOT NULL, version TEXT NOT NULL,"
             " bus TEXT NOT NULL, front_end TEXT NOT NULL, started_at TEXT NOT NULL,"
             " ended_at TEXT, outcome TEXT NOT NULL, exit_status INTEGER,"
             " failed_step TEXT NOT NULL, reason TEXT NOT NULL DEFAULT '')",
             "INSERT INTO runs_v4 (id, serial, model, model_sha256, station, operator_name,"
             " version, bus, front_end, started_at, ended_at, outcome, exit_status, failed_step,"
             " reason) SELECT id, serial, model, model_sha256, station, operator_name, version,"
             " bus, front_end, started_at, ended_at, outcome, exit_status, failed_step, reason"
             " FROM runs ORDER BY started_at, id",
             "CREATE TABLE steps_v4 (run INTEGER NOT NULL REFERENCES runs_v4 (key),"
             " seq INTEGER NOT NULL, step TEXT NOT NULL, sent BLOB NOT NULL,"
             " received BLOB NOT NULL, acknowledged INTEGER NOT NULL, retries INTEGER NOT NULL,"
             " verify_count INTEGER, milliseconds DOUBLE PRECISION NOT NULL, ok INTEGER NOT NULL,"
             " reason TEXT NOT NULL, PRIMARY KEY (run, seq)) WITHOUT ROWID",
             "INSERT INTO steps_v4 SELECT r.key, s.seq, s.step, iicadj_unhex(s.sent),"
             " iicadj_unhex(s.received), s.acknowledged, s.retries, s.verify_count,"
             " s.milliseconds, s.ok, s.reason FROM steps s JOIN runs_v4 r ON r.id = s.run_id",
             "CREATE TABLE eeprom_blocks_v4 (run INTEGER NOT NULL REFERENCES runs_v4 (key),"
             " seq INTEGER NOT NULL, block TEXT NOT NULL, sent BLOB NOT NULL, read_back BLOB,"
             " differing INTEGER NOT NULL, PRIMARY KEY (run, seq)) WITHOUT ROWID",
             "INSERT INTO eeprom_blocks_v4 SELECT r.key, b.seq, b.block, iicadj_unhex(b.sent),"
             " CASE WHEN b.read_back = b.sent THEN NULL ELSE iicadj_unhex(b.read_back) END,"
             " b.differing FROM eeprom_blocks b JOIN runs_v4 r ON r.id = b.run_id",
             "CREATE TABLE controls_v4 (run INTEGER NOT NULL REFERENCES runs_v4 (key),"
             " seq INTEGER NOT NULL, mode TEXT NOT NULL, control TEXT NOT NULL,"
             " value INTEGER NOT NULL, PRIMARY KEY (run, seq)) WITHOUT ROWID",
             "INSERT INTO controls_v4 SELECT r.key, c.seq, c.mode, c.control, c.value"
             " FROM controls c JOIN runs_v4 r ON r.id = c.run_id",
             "CREATE TABLE measurements_v4 (run INTEGER NOT NULL REFERENCES runs_v4 (key),"
             " step_seq INTEGER NOT NULL, seq INTEGER NOT NULL, name TEXT NOT NULL,"
             " value DOUBLE PRECISION, unit TEXT NOT NULL, low DOUBLE PRECISION,"
             " high DOUBLE PRECISION, inner_low DOUBLE PRECISION, inner_high DOUBLE PRECISION,"
             " outcome TEXT NOT NULL, intermediate INTEGER NOT NULL,"
             " PRIMARY KEY (run, step_seq, seq)) WITHOUT ROWID",
             "INSERT INTO measurements_v4 SELECT r.key, m.step_seq, m.seq, m.name, m.value,"
             " m.unit, m.low, m.high, m.inner_low, m.inner_high, m.outcome, m.intermediate"
             " FROM measurements m JOIN runs_v4 r ON r.id = m.run_id",
             "CREATE TABLE first_runs_v4 (serial TEXT PRIMARY KEY,"
             " run INTEGER NOT NULL REFERENCES runs_v4 (key), started_at TEXT NOT NULL,"
             " station TEXT NOT NULL, model TEXT NOT NULL, passed INTEGER NOT NULL)",
             "INSERT INTO first_runs_v4 SELECT f.serial, r.key, f.started_at, f.station,"
             " f.model, f.passed FROM first_runs f JOIN runs_v4 r ON r.id = f.run_id",
             "CREATE TABLE sent_runs_v4 (run INTEGER NOT NULL REFERENCES runs_v4 (key),"
             " server TEXT NOT NULL, sent_at TEXT NOT NULL, PRIMARY KEY (run, server))",
             "INSERT INTO sent_runs_v4 SELECT r.key, s.server, s.sent_at"
             " FROM sent_runs s JOIN runs_v4 r ON r.id = s.run_id",
             "CREATE TABLE set_aside_runs_v4 (run INTEGER NOT NULL REFERENCES runs_v4 (key),"
             " server TEXT NOT NULL, set_aside_at TEXT NOT NULL, reason TEXT NOT NULL,"
             " PRIMARY KEY (run, server))",
             "INSERT INTO set_aside_runs_v4 SELECT r.key, a.server, a.set_aside_at, a.reason"
             " FROM set_aside_runs a JOIN runs_v4 r ON r.id = a.run_id",
             "CREATE TABLE open_runs_v4 (run INTEGER PRIMARY KEY REFERENCES runs_v4 (key),"
             " boot_id TEXT NOT NULL, pid INTEGER NOT NULL, started INTEGER NOT NULL,"
             " pid_namespace TEXT NOT NULL)",
             "INSERT INTO open_runs_v4 SELECT r.key, o.boot_id, o.pid, o.started,"
             " o.pid_namespace FROM open_runs o JOIN runs_v4 r ON r.id = o.run_id",
             "DROP TABLE steps",
             "DROP TABLE eeprom_blocks",
             "DROP TABLE controls",
             "DROP TABLE measurements",
             "DROP TABLE first_runs",
             "DROP TABLE sent_runs",
             "DROP TABLE set_aside_runs",
             "DROP TABLE open_runs",
             "DROP TABLE runs",
             "ALTER TABLE runs_v4 RENAME TO runs",
             "ALTER TABLE steps_v4 RENAME TO steps",
             "ALTER TABLE eeprom_blocks_v4 RENAME TO eeprom_blocks",
             "ALTER TABLE controls_v4 RENAME TO controls",
             "ALTER TABLE measurements_v4 RENAME TO measurements",
             "ALTER TABLE first_runs_v4 RENAME TO first_runs",
             "ALTER TABLE sent_runs_v4 RENAME TO sent_runs",
             "ALTER TABLE set_aside_runs_v4 RENAME TO set_aside_runs",
             "ALTER TABLE open_runs_v4 RENAME TO open_runs",
             "CREATE INDEX runs_by_start ON runs (started_at, id)",
             "CREATE INDEX runs_by_outcome ON runs (outcome, bus)",
             "CREATE INDEX runs_by_serial ON runs (serial, started_at, id, bus)",
             "CREATE INDEX runs_by_day ON runs ((SUBSTR(started_at, 1, 10)), serial, bus)",
             "CREATE INDEX runs_failing ON runs (failed_step, outcome, bus) WHERE failed_step <> "
             "''",
             "CREATE INDEX first_runs_by_day ON first_runs ((SUBSTR(started_at, 1, 10)),"
             " station, passed)",
             "CREATE INDEX measurements_results ON measurements (run, name, unit, low, high,"
             " inner_low, inner_high, value, outcome, intermediate) WHERE intermediate = 0",
         },
         {
             // The same in place: the key an identity column, each table of
             // a run's parts given the run's key for its text id, the hex
             // text decoded.
             // The dashboards' view of the controls (src/report/views.sql)
             // stands on the columns that change: put aside and made anew
             // over the new ones, where the line has loaded it.
             "DO $$ BEGIN IF to_regclass('line_control_finals') IS NOT NULL THEN"
             " DROP VIEW line_control_finals;"
             " CREATE TEMP TABLE iicadj_v4_views () ON COMMIT DROP; END IF; END $$",
             "ALTER TABLE runs ADD COLUMN key BIGINT GENERATED ALWAYS AS IDENTITY",
             "ALTER TABLE runs ADD CONSTRAINT runs_key UNIQUE (key)",
             "ALTER TABLE steps ADD COLUMN run BIGINT",
             "UPDATE steps s SET run = r.key FROM runs r WHERE r.id = s.run_id",
             "ALTER TABLE steps DROP COLUMN run_id, ALTER COLUMN run SET NOT NULL,"
             " ADD PRIMARY KEY (run, seq), ADD FOREIGN KEY (run) REFERENCES runs (key),"
             " ALTER COLUMN sent TYPE BYTEA USING decode(replace(sent, ' ', ''), 'hex'),"
             " ALTER COLUMN received TYPE BYTEA USING decode(replace(received, ' ', ''), 'hex')",
             "ALTER TABLE eeprom_blocks ADD COLUMN run BIGINT",
             "UPDATE eeprom_blocks b SET run = r.key FROM runs r WHERE r.id = b.run_id",
             "ALTER TABLE eeprom_blocks ALTER COLUMN read_back DROP NOT NULL",
             "UPDATE eeprom_blocks SET read_back = NULL WHERE read_back = sent",
             "ALTER TABLE eeprom_blocks DROP COLUMN run_id, ALTER COLUMN run SET NOT NULL,"
             " ADD PRIMARY KEY (run, seq), ADD FOREIGN KEY (run) REFERENCES runs (key),"
             " ALTER COLUMN sent TYPE BYTEA USING decode(replace(sent, ' ', ''), 'hex'),"
             " ALTER COLUMN read_back TYPE BYTEA USING decode(replace(read_back, ' ', ''), 'hex')",
             "ALTER TABLE controls ADD COLUMN run BIGINT",
             "UPDATE controls c SET run = r.key FROM runs r WHERE r.id = c.run_id",
             "ALTER TABLE controls DROP COLUMN run_id, ALTER COLUMN run SET NOT NULL,"
             " ADD PRIMARY KEY (run, seq), ADD FOREIGN KEY (run) REFERENCES runs (key)",
             "ALTER TABLE measurements ADD COLUMN run BIGINT",
             "UPDATE measurements m SET run = r.key FROM runs r WHERE r.id = m.run_id",
             "ALTER TABLE measurements DROP COLUMN run_id, ALTER COLUMN run SET NOT NULL,"
             " ADD PRIMARY KEY (run, step_seq, seq), ADD FOREIGN KEY (run) REFERENCES runs (key)",
             "CREATE INDEX measurements_results ON measurements (run, name, unit, low, high,"
             " inner_low, inner_high, value, outcome, intermediate) WHERE intermediate = 0",
             "ALTER TABLE first_runs ADD COLUMN run BIGINT",
             "UPDATE first_runs f SET run = r.key FROM runs r WHERE r.id = f.run_id",
             "ALTER TABLE first_runs DROP COLUMN run_id, ALTER COLUMN run SET NOT NULL,"
             " ADD FOREIGN KEY (run) REFERENCES runs (key)",
             "DO $$ BEGIN IF to_regclass('pg_temp.iicadj_v4_views') IS NOT NULL THEN"
             " CREATE VIEW line_control_finals AS"
             " SELECT SUBSTR(r.started_at, 1, 10) AS day, r.model, c.mode, c.control, c.value,"
             " COUNT(DISTINCT c.run) AS runs FROM controls c JOIN runs r ON r.key = c.run"
             " WHERE r.bus NOT IN ('simulator', 'i2c-simulator')"
             " GROUP BY SUBSTR(r.started_at, 1, 10), r.model, c.mode, c.control, c.value;"
             " END IF; END $$",
         }},
        {5,
         {},
         {
             // The commands the bench ran for each unit (before its first
             // step, after its end), in the order they ran: how each ended
             // (its exit status, NULL when it could not be started or was
             // stopped at its time-out) and what it wrote.
             "CREATE TABLE hooks (run INTEGER NOT NULL REFERENCES runs (key),"
             " seq INTEGER NOT NULL, hook TEXT NOT NULL, command TEXT NOT NULL,"
             " exit_status INTEGER, ok INTEGER NOT NULL, output TEXT NOT NULL,"
             " milliseconds DOUBLE PRECISION NOT NULL, reason TEXT NOT NULL,"
             " PRIMARY KEY (run, seq)) WITHOUT ROWID",
         },
         {
             "CREATE TABLE hooks (run BIGINT NOT NULL REFERENCES runs (key),"
             " seq INTEGER NOT NULL, hook TEXT NOT NULL, command TEXT NOT NULL,"
             " exit_status INTEGER, ok INTEGER NOT NULL, output TEXT NOT NULL,"
             " milliseconds DOUBLE PRECISION NOT NULL, reason TEXT NOT NULL,"
             " PRIMARY KEY (run, seq))",
         }},
    };
    return list;
}

const char* const kSimulatedBuses = "('simulator', 'i2c-simulator')";

bool simulated_bus(const std::string& bus) { return bus == "simulator" || bus == "i2c-simulator"; }

int schema_version(Database& db, std::string* problem) {
    if (!has_table(db, "schema_version")) {
        if (has_any_table(db))
            throw Error(db.where() + " is not a log of iicadj: it holds other tables");
        return 0;
    }
    int version = 0;
    bool any = false;
    for (const Row& row : db.query("SELECT version FROM schema_version")) {
        std::optional<std::int64_t> number = whole_number(row.at(0));
        if (number && *number > 0 && *number < 1000000) {
            version = std::max(version, static_cast<int>(*number));
            any = true;
        } else if (problem) {
            *problem = "schema_version holds a version that is no number: '" +
                       row.at(0).value_or("NULL") + "'";
        }
    }
    if (!any && !db.query("SELECT 1 FROM schema_version LIMIT 1").empty())
        throw Error(db.where() +
                    " is a log whose schema_version holds no version that is a number");
    return version;
}

void migrate(Database& db, const std::vector<Migration>& list) {
    int last = list.empty() ? 0 : list.back().version;
    // A quick look first: a database at the version needs no write lock.
    int version = schema_version(db);
    if (version > last)
        throw Error(db.where() + " is a log of version " + std::to_string(version) +
                    ", newer than this iicadj knows (" + std::to_string(last) +
                    "): use a newer iicadj");
    if (version == last) return;
    for (const Migration& migration : list) {
        Transaction transaction(db);
        if (db.dialect() == Dialect::Postgres)
            db.query("SELECT pg_advisory_xact_lock(7100551)");  // one migrating bench at a time
        // Another writer may have got here first.
        if (schema_version(db) >= migration.version) continue;
        try {
            for (const std::string& sql : migration.statements) db.execute(sql);
            for (const std::string& sql : db.dialect() == Dialect::Sqlite
                                              ? migration.bench_statements
                                              : migration.server_statements)
                db.execute(sql);
        } catch (const Error& error) {
            if (error.kind() != ErrorKind::ServerRefused) throw;
            throw Error(db.where() + " holds a log of version " +
                            std::to_string(migration.version - 1) +
                            " that this role may not bring up to " + std::to_string(last) +
                            ": its owner runs `iicadj log init-server` once (" + error.what() + ")",
                        ErrorKind::ServerRefused);
        }
        db.execute("INSERT INTO schema_version (version, applied_at) VALUES (?, ?)",
                   {std::int64_t{migration.version}, runrecord::utc_text(runrecord::utc_now_ms())});
        transaction.commit();
    }
}

}  // namespace runlog

#include "log/schema.h"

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
         }},
    };
    return list;
}

int schema_version(Database& db) {
    if (!has_table(db, "schema_version")) {
        if (has_any_table(db))
            throw Error(db.where() + " is not a log of iicadj: it holds other tables");
        return 0;
    }
    auto rows = db.query("SELECT MAX(version) FROM schema_version");
    if (rows.empty() || !rows[0][0]) return 0;
    return std::stoi(*rows[0][0]);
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
        for (const std::string& sql : migration.statements) db.execute(sql);
        if (db.dialect() == Dialect::Sqlite)
            for (const std::string& sql : migration.bench_statements) db.execute(sql);
        db.execute("INSERT INTO schema_version (version, applied_at) VALUES (?, ?)",
                   {std::int64_t{migration.version}, runrecord::utc_text(runrecord::utc_now_ms())});
        transaction.commit();
    }
}

}  // namespace runlog

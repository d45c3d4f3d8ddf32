// The log's tables, versioned, and the migrations that bring a database to
// the version this program knows. Both databases get the same tables:
//   schema_version (version, applied_at)
//   runs           (id, serial, model, model_sha256, station, operator_name,
//                   version, bus, front_end, started_at, ended_at, outcome,
//                   exit_status, failed_step)
//   steps          (run_id, seq, step, sent, received, acknowledged, retries,
//                   verify_count, milliseconds, ok, reason)
//   eeprom_blocks  (run_id, seq, block, sent, read_back, differing)
//   controls       (run_id, seq, mode, control, value)
//   first_runs     (serial, run_id, started_at, station, model, passed):
//                  each unit's first run that passed or failed
// and a bench's SQLite file one more, its own: sent_runs (run_id, sent_at),
// the runs the line's server has. Times are UTC ISO 8601 text, bytes
// upper-case hex separated by blanks.
#pragma once

#include <string>
#include <vector>

#include "log/database.h"

namespace runlog {

struct Migration {
    int version;
    std::vector<std::string> statements;        // both databases
    std::vector<std::string> bench_statements;  // the bench's SQLite file only
};

// This program's migrations, version 1 first.
const std::vector<Migration>& migrations();

// The version a database is at: 0 for one with none of the log's tables and
// nothing else either (a new file, an empty database). Throws Error for a
// database that holds other tables and no schema_version (not a log).
int schema_version(Database& db);

// Brings `db` to the last of `list`, each migration in a transaction of its
// own (one writer at a time: the others wait and find it done). Throws Error
// for a database that is not a log, or one of a later version than `list`
// knows (written by a newer iicadj), and leaves it as it was.
void migrate(Database& db, const std::vector<Migration>& list = migrations());

}  // namespace runlog

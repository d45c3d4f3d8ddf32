// The log's tables, versioned, and the migrations that bring a database to
// the version this program knows. Both databases get the same tables:
//   schema_version (version, applied_at)
//   runs           (key, id, serial, model, model_sha256, station,
//                   operator_name, version, bus, front_end, started_at,
//                   ended_at, outcome, exit_status, failed_step, reason):
//                  `key` the run's integer key in this database (version 4),
//                  by which the tables below refer to it (`run`); `id` its
//                  own, the same in every database
//   steps          (run, seq, step, sent, received, acknowledged, retries,
//                   verify_count, milliseconds, ok, reason)
//   eeprom_blocks  (run, seq, block, sent, read_back, differing): read_back
//                  NULL when it is the bytes sent
//   controls       (run, seq, mode, control, value)
//   measurements   (run, step_seq, seq, name, value, unit, low, high,
//                   inner_low, inner_high, outcome, intermediate): what each
//                   step measured (version 3)
//   hooks          (run, seq, hook, command, exit_status, ok, output,
//                   milliseconds, reason): the commands the bench ran for
//                   the unit, in order (version 5)
//   first_runs     (serial, run, started_at, station, model, passed):
//                  each unit's first run that passed or failed on a real bus
//                  (no simulator's)
// A line's server adds log_identity (id, made_at): the log's own id, which
// a bench's record of sent runs names. A bench's SQLite file adds its own:
//   sent_runs      (run, server, sent_at): the runs a server has, by the
//                  server's log id ('' for those sent before the record named
//                  servers)
//   set_aside_runs (run, server, set_aside_at, reason): runs a server
//                  refused, or whose record here is damaged; not sent again
//                  until `log sync --retry-refused`
//   servers        (name, id, seen_at): the log id each server, by its name
//                  in messages, had when last reached
//   open_runs      (run, boot_id, pid, started, pid_namespace): the
//                  process writing each unfinished run; a run left
//                  unfinished by a process that is gone (or with no row: an
//                  older iicadj's) is interrupted
// Times are UTC ISO 8601 text; bytes are BLOBs (bytea), upper-case hex
// separated by blanks before version 4.
#pragma once

#include <string>
#include <vector>

#include "log/database.h"

namespace runlog {

struct Migration {
    int version;
    std::vector<std::string> statements;         // both databases
    std::vector<std::string> bench_statements;   // the bench's SQLite file only
    std::vector<std::string> server_statements;  // a line's PostgreSQL server only
};

// This program's migrations, version 1 first.
const std::vector<Migration>& migrations();

// The version a database is at: 0 for one with none of the log's tables and
// nothing else either (a new file, an empty database). Throws Error for a
// database that holds other tables and no schema_version (not a log), or no
// version that is a number. A row that is no number (edited by hand) is
// passed over, and said in `problem` when given.
int schema_version(Database& db, std::string* problem = nullptr);

// The buses of the simulated monitor (no unit on them), as SQL: "('simulator',
// 'i2c-simulator')", for `bus IN ...`.
extern const char* const kSimulatedBuses;
bool simulated_bus(const std::string& bus);

// Brings `db` to the last of `list`, each migration in a transaction of its
// own (one writer at a time: the others wait and find it done). Throws Error
// for a database that is not a log, or one of a later version than `list`
// knows (written by a newer iicadj), and leaves it as it was.
void migrate(Database& db, const std::vector<Migration>& list = migrations());

}  // namespace runlog

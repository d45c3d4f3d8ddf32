// Importing whole runs, for a sync: each run a statement a table (on a
// server, every run's at once in one round trip), a run of an id already
// there left as it is; and which of some ids the log holds.
#include <algorithm>
#include <functional>

#include "log/run_rows.h"
#include "log/store.h"

namespace runlog {

bool Store::import_run(const runrecord::Run& run) { return import_runs({run}) == 1; }

namespace {

constexpr std::size_t kRowsAStatement = 500;

// GCC 12 at -O3, the strings' concatenations below inlined, takes their
// copies for ones that may overlap: a false alarm.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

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

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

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

}  // namespace runlog

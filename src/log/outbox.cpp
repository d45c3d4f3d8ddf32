// The bench's outbox by server: the finished runs a server does not have,
// those sent, those set aside with the reason, and the servers known by
// their log ids (a server's own: log_id).
#include "log/run_rows.h"
#include "log/schema.h"
#include "log/store.h"

namespace runlog {

// Gives an empty string for any dialect but PostgreSQL, and also for a PostgreSQL log whose
// log_identity has no row. Ordering by made_at and then id keeps the answer the same from call to
// call should the table hold several rows.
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
    // The text starts at FROM so that unsent and unsent_count can each put their own SELECT in
    // front and share one condition.
    std::string sql =
        " FROM runs r WHERE r.outcome <> 'unfinished' AND NOT EXISTS"
        " (SELECT 1 FROM sent_runs s WHERE s.run = r.key";
    if (!server.empty()) {
        sql += " AND s.server = ?";
        params.push_back(server);
    }
    // For "A", a run sent only to "B" is still listed; for "", a run sent to or set aside for even
    // one server is left out.
    sql += ") AND NOT EXISTS (SELECT 1 FROM set_aside_runs a WHERE a.run = r.key";
    if (!server.empty()) {
        sql += " AND a.server = ?";
        params.push_back(server);
    }
    sql += ")";
    // The bus list is pasted in as SQL text, not bound, so it adds nothing to params.
    if (!include_simulated) sql += std::string(" AND r.bus NOT IN ") + kSimulatedBuses;
    return sql;
}

}  // namespace

std::vector<std::string> Store::unsent(const std::string& server, int limit,
                                       bool include_simulated) {
    std::vector<Param> params;
    std::string sql = "SELECT r.id" + unsent_sql(server, include_simulated, params) +
                      " ORDER BY r.started_at, r.id LIMIT ?";
    // Values bind by position and the limit's placeholder comes last, so it is pushed after
    // unsent_sql has added its own: for server "A" and limit 10 the values are A, A, 10.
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
    // The key is looked up by the INSERT's own SELECT, so an id that is not in runs adds no row
    // and raises no error. A row that conflicts keeps its earlier sent_at.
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
    // The name comes from a subquery because several names may have been noted for one id: MIN
    // picks one, where a join would repeat the run. With no name noted it is NULL, shown as "".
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
    // With the rows gone, the runs pass unsent_sql's second NOT EXISTS again. Here "" stands for
    // no wider set: it matches only rows whose server is "".
    return static_cast<int>(db_->execute("DELETE FROM set_aside_runs WHERE server = ?", {server}));
}

std::string Store::known_server(const std::string& name) {
    auto rows = db_->query("SELECT id FROM servers WHERE name = ?", {name});
    return rows.empty() ? "" : rows[0][0].value_or("");
}

void Store::note_server(const std::string& name, const std::string& id) {
    // A name noted again takes the new id, so known_server answers with the latest one.
    db_->execute(
        "INSERT INTO servers (name, id, seen_at) VALUES (?, ?, ?) ON CONFLICT (name) DO UPDATE"
        " SET id = excluded.id, seen_at = excluded.seen_at",
        {name, id, runrecord::utc_text(runrecord::utc_now_ms())});
}

}  // namespace runlog

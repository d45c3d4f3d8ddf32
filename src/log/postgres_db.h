// A line's log: a PostgreSQL server through libpq, named by a connection
// string ("postgresql://user@host/db" or "host=... dbname=..."). The
// password comes from PGPASSWORD or libpq's password file (~/.pgpass,
// PGPASSFILE), never from the connection string: one that holds a password
// is refused, and no message names it.
#pragma once

#include <memory>
#include <string>

#include "log/database.h"

typedef struct pg_conn PGconn;

namespace runlog {

// The connection string as messages show it: its host, port, database and
// user, never a password. An Error for a string libpq cannot read or one
// that holds a password.
std::string describe_server(const std::string& conninfo);

// `text` with every copy of the password PGPASSWORD holds blanked out, for
// a message that quotes what libpq said.
std::string without_password(std::string text);

class PostgresDatabase : public Database {
public:
    // Connects, with a time-out of `connect_seconds` unless the string sets
    // its own; throws Error saying why it cannot (server down or
    // unreachable, wrong password, no such database), in words that never
    // hold the password.
    explicit PostgresDatabase(const std::string& conninfo, int connect_seconds = 5);
    ~PostgresDatabase() override;
    PostgresDatabase(const PostgresDatabase&) = delete;
    PostgresDatabase& operator=(const PostgresDatabase&) = delete;

    Dialect dialect() const override { return Dialect::Postgres; }
    std::string where() const override { return where_; }
    std::vector<Row> query(std::string_view sql, const std::vector<Param>& params) override;
    std::int64_t execute(std::string_view sql, const std::vector<Param>& params) override;
    void begin() override;
    void commit() override;
    void rollback() noexcept override;

    // False once the connection is gone (the server stopped).
    bool connected() const;

private:
    struct Result;
    Result run(std::string_view sql, const std::vector<Param>& params);
    std::string where_;
    PGconn* conn_ = nullptr;
};

}  // namespace runlog

// A line's log: a PostgreSQL server through libpq, named by a connection
// string ("postgresql://user@host/db" or "host=... dbname=..."). The
// password comes from PGPASSWORD, libpq's password file (~/.pgpass,
// PGPASSFILE) or a service file, never from the connection string: one that
// holds a password in any form libpq reads (password=, a URL's userinfo or
// query, a connection string inside a value) is refused, and no message
// names one.
//
// Every exchange with the server is bounded (ServerTimes): the connection
// and each statement run on libpq's non-blocking interface against a
// deadline of their own, the server cancels a statement that runs past the
// same figure (statement_timeout), and TCP keepalives and the TCP user
// time-out find a half-open connection that is kept between sends. What
// libpq does not bound is the host name's lookup, which the system's
// resolver bounds (resolv.conf).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "log/database.h"

typedef struct pg_conn PGconn;

namespace runlog {

struct Libpq;

// How long the log waits for a line's server, each exchange on its own.
struct ServerTimes {
    std::chrono::milliseconds connect{2000};   // to reach it and log in
    std::chrono::milliseconds exchange{5000};  // a statement and its answer
    // At a bench's end (`run`, `station`, the program), what it gives the
    // background sender to send its last runs before it lets them wait in
    // its file (sync.h).
    std::chrono::milliseconds end{1000};
    std::chrono::milliseconds retry{30000};  // the sender's next try while runs wait
};

// The connection string as messages show it: its host, port, database and
// user, never a password. An Error (BadServerName) for a string libpq cannot
// read or one that holds a password, (NoClientLibrary) when libpq cannot be
// loaded (libpq.h).
std::string describe_server(const std::string& conninfo);

// `text` with every password it may quote blanked out: PGPASSWORD's, the
// one libpq used (`used`, when known), and a URL's userinfo password.
std::string without_password(std::string text, const std::string& used = "");

class PostgresDatabase : public Database {
public:
    // Connects within times.connect (the string's connect_timeout cannot
    // make it longer); each statement then gets times.exchange. A
    // descriptor `interrupt` (or -1) that becomes readable gives up the
    // exchange under way at once (a sender at its end). Throws Error saying
    // why it cannot connect (its kind: Unreachable, LoginRefused,
    // BadServerName, NoClientLibrary), in words that never hold the
    // password.
    explicit PostgresDatabase(const std::string& conninfo, const ServerTimes& times = {},
                              int interrupt = -1);
    ~PostgresDatabase() override;
    PostgresDatabase(const PostgresDatabase&) = delete;
    PostgresDatabase& operator=(const PostgresDatabase&) = delete;

    Dialect dialect() const override { return Dialect::Postgres; }
    std::string where() const override { return where_; }
    // Throw Error of the kind the server's SQLSTATE says: RunRefused for the
    // data of what was sent (classes 22, 23, 54), ServerRefused for what the
    // bench may not do (42501 and the like), Unreachable for no answer in
    // time or a connection lost (which is then closed).
    std::vector<Row> query(std::string_view sql, const std::vector<Param>& params) override;
    std::int64_t execute(std::string_view sql, const std::vector<Param>& params) override;
    // In one pipeline (libpq's pipeline mode), its statements one implicit
    // transaction that the server ends at the pipeline's sync: one round
    // trip. The first error is thrown (of its kind, as query's) once every
    // result has been read, and nothing of the statements is kept.
    std::vector<std::int64_t> execute_all(const std::vector<Statement>& statements) override;
    void begin() override;
    void commit() override;
    void rollback() noexcept override;

    // False once the connection is gone (the server stopped, an exchange
    // given up).
    bool connected() const;

private:
    struct Result;
    struct Values;
    Result run(std::string_view sql, const std::vector<Param>& params);
    // Sends one statement (queued in a pipeline); false when libpq refuses.
    bool send(std::string_view sql, const std::vector<Param>& params);
    // Writes out what libpq holds, reading what comes back meanwhile.
    void flush_out(std::chrono::steady_clock::time_point deadline);
    // The next result, waiting for it (nothing: the statement's are over).
    Result next(std::chrono::steady_clock::time_point deadline);
    // The Error for a failed result (or the connection's, for none).
    [[noreturn]] void failed(const Result& failed);
    // Waits until the connection's socket is ready for `events` (poll(2)),
    // or throws at the deadline or the interrupt; the events it is ready for.
    short wait_for(short events, std::chrono::steady_clock::time_point deadline,
                   std::chrono::milliseconds limit, const char* doing);
    [[noreturn]] void lost(const std::string& why);
    std::string clean(const std::string& text) const;
    void close() noexcept;
    const Libpq& pq_;
    std::string where_;
    ServerTimes times_;
    int interrupt_;
    std::string used_password_;
    PGconn* conn_ = nullptr;
};

}  // namespace runlog

// One connection to a database of the log, the same to the store whichever
// database is behind it: statements with `?` placeholders, values as text
// (bytes as they are).
// The SQLite file of a bench (sqlite_db.h) and a line's PostgreSQL server
// (postgres_db.h) implement it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace runlog {

// What kind of trouble an Error is, for a front-end that acts on it (a
// bench shows a login refusal at once; a sync sets a refused run aside and
// goes on with the others).
enum class ErrorKind {
    None,             // no trouble (a sender's state when all went well)
    Log,              // the log itself: a file that cannot be opened, read or
                      // written, not a log, damaged, of a newer version
    BadServerName,    // a connection string libpq cannot read, or one that holds a password
    Unreachable,      // the server does not answer: down, out of reach, no
                      // answer in time, the connection lost
    LoginRefused,     // the server answered and refused the login: the
                      // password wrong or missing, no such role, pg_hba.conf
    ServerRefused,    // the server refuses the bench's work as a whole: no
                      // permission, tables it cannot bring up
    RunRefused,       // the server refused the data of what was sent (one run's)
    NoClientLibrary,  // PostgreSQL's client library (libpq.so.5) cannot be loaded, so no
                      // server can be named here
};

// "the log", "unreachable", "login refused", ... for messages and tests.
const char* kind_name(ErrorKind kind);

// Whatever goes wrong with the log: the message says what and why, in words
// for the technician (never a password), and its kind.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, ErrorKind kind = ErrorKind::Log)
        : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const { return kind_; }

private:
    ErrorKind kind_;
};

enum class Dialect { Sqlite, Postgres };

// Bytes, for a column of bytes (BLOB, bytea): read back as a Value that
// holds them as they are.
using Blob = std::vector<std::uint8_t>;
using Param = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;
using Value = std::optional<std::string>;  // nothing for NULL
using Row = std::vector<Value>;

// One row as the database holds it, good only for the call it is given to:
// for reading many rows without a copy of each value.
class RowView {
public:
    virtual std::size_t size() const = 0;
    virtual bool null(std::size_t column) const = 0;
    // The value as text (bytes as they are; a real as the database writes
    // it, which on SQLite is 15 digits: reals by each_row); empty for NULL.
    virtual std::string_view text(std::size_t column) const = 0;
    // A whole number; nothing for NULL or a value that is none.
    virtual std::optional<std::int64_t> whole(std::size_t column) const = 0;

protected:
    ~RowView() = default;
};

// A statement with its values, for execute_all.
struct Statement {
    std::string sql;
    std::vector<Param> params;
};

class Database {
public:
    virtual ~Database() = default;
    virtual Dialect dialect() const = 0;
    // Where it is, for messages: the file, or the server's host and database
    // (never a password).
    virtual std::string where() const = 0;

    // Runs one statement; its rows. Throws Error.
    virtual std::vector<Row> query(std::string_view sql, const std::vector<Param>& params = {}) = 0;
    // Runs one statement, handing its rows over one by one (a row is good
    // only for the call), for results too large to hold. Throws Error.
    virtual void each_row(std::string_view sql, const std::vector<Param>& params,
                          const std::function<void(const Row&)>& take) {
        for (const Row& row : query(sql, params)) take(row);
    }
    // The same, each row as the database holds it (for the many rows of
    // the figures). Throws Error.
    virtual void each_view(std::string_view sql, const std::vector<Param>& params,
                           const std::function<void(const RowView&)>& take);
    // Runs one statement; how many rows it changed. Throws Error.
    virtual std::int64_t execute(std::string_view sql, const std::vector<Param>& params = {}) = 0;
    // Runs `statements` in order as one: all of them or, at the first
    // error, none (a transaction of their own: never called inside one);
    // how many rows each changed. On a server they go out in one pipeline,
    // one round trip whatever their number. Throws Error.
    virtual std::vector<std::int64_t> execute_all(const std::vector<Statement>& statements);

    // A transaction that writes: SQLite takes its write lock at once, so two
    // writers wait for each other instead of failing half-way.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
    // Makes the next commits reach the disk before they return (SQLite), for
    // the end of a run; the steps before it may still sit in the operating
    // system's cache, which a crash of the program does not lose.
    virtual void durable(bool on) { (void)on; }
};

// begin() now, rollback() at the end of the scope unless commit() came first.
class Transaction {
public:
    explicit Transaction(Database& db) : db_(db) { db_.begin(); }
    ~Transaction() {
        if (!done_) db_.rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        db_.commit();
        done_ = true;
    }

private:
    Database& db_;
    bool done_ = false;
};

}  // namespace runlog

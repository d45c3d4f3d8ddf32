// One connection to a database of the log, the same to the store whichever
// database is behind it: statements with `?` placeholders, values as text.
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

// Whatever goes wrong with the log: the message says what and why, in words
// for the technician (never a password).
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Dialect { Sqlite, Postgres };

using Param = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using Value = std::optional<std::string>;  // nothing for NULL
using Row = std::vector<Value>;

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
    // Runs one statement; how many rows it changed. Throws Error.
    virtual std::int64_t execute(std::string_view sql, const std::vector<Param>& params = {}) = 0;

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

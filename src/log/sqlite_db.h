// The bench's log: an SQLite file in WAL mode, through the real library.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "log/database.h"

struct sqlite3;
struct sqlite3_stmt;

namespace runlog {

// The file systems SQLite's locking cannot be trusted on (NFS, SMB/CIFS,
// AFS, FUSE mounts such as sshfs ...): the name of the one a statfs(2)
// f_type names, or nothing for a local one.
const char* network_file_system(std::int64_t f_type);

// The file system a path is on, as statfs(2) gives it; tests give their own.
class FileSystemProbe {
public:
    virtual ~FileSystemProbe() = default;
    // f_type of the file system holding `path`; nothing when it cannot be
    // told (the folder is missing).
    virtual std::optional<std::int64_t> type_of(const std::string& path) const = 0;
};
const FileSystemProbe& real_file_systems();

class SqliteDatabase : public Database {
public:
    enum class Mode {
        Write,  // created when missing, migrated to this program's schema
        Read,   // must exist and be a log; never changed
    };
    // Opens `path`. Throws Error, saying why, for a file on a network file
    // system, one that cannot be opened or created, one that is not an
    // SQLite database or is damaged, one that is not a log (schema.h), and
    // in Read mode a missing file. In Read mode a log whose folder the
    // reader may not write (another user's, the bench not running: SQLite
    // cannot make its -shm file) is opened as it is, immutable: read_as_is()
    // says so.
    SqliteDatabase(const std::string& path, Mode mode,
                   const FileSystemProbe& probe = real_file_systems());
    ~SqliteDatabase() override;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    Dialect dialect() const override { return Dialect::Sqlite; }
    std::string where() const override { return path_; }
    std::vector<Row> query(std::string_view sql, const std::vector<Param>& params) override;
    void each_row(std::string_view sql, const std::vector<Param>& params,
                  const std::function<void(const Row&)>& take) override;
    void each_view(std::string_view sql, const std::vector<Param>& params,
                   const std::function<void(const RowView&)>& take) override;
    std::int64_t execute(std::string_view sql, const std::vector<Param>& params) override;
    void begin() override;
    void commit() override;
    void rollback() noexcept override;
    void durable(bool on) override;

    // PRAGMA integrity_check: "ok", or what is wrong.
    std::string integrity();

    // Why the log was opened as it is (immutable) rather than shared with
    // a bench that may write it; empty when it was not.
    const std::string& read_as_is() const { return as_is_; }

private:
    struct Statements;
    // The statement of `sql`, prepared once, reset and bound to `params`.
    sqlite3_stmt* prepared(std::string_view sql, const std::vector<Param>& params);
    // Steps it through its rows, handing each to `take`; reset at the end.
    void step_rows(sqlite3_stmt* statement, const std::function<void()>& take);
    [[noreturn]] void fail(const std::string& doing) const;
    void open(const std::string& name, int flags);
    void close() noexcept;
    std::string path_;
    std::string as_is_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<Statements> statements_;
};

}  // namespace runlog

#include "log/sqlite_db.h"

#include <sqlite3.h>
#include <sys/statfs.h>

#include <fmt/format.h>

#include <cctype>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "log/values.h"
#include "runrecord/run_record.h"

namespace runlog {

namespace {

// statfs(2) f_type of the network and user-space file systems.
struct NetworkFs {
    std::int64_t type;
    const char* name;
};
constexpr NetworkFs kNetworkFs[] = {
    {0x6969, "NFS"},      {0xFF534D42, "CIFS"},  {0xFE534D42, "SMB2"},  {0x517B, "SMB"},
    {0x5346414F, "AFS"},  {0x6B414653, "AFS"},   {0x65735546, "FUSE"},  {0x564C, "NCP"},
    {0x73757245, "Coda"}, {0x19830326, "FhGFS"}, {0x47504653, "GPFS"},  {0x0BD00BD0, "Lustre"},
    {0x00C36400, "Ceph"}, {0x01021997, "9P"},    {0x013111A8, "IBRIX"},
};

class StatfsProbe : public FileSystemProbe {
public:
    // Any failure of statfs gives nothing, and the constructor then skips its network check, so a
    // missing folder is reported later by the opening itself.
    std::optional<std::int64_t> type_of(const std::string& path) const override {
        struct statfs info {};
        if (::statfs(path.c_str(), &info) != 0) return std::nullopt;
        return static_cast<std::int64_t>(info.f_type);
    }
};

// SQLite numbers parameters from 1, so params[0] is bound at 1. SQLITE_TRANSIENT has SQLite copy
// text and blobs at once, so params need not outlive the call. An empty Blob may have a null data
// pointer, which SQLite would bind as NULL; the "" in its place keeps it a blob of zero bytes.
void bind(sqlite3_stmt* statement, const std::vector<Param>& params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        int at = static_cast<int>(i + 1);
        const Param& p = params[i];
        if (std::holds_alternative<std::nullptr_t>(p))
            sqlite3_bind_null(statement, at);
        else if (auto* n = std::get_if<std::int64_t>(&p))
            sqlite3_bind_int64(statement, at, *n);
        else if (auto* d = std::get_if<double>(&p))
            sqlite3_bind_double(statement, at, *d);
        else if (auto* b = std::get_if<Blob>(&p))
            sqlite3_bind_blob64(statement, at,
                                b->empty() ? "" : static_cast<const void*>(b->data()), b->size(),
                                SQLITE_TRANSIENT);
        else {
            const std::string& text = std::get<std::string>(p);
            sqlite3_bind_text(statement, at, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
        }
    }
}

// iicadj_unhex(TEXT): the bytes that upper-case hex separated by blanks
// (the log's form of bytes before version 4) stands for, for the migration
// to BLOBs; an error for text that is not such hex, so that nothing is lost.
void unhex(sqlite3_context* context, int, sqlite3_value** values) {
    // NULL stays NULL, so a migration keeps the difference between no bytes and an empty value.
    if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const std::string_view hex(text ? text : "",
                               static_cast<std::size_t>(sqlite3_value_bytes(values[0])));
    std::optional<runrecord::Bytes> bytes = runrecord::bytes_from_hex(hex);
    // The error makes the whole SQL statement fail. The message quotes at most the first 40 bytes
    // of the text, so a long value cannot flood it.
    if (!bytes) {
        const std::string why = "bytes that are not hex: '" + std::string(hex.substr(0, 40)) + "'";
        sqlite3_result_error(context, why.c_str(), -1);
        return;
    }
    // As in bind(), a null pointer here would turn an empty result into NULL.
    sqlite3_result_blob64(context, bytes->empty() ? "" : static_cast<const void*>(bytes->data()),
                          bytes->size(), SQLITE_TRANSIENT);
}

}  // namespace

// The mask undoes sign extension where f_type is a signed 32-bit field: 0xFF534D42 then arrives as
// 0xFFFFFFFFFF534D42, and its low 32 bits match the CIFS entry again. The name returned is a
// string literal, so callers may keep the pointer.
const char* network_file_system(std::int64_t f_type) {
    for (const NetworkFs& fs : kNetworkFs)
        if (fs.type == (f_type & 0xFFFFFFFF)) return fs.name;
    return nullptr;
}

const FileSystemProbe& real_file_systems() {
    // Made on first use and kept until the program ends, so the reference stays valid as the
    // constructor's default argument.
    static const StatfsProbe probe;
    return probe;
}

// Prepared once, reused: a step's insert is the same statement every time.
struct SqliteDatabase::Statements {
    // Owns its statements. An entry lasts until clear(), so SQL built with values written into its
    // text would add one for every value; pass those as parameters.
    std::unordered_map<std::string, sqlite3_stmt*> cache;
    // Must run while the connection is still open: sqlite3_close refuses to close a connection
    // that has unfinalized statements.
    void clear() {
        for (auto& [sql, statement] : cache) sqlite3_finalize(statement);
        cache.clear();
    }
    ~Statements() { clear(); }
};

namespace {

// `path` as an SQLite URI ("file:/a%20b/log.db"), for the parameters only a
// URI takes.
std::string file_uri(const std::string& path) {
    std::string uri = "file:";
    std::error_code error;
    std::string absolute = std::filesystem::absolute(path, error).string();
    // Escapes byte by byte, so "/a b?.db" becomes "file:/a%20b%3F.db"; a bare "?" would start the
    // URI's parameters. The unsigned type keeps isalnum defined for bytes above 127, such as those
    // of UTF-8 letters. If no absolute path can be had, the path is used as given.
    for (unsigned char c : error ? path : absolute) {
        if (std::isalnum(c) ||
            std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos) {
            uri += static_cast<char>(c);
        } else {
            uri += fmt::format("%{:02X}", c);
        }
    }
    return uri;
}

}  // namespace

// Leaves db_ ready for use, or closed and null when it throws. SQLITE_OPEN_NOMUTEX drops SQLite's
// lock on the connection, so one object must not be used by two threads at once.
void SqliteDatabase::open(const std::string& name, int flags) {
    if (sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The message lives in that
        // handle, so it is copied before close() frees it.
        std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        close();
        throw Error("cannot open the log " + path_ + ": " + why);
    }
    sqlite3_extended_result_codes(db_, 1);
    // Another process writing the same log (station and `log sync`) is
    // waited for, not an error.
    sqlite3_busy_timeout(db_, 10000);
    // Functions belong to a connection, not to the file, so this is done at every open, including
    // the constructor's second one.
    sqlite3_create_function_v2(db_, "iicadj_unhex", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               unhex, nullptr, nullptr, nullptr);
}

// May be called again, or with nothing open: the cache is then empty and sqlite3_close ignores a
// null handle.
void SqliteDatabase::close() noexcept {
    if (statements_) statements_->clear();
    sqlite3_close(db_);
    db_ = nullptr;
}

SqliteDatabase::SqliteDatabase(const std::string& path, Mode mode, const FileSystemProbe& probe)
    : path_(path), statements_(std::make_unique<Statements>()) {
    namespace fs = std::filesystem;
    std::error_code error;
    bool exists = fs::exists(path, error);
    if (mode == Mode::Read && !exists) throw Error("there is no log at " + path);
    if (exists && !fs::is_regular_file(path, error)) throw Error(path + " is not a file");
    // The folder is probed rather than the file, since in Write mode the file may not exist yet.
    fs::path folder = fs::absolute(fs::path(path), error).parent_path();
    if (auto type = probe.type_of(folder.string()))
        if (const char* name = network_file_system(*type))
            throw Error(path + " is on a network file system (" + std::string(name) +
                        "), where the log's locking cannot be trusted: keep the log on a "
                        "local disk");
    open(path,
         mode == Mode::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    try {
        // A file that is not a database fails here, before anything is
        // written to it.
        try {
            // sqlite3_open_v2 does not read the file's content, so a first query is needed to find
            // out whether it can be read.
            query("SELECT COUNT(*) FROM sqlite_master", {});
        } catch (const Error&) {
            // The low byte of an extended code is its primary code: 1288
            // (SQLITE_READONLY_CANTINIT) & 0xFF gives 8, SQLITE_READONLY. It must be read before
            // close() drops the handle.
            int code = sqlite3_extended_errcode(db_) & 0xFF;
            if (mode != Mode::Read || (code != SQLITE_READONLY && code != SQLITE_CANTOPEN)) throw;
            // A reader that may not make the -shm file beside it: the file
            // as it is, which nobody is writing (else its -shm would be
            // there to share).
            close();
            // Without SQLITE_OPEN_URI the name could be taken for a literal file name. With
            // immutable=1 SQLite takes no locks and ignores the -wal file, hence the note added to
            // as_is_ below.
            open(file_uri(path) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
            query("SELECT COUNT(*) FROM sqlite_master", {});
            as_is_ = "you may not write its folder, so it is read as it is";
            // For a missing file file_size returns the largest value and sets error, so the size
            // alone would pass the test; error is checked after the call that sets it.
            if (fs::file_size(path + "-wal", error) > 0 && !error)
                as_is_ += " (without the runs still in its -wal file)";
        }
        if (mode == Mode::Write) {
            // SQLite reports a refused change by returning the mode still in force, not by an
            // error, so the answer itself is compared with "wal".
            auto journal = query("PRAGMA journal_mode = WAL", {});
            if (journal.empty() || !journal[0][0] || *journal[0][0] != "wal")
                throw Error("cannot put the log " + path + " in WAL mode");
            execute("PRAGMA synchronous = NORMAL", {});
        }
        // SQLite keeps this setting per connection, usually off by default, and ignores a change
        // inside a transaction, so it is set here before any begin().
        execute("PRAGMA foreign_keys = ON", {});
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the handle is
        // closed here.
        close();
        throw;
    }
}

SqliteDatabase::~SqliteDatabase() { close(); }

// Always throws. It reads the connection's latest error, so call it before another SQLite call
// replaces that. The switch uses the primary code, so 778 (SQLITE_IOERR_WRITE) falls under
// SQLITE_IOERR, 10.
void SqliteDatabase::fail(const std::string& doing) const {
    int code = sqlite3_extended_errcode(db_);
    std::string why = sqlite3_errmsg(db_);
    switch (code & 0xFF) {
        case SQLITE_NOTADB:
            throw Error(path_ + " is not a log of iicadj (not an SQLite database)");
        case SQLITE_CORRUPT:
            throw Error("the log " + path_ + " is damaged (" + why + ")");
        case SQLITE_FULL:
            throw Error("the log " + path_ + " cannot be written: the disk is full");
        case SQLITE_READONLY:
            throw Error("the log " + path_ + " cannot be written: " + why);
        case SQLITE_IOERR:
            throw Error("the log " + path_ + " cannot be written or read: " + why);
        default:
            throw Error("the log " + path_ + ": " + doing + ": " + why);
    }
}

std::vector<Row> SqliteDatabase::query(std::string_view sql, const std::vector<Param>& params) {
    std::vector<Row> rows;
    // The copy is needed because each_row() refills one Row for every step.
    each_row(sql, params, [&](const Row& row) { rows.push_back(row); });
    return rows;
}

sqlite3_stmt* SqliteDatabase::prepared(std::string_view sql, const std::vector<Param>& params) {
    // A new entry holds null until the prepare below fills it. If that fails, the entry is erased
    // before fail() throws; otherwise the next call with the same text would find a null statement
    // and use it.
    auto [it, added] = statements_->cache.try_emplace(std::string(sql), nullptr);
    if (added && sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &it->second,
                                    nullptr) != SQLITE_OK) {
        statements_->cache.erase(it);
        fail("preparing a statement");
    }
    sqlite3_stmt* statement = it->second;
    // SQLite refuses to bind to a statement that is part way through its rows, so the reset comes
    // first. It also means that a take callback must not run the same SQL text again: it would get
    // this very statement and rewind it.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    bind(statement, params);
    return statement;
}

// A statement left unreset keeps its read transaction open, which can hold up WAL checkpoints, so
// the error path and a throwing take both reset it before the exception leaves.
void SqliteDatabase::step_rows(sqlite3_stmt* statement, const std::function<void()>& take) {
    for (;;) {
        int step = sqlite3_step(statement);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) {
            sqlite3_reset(statement);
            fail("running a statement");
        }
        try {
            take();
        } catch (...) {
            sqlite3_reset(statement);
            throw;
        }
    }
    sqlite3_reset(statement);
}

void SqliteDatabase::each_row(std::string_view sql, const std::vector<Param>& params,
                              const std::function<void(const Row&)>& take) {
    sqlite3_stmt* statement = prepared(sql, params);
    Row row;
    step_rows(statement, [&] {
        int columns = sqlite3_column_count(statement);
        row.resize(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            Value& value = row[static_cast<std::size_t>(c)];
            const int type = sqlite3_column_type(statement, c);
            // The type is read before the text, because asking for text may convert the value. A
            // double is written in the shortest form that reads back equal: 0.1 + 0.2 gives
            // 0.30000000000000004, where 15 digits would give 0.3.
            if (type == SQLITE_NULL)
                value.reset();
            else if (type == SQLITE_FLOAT)  // as short as reads back the same, not 15 digits
                value = fmt::format("{}", sqlite3_column_double(statement, c));
            else if (value)  // its room kept from the row before
                value->assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
            else
                value.emplace(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
        }
        take(row);
    });
}

namespace {

// The statement's row where it stands.
class StatementRow : public RowView {
public:
    // Borrows the statement, which the cache owns. Views from text() last only until the next step
    // or reset, so a take that keeps them must copy.
    explicit StatementRow(sqlite3_stmt* statement) : statement_(statement) {}
    std::size_t size() const override {
        return static_cast<std::size_t>(sqlite3_column_count(statement_));
    }
    bool null(std::size_t column) const override {
        return sqlite3_column_type(statement_, static_cast<int>(column)) == SQLITE_NULL;
    }
    std::string_view text(std::size_t column) const override {
        const int c = static_cast<int>(column);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, c));
        // NULL and an empty string both come out empty here; null() tells them apart.
        if (!text) return {};
        return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, c))};
    }
    std::optional<std::int64_t> whole(std::size_t column) const override {
        const int c = static_cast<int>(column);
        // Integers are read directly, without a trip through text; a float, text or blob is left
        // to whole_number().
        switch (sqlite3_column_type(statement_, c)) {
            case SQLITE_INTEGER:
                return sqlite3_column_int64(statement_, c);
            case SQLITE_NULL:
                return std::nullopt;
            default:
                return whole_number(std::string(text(column)));
        }
    }

private:
    sqlite3_stmt* statement_;
};

}  // namespace

void SqliteDatabase::each_view(std::string_view sql, const std::vector<Param>& params,
                               const std::function<void(const RowView&)>& take) {
    sqlite3_stmt* statement = prepared(sql, params);
    // One object serves all rows, as it reads whatever row the statement stands on.
    const StatementRow row(statement);
    step_rows(statement, [&] { take(row); });
}

std::int64_t SqliteDatabase::execute(std::string_view sql, const std::vector<Param>& params) {
    query(sql, params);
    return sqlite3_changes64(db_);
}

// IMMEDIATE takes the write lock at the start, so waiting for another writer happens here under
// the busy timeout. A plain BEGIN that read first could fail at its first write without waiting.
void SqliteDatabase::begin() { execute("BEGIN IMMEDIATE", {}); }
void SqliteDatabase::commit() { execute("COMMIT", {}); }
void SqliteDatabase::rollback() noexcept {
    // SQLite may have rolled back by itself after an error such as a full disk; autocommit is then
    // on again and a ROLLBACK would fail. sqlite3_exec is used because execute() can throw, which
    // would end the program in a noexcept method.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}
// Call it outside a transaction, where SQLite refuses the change. FULL syncs the WAL at every
// commit; under NORMAL a power cut may lose the latest commits but does not damage the file.
void SqliteDatabase::durable(bool on) {
    execute(on ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL", {});
}

std::string SqliteDatabase::integrity() {
    std::string result;
    for (const Row& row : query("PRAGMA integrity_check", {})) {
        if (!result.empty()) result += "; ";
        result += row[0].value_or("");
    }
    return result;
}

}  // namespace runlog

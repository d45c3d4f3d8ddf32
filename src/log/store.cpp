// The store over its database, the problems its reads found, and opening
// a log: the bench's file (a new one made whole beside its place) or a
// line's server, at this program's schema.
#include "log/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "log/postgres_db.h"
#include "log/schema.h"
#include "log/sqlite_db.h"

namespace runlog {

Store::Store(std::unique_ptr<Database> db, const Processes& processes)
    : db_(std::move(db)), processes_(processes) {}

void Store::problem(const std::string& run_id, const char* field, const Value& value,
                    const char* expected) {
    Problems one;
    one.add(run_id, field, value, expected);
    problems_.add(one.said().front());
    run_problems_.try_emplace(run_id, one.said().front());
}

std::string Store::problem_in(const std::string& run_id) const {
    auto found = run_problems_.find(run_id);
    return found == run_problems_.end() ? "" : found->second;
}

namespace {

std::unique_ptr<Store> opened(std::unique_ptr<Database> db, bool write,
                              const Processes& processes) {
    std::string problem;
    if (write) {
        migrate(*db);
    } else {
        int version = schema_version(*db, &problem);
        if (version == 0) throw Error(db->where() + " holds no log of iicadj");
        if (version > migrations().back().version)
            throw Error(db->where() + " is a log of version " + std::to_string(version) +
                        ", newer than this iicadj knows: use a newer iicadj");
        if (version < migrations().back().version)
            throw Error(db->where() + " is a log of an older version (" + std::to_string(version) +
                        "): a bench's next run, `iicadj log sync` or, for a server, `iicadj log "
                        "init-server` brings it up");
    }
    auto store = std::make_unique<Store>(std::move(db), processes);
    if (!problem.empty()) store->note_problem(problem);
    return store;
}

// A new log made whole under a name of its own beside `path`, then linked
// to `path` unless another process got there first: a file at `path` is
// always a whole log, so benches that start together on no file never meet
// one half made. Where that cannot be done (no hard links, a folder that
// cannot be written) nothing is made, and the log is opened as it is.
void create_whole(const std::string& path) {
    const std::string temporary = path + ".new-" + runrecord::new_run_id();
    auto remove = [&] {
        for (const char* part : {"", "-wal", "-shm", "-journal"})
            ::unlink((temporary + part).c_str());
    };
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return;
    ::close(fd);
    try {
        SqliteDatabase db(temporary, SqliteDatabase::Mode::Write);
        migrate(db);
    } catch (const Error&) {
        remove();
        return;
    }
    // Closed: its -wal is folded in and gone.
    if (::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        remove();
        return;
    }
    remove();
}

}  // namespace

void Store::note_problem(const std::string& said) { problems_.add(said); }

std::unique_ptr<Store> open_bench_log(const std::string& path, bool write,
                                      const Processes& processes) {
    std::error_code error;
    if (write && !std::filesystem::exists(path, error) && !error) create_whole(path);
    return opened(std::make_unique<SqliteDatabase>(
                      path, write ? SqliteDatabase::Mode::Write : SqliteDatabase::Mode::Read),
                  write, processes);
}

std::unique_ptr<Store> open_server_log(const std::string& conninfo, bool write,
                                       const ServerTimes& times, int interrupt) {
    return opened(std::make_unique<PostgresDatabase>(conninfo, times, interrupt), write,
                  real_processes());
}

}  // namespace runlog

// The log's test kit: logs on both databases, fresh for each test, and
// runs to put in them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "log/store.h"
#include "runrecord/run_record.h"
#include "support/work_dir.h"

namespace test {

// The test server the test command started (scripts/pg-test-server.sh): its
// connection string (to its `postgres` database); its password file goes in
// PGPASSFILE. Fails the test when there is none.
std::string test_server();

// A cluster of its own, for a test that stops its server for a while (the
// shared one serves tests that run at the same time); removed at the end.
class PrivateServer {
public:
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;
    // Its connection string; its password file goes in PGPASSFILE.
    std::string conninfo() const;
    void halt();
    void resume();

private:
    std::string dir_;
};

// A database of its own on the test server, dropped at the end.
class ServerDatabase {
public:
    ServerDatabase();
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;
    const std::string& conninfo() const { return conninfo_; }

private:
    std::string name_;
    std::string conninfo_;
};

enum class Backend { Sqlite, Postgres };
std::string backend_name(Backend backend);

// A fresh log on a backend: a file in a work folder, or a database of its
// own on the test server.
class FreshLog {
public:
    explicit FreshLog(Backend backend);
    ~FreshLog();
    // A new connection to it, for writing or reading.
    std::unique_ptr<runlog::Store> open(bool write = true) const;
    // The database itself, as it is: no migration, no check.
    std::unique_ptr<runlog::Database> open_database() const;
    // --log FILE or --log-server URL.
    std::string option() const;
    std::string target() const;

private:
    Backend backend_;
    std::unique_ptr<WorkDir> dir_;
    std::unique_ptr<ServerDatabase> server_;
};

// A finished run of a unit on a real bus: `steps` steps, the last failing
// when `outcome` is not Pass, an EDID block, two controls; at `started_ms`.
runrecord::Run sample_run(const std::string& serial, runrecord::Outcome outcome,
                          std::int64_t started_ms, const std::string& station = "S1", int steps = 3,
                          const std::string& failing = "write edid");

// Measurements of every form added to a run's first two steps (it needs
// two): limits on both sides, one side, none, an inner window, each
// outcome, one on the way, figures whose text is long, a figure that is no
// number, a name a database must keep as it is.
void add_measurements(runrecord::Run& run);

// The commands run around the unit added: a `before-unit` that passed it,
// an `on-result` that failed with output a database must keep as it is
// (quotes, a tab, not ASCII), and one stopped at its time-out (no status).
void add_hooks(runrecord::Run& run);

// The whole output and exit status of a command run by the shell.
struct Ran {
    int status = -1;
    std::string out;  // standard output and error
};
Ran run_shell(const std::string& command);

// The bytes of a file ("" when it cannot be read).
std::string contents(const std::string& path);
// What runlog::Error `action` throws, or "" when it throws none.
std::string error_of(const std::function<void()>& action);

}  // namespace test

/*
 * Gives the log tests fresh logs on either database, sample runs to fill them with, and a way to
 * run the built program. Server tests share one cluster, where each ServerDatabase creates a
 * database of its own and drops it at the end, while PrivateServer starts a whole cluster that a
 * test may halt. Finding a server also sets the password variables of this process, which the
 * programs started by run_shell inherit. FreshLog hides which database is behind a log, so one
 * test can run on both.
 */
#include "log_kit.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "log/postgres_db.h"
#include "log/sqlite_db.h"

namespace test {

namespace {

// A file that cannot be opened gives an empty line, which test_server takes to mean that no server
// was started.
std::string read_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The directory is in single quotes for the shell. A failed script throws with its output, since a
// test could not go on without its server.
void server_script(const std::string& command, const std::string& dir) {
    Ran ran = run_shell(std::string("bash ") + IICADJ_TEST_SERVER_SCRIPT + " " + command + " '" +
                        dir + "'");
    if (ran.status != 0) throw std::runtime_error("pg-test-server.sh " + command + ": " + ran.out);
}

}  // namespace

// Works on the whole process: libpq reads these variables at each connection, here and in child
// processes. PGPASSWORD is removed because it would win over the password file.
std::string test_server() {
    std::string conninfo = read_line(std::string(IICADJ_TEST_SERVER_DIR) + "/conninfo");
    if (conninfo.empty())
        throw std::runtime_error(
            "no test server: run the tests through ctest (its log_server fixture starts one) or "
            "start one with scripts/pg-test-server.sh start " IICADJ_TEST_SERVER_DIR);
    ::setenv("PGPASSFILE", IICADJ_TEST_SERVER_DIR "/pgpass", 1);
    ::unsetenv("PGPASSWORD");
    return conninfo;
}

PrivateServer::PrivateServer() {
    std::random_device random;
    // The random suffix keeps test processes that run at the same time out of each other's
    // directory.
    dir_ = std::string(IICADJ_TEST_SERVER_DIR) + "-" + std::to_string(random());
    server_script("start", dir_);
}

// An exception must not leave a destructor. If stop throws, remove_all is skipped and the
// directory stays.
PrivateServer::~PrivateServer() {
    try {
        server_script("stop", dir_);
        std::filesystem::remove_all(dir_);
    } catch (const std::exception&) {
    }
}

// Points the process at this server's password file, so it has to be called before connecting. A
// later test_server() points it back to the shared one.
std::string PrivateServer::conninfo() const {
    ::setenv("PGPASSFILE", (dir_ + "/pgpass").c_str(), 1);
    ::unsetenv("PGPASSWORD");
    return read_line(dir_ + "/conninfo");
}

// Unlike the destructor, halt leaves the directory in place, which resume needs to bring the same
// cluster up again.
void PrivateServer::halt() { server_script("halt", dir_); }
void PrivateServer::resume() { server_script("resume", dir_); }

ServerDatabase::ServerDatabase() {
    std::string base = test_server();
    std::random_device random;
    // A database name cannot be a statement parameter and is joined into the SQL; lower-case
    // letters, digits and an underscore need no quoting there.
    name_ = "log_" + std::to_string(random()) + std::to_string(random());
    {
        auto admin = runlog::PostgresDatabase(base);
        admin.execute("CREATE DATABASE " + name_, {});
    }
    // Everything from the last "dbname=" on is replaced, so that setting has to be the last in the
    // line: "host=/x dbname=a" becomes "host=/x dbname=log_12".
    conninfo_ = base.substr(0, base.rfind("dbname=")) + "dbname=" + name_;
}

ServerDatabase::~ServerDatabase() {
    try {
        // Connects to the shared server's own database, as PostgreSQL does not drop the one a
        // session is connected to.
        auto admin = runlog::PostgresDatabase(test_server());
        // FORCE ends sessions still open on the database, which would otherwise make the drop
        // fail.
        admin.execute("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)", {});
    } catch (const std::exception&) {
        // Left for the end of the cluster.
    }
}

std::string backend_name(Backend backend) {
    return backend == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// Exactly one of dir_ and server_ is set, and target() relies on backend_ to pick that one. Both
// go with the FreshLog, and the log with them.
FreshLog::FreshLog(Backend backend) : backend_(backend) {
    if (backend == Backend::Sqlite)
        dir_ = std::make_unique<WorkDir>();
    else
        server_ = std::make_unique<ServerDatabase>();
}

FreshLog::~FreshLog() = default;

std::string FreshLog::target() const {
    return backend_ == Backend::Sqlite ? (dir_->path() / "log.db").string() : server_->conninfo();
}

// Quoted for the shell because a connection text holds spaces.
std::string FreshLog::option() const {
    return (backend_ == Backend::Sqlite ? "--log '" : "--log-server '") + target() + "'";
}

std::unique_ptr<runlog::Store> FreshLog::open(bool write) const {
    return backend_ == Backend::Sqlite ? runlog::open_bench_log(target(), write)
                                       : runlog::open_server_log(target(), write);
}

// The bare database under a store, for tests that need to run SQL of their own on the log.
std::unique_ptr<runlog::Database> FreshLog::open_database() const {
    if (backend_ == Backend::Sqlite)
        return std::make_unique<runlog::SqliteDatabase>(target(),
                                                        runlog::SqliteDatabase::Mode::Write);
    return std::make_unique<runlog::PostgresDatabase>(target());
}

runrecord::Run sample_run(const std::string& serial, runrecord::Outcome outcome,
                          std::int64_t started_ms, const std::string& station, int steps,
                          const std::string& failing) {
    runrecord::Run run;
    // A new id each time, so two runs of one serial stay two runs.
    run.id = runrecord::new_run_id();
    run.serial = serial;
    run.model = "CM1795.DAT";
    run.model_sha256 = std::string(64, 'a');
    run.station = station;
    run.operator_name = "ann";
    run.version = "0.1.0";
    run.bus = "/dev/i2c-3";  // a real bus: the figures count it
    run.front_end = "run";
    run.started_ms = started_ms;
    for (int i = 1; i <= steps; ++i) {
        runrecord::Step step;
        step.seq = i;
        // The last step of a run that did not pass takes the failing name; with three steps the
        // others are "step 1" and "step 2".
        step.step = i == steps && outcome != runrecord::Outcome::Pass ? failing
                                                                      : "step " + std::to_string(i);
        step.sent = {0x6E, 0x51, static_cast<std::uint8_t>(0x80 + i), 0x03};
        step.read = {static_cast<std::uint8_t>(i)};
        step.retries = i % 2;
        step.milliseconds = 1.5 * i;
        // One step with a count of 0 and the others with none, so a test can tell the two apart.
        if (i == 2) step.verify_count = 0;
        if (i == steps && outcome != runrecord::Outcome::Pass) {
            step.ok = false;
            step.acknowledged = false;
            step.reason = "no acknowledge";
        }
        run.steps.push_back(step);
    }
    run.eeprom.push_back({1, "edid", runrecord::Bytes(128, 0x11), runrecord::Bytes(128, 0x11), 0});
    run.controls.push_back({1, "640x480", "H-SIZE", 120});
    // A control with an empty mode, beside one that has a mode.
    run.controls.push_back({2, "", "R-DRIVE", 200});
    run.ended_ms = started_ms + 4000;
    run.outcome = outcome;
    // 0 for a pass, 1 for a failure and 3 for any other outcome; a test that needs a run without a
    // status resets it.
    run.exit_status = outcome == runrecord::Outcome::Pass   ? 0
                      : outcome == runrecord::Outcome::Fail ? 1
                                                            : 3;
    if (outcome != runrecord::Outcome::Pass && steps > 0) {
        run.failed_step = failing;
        run.reason = failing + ": no acknowledge";
    }
    return run;
}

// Needs a run of at least two steps, as at() throws otherwise. The values cover a failure, a
// marginal one, a reading on the way, a name full of quotes and SQL signs, and a NaN.
void add_measurements(runrecord::Run& run) {
    runrecord::Limits both;
    both.low = 0.2811;
    both.high = 0.2851;
    runrecord::Limits at_most;
    at_most.high = 0;
    runrecord::Limits inner = both;
    inner.inner_low = 0.2821;
    inner.inner_high = 0.2841;
    auto add = [](runrecord::Step& step, runrecord::Measurement m) {
        // Taken from the size before the push, so the numbers in a step run from 1 without gaps.
        m.seq = static_cast<int>(step.measurements.size()) + 1;
        step.measurements.push_back(std::move(m));
    };
    add(run.steps.at(0), runrecord::measured("colour 1 x", 0.1 + 0.2, "", both));
    add(run.steps.at(0),
        runrecord::measured("colour 1 reading 1 Y", 70.03124999999999, "cd/m2", {}, true));
    add(run.steps.at(0), runrecord::measured("colour 1 y", 0.28155, "", inner));
    add(run.steps.at(1), runrecord::measured("edid-write differing", 3, "bytes", at_most));
    add(run.steps.at(1), runrecord::measured("O'Brien \"x\"; --", -1e-7, "", {}));
    add(run.steps.at(1), runrecord::measured("colour 1 Y", std::nan(""), "cd/m2", both));
}

void add_hooks(runrecord::Run& run) {
    runrecord::Hook before;
    before.hook = "before-unit";
    before.command = "mes-check --op 40";
    before.exit_status = 0;
    before.output = "passed burn-in\n";
    before.milliseconds = 12.5;
    runrecord::Hook label;
    label.hook = "on-result";
    label.command = "lp -d 'zebra 1'";
    label.exit_status = 130;
    label.ok = false;
    label.output = "O'Brien \"x\";\tno paper in Drücker 1\n";
    label.milliseconds = 3.25;
    label.reason = "ended by signal 2 (Interrupt): no paper";
    // Copied once label is complete, so the kind of hook and ok = false carry over; status,
    // output, time and reason are then set anew.
    runrecord::Hook slow = label;
    slow.command = "mes-report";
    slow.exit_status.reset();
    slow.output.clear();
    slow.milliseconds = 5000.1;
    slow.reason = "did not end within 5 s: stopped";
    run.hooks.insert(run.hooks.end(), {before, label, slow});
}

// Both output streams end up in out, in the order they were written. Reading goes on to the end
// before pclose, so a program with much output does not block on a full pipe.
Ran run_shell(const std::string& command) {
    Ran ran;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return ran;
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        ran.out.append(buffer.data(), n);
    int status = ::pclose(pipe);
    // A shell ended by a signal gives 128 plus its number, as shells report it: 139 for signal 11.
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ran;
}

// Binary, so that not a byte is changed on the way; a file that cannot be read gives an empty
// string.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// An empty result means that nothing was thrown. Exceptions other than runlog::Error pass through
// and fail the test.
std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const runlog::Error& error) {
        return error.what();
    }
    return "";
}

}  // namespace test

// A line's server: no password in a connection string or a message, a
// server that is down or unreachable, the sync from a bench by run id, the
// background sender.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <random>
#include <tuple>

#include "log/bench_log.h"
#include "log/postgres_db.h"
#include "log/sync.h"
#include "log_kit.h"

namespace {

using test::error_of;

using runrecord::Outcome;

// Every form in which libpq would take a password from the connection
// string is refused, and none is shown: by the log's own calls and by every
// command that takes --log-server.
TEST(Server, APasswordInAnyFormIsRefusedAndNeverShown) {
    test::WorkDir dir;
    runlog::open_bench_log("bench.db", true);
    const char* forms[] = {
        "postgresql://line:Hunter2secret@db.example/log",
        "postgres://line:Hunter2secret@db.example:5433/log?sslmode=require",
        "postgresql://line@db.example/log?password=Hunter2secret",
        "host=db.example password=Hunter2secret",
        "host=db.example sslpassword=Hunter2secret",
        "dbname=postgresql://iicadj:Hunter2secret@db.example/log",
        "host=db.example dbname='host=db.example password=Hunter2secret'",
    };
    for (const char* conninfo : forms) {
        std::string error = error_of([&] { runlog::PostgresDatabase db(conninfo); });
        EXPECT_NE(error.find("holds a password"), std::string::npos) << conninfo << ": " << error;
        EXPECT_EQ(error.find("Hunter2secret"), std::string::npos) << error;
        error = error_of([&] { runlog::BenchLog log("log.db", conninfo); });
        EXPECT_NE(error.find("holds a password"), std::string::npos) << conninfo << ": " << error;
        EXPECT_EQ(error.find("Hunter2secret"), std::string::npos) << error;
        for (const char* command :
             {"log sync --log bench.db", "log stats", "log list", "report --line -o page.html"}) {
            test::Ran ran = test::run_shell(std::string(IICADJ_BINARY) + " " + command +
                                            " --log-server \"" + conninfo + "\"");
            EXPECT_EQ(ran.status, 2) << command << " " << conninfo << "\n" << ran.out;
            EXPECT_EQ(ran.out.find("Hunter2secret"), std::string::npos) << command << ran.out;
        }
    }
    EXPECT_EQ(runlog::describe_server("postgresql://line@db.example:5433/log"),
              "the log server db.example:5433, database log, user line");
    // A message that quotes a URL's password has it blanked.
    EXPECT_EQ(runlog::without_password("database \"postgresql://u:Hunter2@h/db\" does not exist"),
              "database \"postgresql://u:***@h/db\" does not exist");
}

TEST(Server, AWrongPasswordIsSaidPlainlyAsALoginRefusedAndNeverShown) {
    std::string conninfo = test::test_server();
    auto kind_of = [&] {
        try {
            runlog::open_server_log(conninfo, true);
        } catch (const runlog::Error& error) {
            return error.kind();
        }
        return runlog::ErrorKind::None;
    };
    ::setenv("PGPASSWORD", "Wrong-Hunter2-secret", 1);
    std::string error = error_of([&] { runlog::open_server_log(conninfo, true); });
    EXPECT_EQ(kind_of(), runlog::ErrorKind::LoginRefused);
    ::unsetenv("PGPASSWORD");
    EXPECT_NE(error.find("refused the password"), std::string::npos) << error;
    EXPECT_EQ(error.find("Hunter2"), std::string::npos) << error;
    // No password at all, where the server asks for one.
    ::setenv("PGPASSFILE", "/nonexistent/pgpass", 1);
    error = error_of([&] { runlog::open_server_log(conninfo, true); });
    EXPECT_NE(error.find("asks for a password"), std::string::npos) << error;
    EXPECT_EQ(kind_of(), runlog::ErrorKind::LoginRefused);
}

TEST(Server, AServerThatIsNotThereIsAClearErrorOfItsKindAndNoWait) {
    test::WorkDir dir;
    std::string nowhere = "host=" + dir.path().string() + " port=5432 user=iicadj dbname=log";
    try {
        runlog::open_server_log(nowhere, true);
        ADD_FAILURE() << "a server that is not there was reached";
    } catch (const runlog::Error& error) {
        EXPECT_EQ(error.kind(), runlog::ErrorKind::Unreachable) << error.what();
        EXPECT_NE(
            std::string(error.what()).find("cannot reach the log server " + dir.path().string()),
            std::string::npos)
            << error.what();
    }
}

TEST(Server, SyncSendsEachFinishedRunOnceByItsId) {
    test::WorkDir dir;
    test::ServerDatabase server;
    auto bench = runlog::open_bench_log("bench.db", true);
    auto line = runlog::open_server_log(server.conninfo(), true);
    runrecord::Run a = test::sample_run("A", Outcome::Pass, 1798243200000);
    runrecord::Run b = test::sample_run("B", Outcome::Fail, 1798243300000);
    runrecord::Run cut = test::sample_run("C", Outcome::Pass, 1798243400000);
    test::add_measurements(a);
    test::add_hooks(a);
    bench->import_run(a);
    bench->import_run(b);
    cut.outcome = Outcome::Unfinished;
    bench->import_run(cut);
    // The server has B already: sent before, the answer lost on the way.
    line->import_run(b);

    auto result = runlog::sync(*bench, *line);
    EXPECT_EQ(result.sent, 1);
    EXPECT_EQ(result.already, 1);
    EXPECT_EQ(result.waiting, 0);
    EXPECT_TRUE(result.error.empty()) << result.error;
    result = runlog::sync(*bench, *line);
    EXPECT_EQ(result.sent + result.already, 0);
    EXPECT_EQ(line->list({}).size(), 2u);  // not the unfinished one
    EXPECT_EQ(line->run(a.id)->steps.size(), 3u);
    EXPECT_EQ(line->run(a.id)->steps[1].measurements.size(), a.steps[1].measurements.size());
    EXPECT_EQ(line->measurement_stats({}).size(), 5u);  // a's results, as on the bench
    // Its hooks as the bench has them.
    const std::vector<runrecord::Hook> hooks = line->run(a.id)->hooks;
    ASSERT_EQ(hooks.size(), a.hooks.size());
    for (std::size_t i = 0; i < hooks.size(); ++i) {
        EXPECT_EQ(hooks[i].hook, a.hooks[i].hook);
        EXPECT_EQ(hooks[i].command, a.hooks[i].command);
        EXPECT_EQ(hooks[i].exit_status, a.hooks[i].exit_status);
        EXPECT_EQ(hooks[i].ok, a.hooks[i].ok);
        EXPECT_EQ(hooks[i].output, a.hooks[i].output);
        EXPECT_EQ(hooks[i].milliseconds, a.hooks[i].milliseconds);
        EXPECT_EQ(hooks[i].reason, a.hooks[i].reason);
    }
    // `log sync` finds it left by a process that is gone (none recorded):
    // interrupted for good, and sent as such.
    result = runlog::sync("bench.db", server.conninfo());
    EXPECT_EQ(result.interrupted, 1);
    EXPECT_EQ(result.sent, 1);
    EXPECT_EQ(line->list({}).size(), 3u);
    EXPECT_EQ(line->run(cut.id)->outcome, Outcome::Interrupted);
    EXPECT_EQ(line->stats({}).outcomes.interrupted, 1);
}

TEST(Server, TheBackgroundSenderNeverStopsTheBenchAndCatchesUp) {
    test::WorkDir dir;
    test::PrivateServer server;
    std::string conninfo = server.conninfo();
    runlog::BenchLog log("bench.db", conninfo);
    auto unit = [&](const std::string& serial) {
        runrecord::Run run = test::sample_run(serial, Outcome::Pass, runrecord::utc_now_ms());
        log.start(run);
        log.finish(run);
    };
    auto on_server = [&] { return runlog::open_server_log(conninfo, false)->list({}).size(); };
    unit("A");
    auto result = log.sender()->settle();
    EXPECT_EQ(result.waiting, 0);
    EXPECT_EQ(on_server(), 1u);

    server.halt();
    unit("B");
    unit("C");
    result = log.sender()->settle();
    EXPECT_EQ(result.error, runlog::ErrorKind::Unreachable) << result.message;
    EXPECT_EQ(result.waiting, 2);
    EXPECT_EQ(log.sending().waiting, 2);
    EXPECT_EQ(log.store().list({}).size(), 3u);  // the bench went on

    server.resume();
    unit("D");
    result = log.sender()->settle();
    EXPECT_EQ(result.error, runlog::ErrorKind::None) << result.message;
    EXPECT_EQ(result.waiting, 0);
    EXPECT_EQ(on_server(), 4u);
}

// A bench whose login the server refuses says so at once, as its own kind,
// with the runs waiting counted; its runs wait in its file.
TEST(Server, ALoginRefusedIsReportedAtOnceWithTheRunsWaiting) {
    test::WorkDir dir;
    test::ServerDatabase server;
    {
        runlog::BenchLog quiet("bench.db", "");
        for (const char* serial : {"W1", "W2"}) {
            runrecord::Run run = test::sample_run(serial, Outcome::Pass, runrecord::utc_now_ms());
            quiet.start(run);
            quiet.finish(run);
        }
    }
    ::setenv("PGPASSWORD", "Wrong-Hunter2-secret", 1);
    runlog::BenchLog log("bench.db", server.conninfo());
    int calls = 0;
    std::mutex mutex;
    log.on_sending([&] {
        std::lock_guard lock(mutex);
        ++calls;
    });
    runlog::SendState state = log.sender()->settle();
    ::unsetenv("PGPASSWORD");
    EXPECT_EQ(state.error, runlog::ErrorKind::LoginRefused) << state.message;
    EXPECT_NE(state.message.find("refused the password"), std::string::npos) << state.message;
    EXPECT_EQ(state.message.find("Hunter2"), std::string::npos) << state.message;
    EXPECT_EQ(state.waiting, 2);
    EXPECT_GE(state.attempts, 1u);
    EXPECT_EQ(log.sending().error, runlog::ErrorKind::LoginRefused);
    // Before any attempt the state says none was made; the bench's own file
    // has every run.
    EXPECT_EQ(runlog::SendState{}.attempts, 0u);
    EXPECT_EQ(log.store().list({}).size(), 2u);
}

// One run the server refuses (text that is not UTF-8, from before such text
// was refused where it enters) is set aside with the reason; the others
// go, and later syncs do not stumble on it again until asked to.
TEST(Server, ARunTheServerRefusesIsSetAsideAndTheRestGoOn) {
    test::WorkDir dir;
    test::ServerDatabase server;
    runrecord::Run refused = test::sample_run("CM-2", Outcome::Pass, 1798243300000);
    refused.operator_name = "Jos\xe9";
    std::vector<runrecord::Run> runs = {test::sample_run("CM-1", Outcome::Pass, 1798243200000),
                                        refused,
                                        test::sample_run("CM-3", Outcome::Fail, 1798243400000)};
    {
        auto bench = runlog::open_bench_log("bench.db", true);
        ASSERT_EQ(bench->import_runs(runs), 3);
    }
    runlog::SyncResult result = runlog::sync("bench.db", server.conninfo());
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.sent, 2);
    EXPECT_EQ(result.waiting, 0);
    EXPECT_EQ(result.set_aside, 1);
    ASSERT_EQ(result.newly_set_aside.size(), 1u);
    EXPECT_EQ(result.newly_set_aside[0].run_id, refused.id);
    EXPECT_NE(result.newly_set_aside[0].reason.find("UTF8"), std::string::npos)
        << result.newly_set_aside[0].reason;
    auto line = runlog::open_server_log(server.conninfo(), false);
    EXPECT_TRUE(line->run(runs[0].id));
    EXPECT_TRUE(line->run(runs[2].id));
    EXPECT_FALSE(line->run(refused.id));

    // The next sync passes it over; it is said each time.
    test::Ran ran = test::run_shell(std::string(IICADJ_BINARY) + " log sync --log bench.db " +
                                    "--log-server '" + server.conninfo() + "'");
    EXPECT_EQ(ran.status, 1) << ran.out;
    EXPECT_NE(ran.out.find("sent 0 runs"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("1 run set aside, not sent"), std::string::npos) << ran.out;
    ran = test::run_shell(std::string(IICADJ_BINARY) + " log show CM-2 --log bench.db");
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_NE(ran.out.find("not sent: set aside"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("the server refused it"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("operator Jos\\xE9"), std::string::npos) << ran.out;
    // Asked to, it is tried again (and refused again).
    ran = test::run_shell(std::string(IICADJ_BINARY) +
                          " log sync --retry-refused --log bench.db --log-server '" +
                          server.conninfo() + "'");
    EXPECT_NE(ran.out.find("1 run set aside before: tried again"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("set aside: run " + refused.id + " (serial CM-2): the server refused"),
              std::string::npos)
        << ran.out;
    EXPECT_EQ(line->list({}).size(), 2u);
}

// The record of sent runs names the server: a bench moved to another server
// sends it every run, and back on the first one sends nothing twice.
TEST(Server, ABenchMovedToAnotherServerSendsItsRunsThere) {
    test::WorkDir dir;
    test::ServerDatabase first, second;
    {
        auto bench = runlog::open_bench_log("bench.db", true);
        for (int i = 0; i < 3; ++i)
            bench->import_run(
                test::sample_run("M" + std::to_string(i), Outcome::Pass, 1798243200000 + i));
        runrecord::Run simulated = test::sample_run("MSIM", Outcome::Pass, 1798243200009);
        simulated.bus = "simulator";
        bench->import_run(simulated);
    }
    EXPECT_EQ(runlog::sync("bench.db", first.conninfo()).sent, 3);
    runlog::SyncResult moved = runlog::sync("bench.db", second.conninfo());
    EXPECT_EQ(moved.sent, 3) << moved.error;
    EXPECT_EQ(moved.already, 0);
    EXPECT_EQ(runlog::open_server_log(second.conninfo(), false)->list({}).size(), 3u);
    runlog::SyncResult back = runlog::sync("bench.db", first.conninfo());
    EXPECT_EQ(back.sent + back.already + back.waiting, 0);
    // The simulated monitor's run goes only when asked for, once.
    runlog::SyncOptions with_simulated;
    with_simulated.include_simulated = true;
    EXPECT_EQ(runlog::sync("bench.db", first.conninfo(), with_simulated).sent, 1);
    EXPECT_EQ(runlog::sync("bench.db", first.conninfo(), with_simulated).sent, 0);
    EXPECT_EQ(runlog::open_server_log(first.conninfo(), false)->list({}).size(), 4u);
}

// The server as its owner sets it up: a bench's login syncs and can neither
// drop, change nor remove a run; a reader's reads and writes nothing.
TEST(Server, ABenchsRoleMayAddRunsAndNeverDropOrChangeThem) {
    test::WorkDir dir;
    test::ServerDatabase server;
    test::Ran ran = test::run_shell(std::string(IICADJ_BINARY) + " log init-server '" +
                                    server.conninfo() + "'");
    ASSERT_EQ(ran.status, 0) << ran.out;
    EXPECT_NE(ran.out.find("IN ROLE iicadj_bench"), std::string::npos) << ran.out;
    std::random_device random;
    const std::string bench_login = "bench_" + std::to_string(random());
    const std::string reader_login = "reader_" + std::to_string(random());
    {
        runlog::PostgresDatabase admin(server.conninfo());
        admin.execute(
            "CREATE ROLE " + bench_login + " LOGIN PASSWORD 'bench-secret' IN ROLE iicadj_bench",
            {});
        admin.execute(
            "CREATE ROLE " + reader_login + " LOGIN PASSWORD 'reader-secret' IN ROLE iicadj_reader",
            {});
    }
    auto as = [&](const std::string& login) {
        std::string conninfo = server.conninfo();
        std::size_t user = conninfo.find("user=iicadj");
        return conninfo.replace(user, 11, "user=" + login);
    };
    // Two benches' runs of one unit, the later one sent first: the earlier
    // one then takes its place as the unit's first run.
    // Each with its measurements and hooks: the bench's role adds them too.
    for (auto [file, outcome, start] : {std::tuple("later.db", Outcome::Fail, 1798243200000),
                                        std::tuple("earlier.db", Outcome::Pass, 1798243100000)}) {
        runrecord::Run run = test::sample_run("R1", outcome, start);
        test::add_measurements(run);
        test::add_hooks(run);
        runlog::open_bench_log(file, true)->import_run(run);
    }
    ::setenv("PGPASSWORD", "bench-secret", 1);
    for (const char* file : {"later.db", "earlier.db"}) {
        runlog::SyncResult result = runlog::sync(file, as(bench_login));
        EXPECT_TRUE(result.error.empty()) << result.error;
        EXPECT_EQ(result.sent, 1) << file;
    }
    {
        runlog::PostgresDatabase bench(as(bench_login));
        for (const char* sql :
             {"DROP TABLE runs", "UPDATE runs SET outcome = 'pass'", "DELETE FROM runs",
              "DELETE FROM steps", "TRUNCATE runs", "ALTER TABLE runs ADD COLUMN x INTEGER",
              "UPDATE steps SET ok = 1", "DELETE FROM first_runs",
              "UPDATE measurements SET value = 0", "DELETE FROM measurements",
              "UPDATE hooks SET ok = 1", "DELETE FROM hooks"}) {
            std::string error = error_of([&] { bench.execute(sql, {}); });
            EXPECT_NE(error, "") << sql << " was let through";
            bench.rollback();
        }
    }
    ::setenv("PGPASSWORD", "reader-secret", 1);
    {
        auto reader = runlog::open_server_log(as(reader_login), false);
        EXPECT_EQ(reader->stats({}).runs, 2);
        EXPECT_NE(error_of([&] { reader->import_run(test::sample_run("R2", Outcome::Pass, 1)); }),
                  "");
    }
    ::unsetenv("PGPASSWORD");
    auto line = runlog::open_server_log(server.conninfo(), false);
    EXPECT_EQ(line->stats({}).runs, 2);
    EXPECT_EQ(line->stats({}).first_pass, 1);  // the earlier pass, sent second
    for (const runrecord::Run& sent : line->list({}))
        EXPECT_EQ(line->run(sent.id)->hooks.size(), 3u) << sent.id;
    EXPECT_EQ(line->measurement_stats({}).at(0).count, 2);
    runlog::PostgresDatabase admin(server.conninfo());
    admin.execute("DROP ROLE " + bench_login, {});
    admin.execute("DROP ROLE " + reader_login, {});
}

}  // namespace

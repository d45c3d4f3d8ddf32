// A line's server: no password in a connection string or a message, a
// server that is down or unreachable, the sync from a bench by run id, the
// background sender.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "log/bench_log.h"
#include "log/postgres_db.h"
#include "log/sync.h"
#include "log_kit.h"

namespace {

using test::error_of;

using runrecord::Outcome;

TEST(Server, AConnectionStringWithAPasswordIsRefusedWithoutShowingIt) {
    for (const char* conninfo : {"postgresql://line:Hunter2secret@db.example/log",
                                 "host=db.example password=Hunter2secret"}) {
        std::string error = error_of([&] { runlog::PostgresDatabase db(conninfo); });
        EXPECT_NE(error.find("holds a password"), std::string::npos) << error;
        EXPECT_EQ(error.find("Hunter2secret"), std::string::npos) << error;
        error = error_of([&] { runlog::BenchLog log("log.db", conninfo); });
        EXPECT_EQ(error.find("Hunter2secret"), std::string::npos) << error;
    }
    EXPECT_EQ(runlog::describe_server("postgresql://line@db.example:5433/log"),
              "the log server db.example:5433, database log, user line");
}

TEST(Server, AWrongPasswordIsSaidPlainlyAndNeverShown) {
    std::string conninfo = test::test_server();
    ::setenv("PGPASSWORD", "Wrong-Hunter2-secret", 1);
    std::string error = error_of([&] { runlog::open_server_log(conninfo, true); });
    ::unsetenv("PGPASSWORD");
    EXPECT_NE(error.find("refused the password"), std::string::npos) << error;
    EXPECT_EQ(error.find("Hunter2"), std::string::npos) << error;
    // No password at all, where the server asks for one.
    ::setenv("PGPASSFILE", "/nonexistent/pgpass", 1);
    error = error_of([&] { runlog::open_server_log(conninfo, true); });
    EXPECT_NE(error.find("asks for a password"), std::string::npos) << error;
}

TEST(Server, AServerThatIsNotThereIsAClearErrorAndNoWait) {
    test::WorkDir dir;
    std::string nowhere = "host=" + dir.path().string() + " port=5432 user=iicadj dbname=log";
    std::string error = error_of([&] { runlog::open_server_log(nowhere, true, 2); });
    EXPECT_NE(error.find("cannot reach the log server " + dir.path().string()), std::string::npos)
        << error;
}

TEST(Server, SyncSendsEachFinishedRunOnceByItsId) {
    test::WorkDir dir;
    test::ServerDatabase server;
    auto bench = runlog::open_bench_log("bench.db", true);
    auto line = runlog::open_server_log(server.conninfo(), true);
    runrecord::Run a = test::sample_run("A", Outcome::Pass, 1798243200000);
    runrecord::Run b = test::sample_run("B", Outcome::Fail, 1798243300000);
    runrecord::Run cut = test::sample_run("C", Outcome::Pass, 1798243400000);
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
    // Once it ends it goes too.
    cut.outcome = Outcome::Pass;
    bench->finish_run(cut);
    EXPECT_EQ(runlog::sync("bench.db", server.conninfo()).sent, 1);
    EXPECT_EQ(line->list({}).size(), 3u);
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
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(result.waiting, 2);
    EXPECT_EQ(log.store().list({}).size(), 3u);  // the bench went on

    server.resume();
    unit("D");
    result = log.sender()->settle();
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.waiting, 0);
    EXPECT_EQ(on_server(), 4u);
}

}  // namespace

// A line at full tilt: 16 bench processes of 1,000 units each, at the same
// time, into one server, with their own SQLite logs and background senders;
// and the same with the server stopped for a while in the middle. Every run
// arrives exactly once, the figures are right.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "log/bench_log.h"
#include "log/sync.h"
#include "log_kit.h"

namespace {

using runrecord::Outcome;

constexpr int kBenches = 16;
constexpr int kUnits = 1000;

std::string bench_file(int bench) {
    char name[32];
    std::snprintf(name, sizeof name, "bench%d.db", bench);
    return name;
}

// One bench: kUnits units, every tenth failing, its log sent in the
// background; waits for the last send when `settle`.
[[noreturn]] void bench_process(int bench, const std::string& conninfo, bool settle) {
    int status = 0;
    try {
        runlog::BenchLog log(bench_file(bench), conninfo);
        for (int i = 0; i < kUnits; ++i) {
            char serial[32], station[16];
            std::snprintf(serial, sizeof serial, "B%d-%d", bench, i);
            std::snprintf(station, sizeof station, "S%d", bench);
            runrecord::Run run =
                test::sample_run(serial, i % 10 == 9 ? Outcome::Fail : Outcome::Pass,
                                 runrecord::utc_now_ms(), station);
            auto steps = run.steps;
            run.steps.clear();
            log.start(run);
            for (const auto& step : steps) log.step(run, step);
            run.steps = steps;
            log.finish(run);
        }
        if (settle) log.sender()->settle();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench %d: %s\n", bench, error.what());
        status = 1;
    }
    ::_exit(status);
}

std::vector<pid_t> start_benches(const std::string& conninfo, bool settle) {
    std::vector<pid_t> children;
    for (int bench = 0; bench < kBenches; ++bench) {
        pid_t child = ::fork();
        if (child == 0) bench_process(bench, conninfo, settle);
        children.push_back(child);
    }
    return children;
}

void wait_for(const std::vector<pid_t>& children) {
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a bench failed";
    }
}

// Every bench's runs on the server once, nothing else there, the figures
// right.
void expect_all_arrived(const std::string& conninfo) {
    std::set<std::string> bench_ids;
    for (int bench = 0; bench < kBenches; ++bench)
        for (const runrecord::Run& run : runlog::open_bench_log(bench_file(bench), false)->list({}))
            bench_ids.insert(run.id);
    ASSERT_EQ(bench_ids.size(), std::size_t{kBenches * kUnits});
    auto line = runlog::open_server_log(conninfo, false);
    std::set<std::string> line_ids;
    for (const runrecord::Run& run : line->list({})) line_ids.insert(run.id);
    EXPECT_EQ(line_ids, bench_ids);
    auto& db = line->database();
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM runs", {})[0][0], std::to_string(kBenches * kUnits));
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM steps", {})[0][0],
              std::to_string(3 * kBenches * kUnits));
    auto stats = line->stats({});
    EXPECT_EQ(stats.units, kBenches * kUnits);
    EXPECT_EQ(stats.first_pass, kBenches * kUnits * 9 / 10);
    std::set<std::string> stations;
    int units = 0;
    for (const auto& y : stats.yield) {
        stations.insert(y.station);
        units += y.units;
    }
    EXPECT_EQ(stations.size(), std::size_t{kBenches});
    EXPECT_EQ(units, kBenches * kUnits);
    ASSERT_EQ(stats.failing_steps.size(), 1u);
    EXPECT_EQ(stats.failing_steps[0].failures, kBenches * kUnits / 10);
}

TEST(Load, SixteenBenchesIntoOneServerEachRunOnce) {
    test::WorkDir dir;
    test::ServerDatabase server;
    runlog::open_server_log(server.conninfo(), true);  // the tables, as a line sets them up
    wait_for(start_benches(server.conninfo(), true));
    // The background senders sent everything: a sync finds nothing left.
    for (int bench = 0; bench < kBenches; ++bench) {
        auto result = runlog::sync(bench_file(bench), server.conninfo());
        EXPECT_EQ(result.sent + result.already + result.waiting, 0) << bench;
        EXPECT_TRUE(result.error.empty()) << result.error;
    }
    expect_all_arrived(server.conninfo());
}

TEST(Load, AServerStoppedInTheMiddleGetsEverythingOnceAfterSync) {
    test::WorkDir dir;
    test::PrivateServer server;
    std::string conninfo = server.conninfo();
    runlog::open_server_log(conninfo, true);
    auto children = start_benches(conninfo, false);
    // Stopped once a little has arrived; the benches go on without it.
    for (;;) {
        auto rows = runlog::open_server_log(conninfo, false)
                        ->database()
                        .query("SELECT COUNT(*) FROM runs", {});
        if (std::stoi(rows[0][0].value_or("0")) >= kBenches * kUnits / 20) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    server.halt();
    wait_for(children);
    server.resume();
    // `iicadj log sync` on every bench, at the same time.
    std::vector<runlog::SyncResult> results(kBenches);
    std::vector<std::thread> syncs;
    for (int bench = 0; bench < kBenches; ++bench)
        syncs.emplace_back(
            [&, bench] { results[bench] = runlog::sync(bench_file(bench), conninfo); });
    int sent = 0;
    for (int bench = 0; bench < kBenches; ++bench) {
        syncs[bench].join();
        EXPECT_TRUE(results[bench].error.empty()) << results[bench].error;
        EXPECT_EQ(results[bench].waiting, 0);
        sent += results[bench].sent;
    }
    EXPECT_GT(sent, 0) << "the server was down for none of the runs";
    expect_all_arrived(conninfo);
}

}  // namespace

// A line at full tilt: 16 bench processes of 1,000 units each, at the same
// time, into one server, with their own SQLite logs and background senders;
// and the same with the server stopped for a while in the middle. Some
// benches are killed in the middle of a unit and started again (that run
// becomes interrupted and is sent as such); one run holds text the server
// refuses (it is set aside, and holds none of the others back). Every other
// run arrives exactly once, the figures are right.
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
constexpr int kCut = 400;  // where the killed benches die, in that unit
constexpr int kRefusedBench = 7, kRefusedUnit = 123;

bool killed_bench(int bench) { return bench % 4 == 0; }

std::string bench_file(int bench) {
    char name[32];
    std::snprintf(name, sizeof name, "bench%d.db", bench);
    return name;
}

std::string serial_of(int bench, int unit) {
    char serial[32];
    std::snprintf(serial, sizeof serial, "B%d-%d", bench, unit);
    return serial;
}

// One process of a bench: units [first, last), every tenth failing, its log
// sent in the background; dies in the middle of unit `last` when `dies`,
// else waits for the last send when `settle`.
[[noreturn]] void bench_process(int bench, const std::string& conninfo, int first, int last,
                                bool dies, bool settle) {
    int status = 0;
    try {
        runlog::BenchLog log(bench_file(bench), conninfo);
        char station[16];
        std::snprintf(station, sizeof station, "S%d", bench);
        for (int i = first; i < last + (dies ? 1 : 0); ++i) {
            runrecord::Run run =
                test::sample_run(serial_of(bench, i), i % 10 == 9 ? Outcome::Fail : Outcome::Pass,
                                 runrecord::utc_now_ms(), station);
            // Text that is not UTF-8, from before such text was refused
            // where it enters: the server refuses the run.
            if (bench == kRefusedBench && i == kRefusedUnit) run.operator_name = "Jos\xe9";
            auto steps = run.steps;
            run.steps.clear();
            log.start(run);
            if (i == last) {
                log.step(run, steps[0]);
                ::_exit(0);  // the bench killed in the middle of the unit
            }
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

int wait_status(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A bench: one process, or one killed in a unit and then a second one,
// which runs that unit again.
[[noreturn]] void run_bench(int bench, const std::string& conninfo, bool settle) {
    if (!killed_bench(bench)) bench_process(bench, conninfo, 0, kUnits, false, settle);
    pid_t first = ::fork();
    if (first == 0) bench_process(bench, conninfo, 0, kCut, true, false);
    int status = wait_status(first);
    pid_t second = ::fork();
    if (second == 0) bench_process(bench, conninfo, kCut, kUnits, false, settle);
    status |= wait_status(second);
    ::_exit(status);
}

std::vector<pid_t> start_benches(const std::string& conninfo, bool settle) {
    std::vector<pid_t> children;
    for (int b = 0; b < kBenches; ++b) {
        pid_t child = ::fork();
        if (child == 0) run_bench(b, conninfo, settle);
        children.push_back(child);
    }
    return children;
}

void wait_for(const std::vector<pid_t>& children) {
    for (pid_t child : children) EXPECT_EQ(wait_status(child), 0) << "a bench failed";
}

// Every bench's runs on the server once but the refused one, which its
// bench holds set aside; the interrupted runs there as such; nothing else
// there; the figures right.
void expect_all_arrived(const std::string& conninfo) {
    std::set<std::string> bench_ids;
    std::string refused_id;
    int interrupted = 0;
    for (int b = 0; b < kBenches; ++b) {
        auto log = runlog::open_bench_log(bench_file(b), false);
        for (const runrecord::Run& run : log->list({})) {
            if (run.serial == serial_of(kRefusedBench, kRefusedUnit)) {
                refused_id = run.id;
                continue;
            }
            EXPECT_NE(run.outcome, Outcome::Unfinished) << run.serial;
            if (run.outcome == Outcome::Interrupted) ++interrupted;
            bench_ids.insert(run.id);
        }
        std::vector<runlog::SetAside> set_aside = log->set_aside_runs();
        if (b == kRefusedBench) {
            ASSERT_EQ(set_aside.size(), 1u);
            EXPECT_EQ(set_aside[0].run_id, refused_id);
            EXPECT_NE(set_aside[0].reason.find("UTF8"), std::string::npos) << set_aside[0].reason;
        } else {
            EXPECT_TRUE(set_aside.empty()) << b;
        }
    }
    const int killed = kBenches / 4;
    EXPECT_EQ(interrupted, killed);
    ASSERT_EQ(bench_ids.size(), std::size_t{kBenches * kUnits + killed - 1});
    auto line = runlog::open_server_log(conninfo, false);
    std::set<std::string> line_ids;
    for (const runrecord::Run& run : line->list({})) line_ids.insert(run.id);
    EXPECT_EQ(line_ids, bench_ids);
    auto& db = line->database();
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM runs", {})[0][0],
              std::to_string(kBenches * kUnits + killed - 1));
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM steps", {})[0][0],
              std::to_string(3 * (kBenches * kUnits - 1) + killed));
    auto stats = line->stats({});
    EXPECT_EQ(stats.outcomes.interrupted, killed);
    EXPECT_EQ(stats.units, kBenches * kUnits - 1);
    EXPECT_EQ(stats.first_pass, kBenches * kUnits * 9 / 10 - 1);  // the refused one passed
    std::set<std::string> stations;
    int units = 0;
    for (const auto& y : stats.yield) {
        stations.insert(y.station);
        units += y.units;
    }
    EXPECT_EQ(stations.size(), std::size_t{kBenches});
    EXPECT_EQ(units, kBenches * kUnits - 1);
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

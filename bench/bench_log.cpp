// The production log's costs:
//   BM_SqliteStep         one step written to the bench's SQLite file (its
//                         own transaction, as a run writes it): under 1 ms
//   BM_SqliteRun20        a whole run of 20 steps: start, steps, the end on
//                         the disk
//   BM_PostgresPush20     a finished run of 20 steps sent to a PostgreSQL
//                         server on this machine (a throw-away cluster on a
//                         Unix socket, scripts/pg-test-server.sh): at most
//                         1.5 times BM_PostgresPipeline20
//   BM_PostgresPipeline20 the 23 statements such a run took one by one, in
//                         one pipeline: one round trip of the same work
//   BM_PostgresRoundTrip  one statement's round trip, the floor of any
//   BM_StatsMillion       `log stats` over 10^6 runs on SQLite: under 1 s;
//                         made once, so that repetitions measure the same
//   BM_ExportCsv          `iicadj log export --csv` over 10^4 and 10^5 runs
//                         of 20 steps, the built program as a user runs it:
//                         its time and its peak memory (max_rss_mb), which
//                         stays flat in the number of runs
//   BM_MeasurementStats   `iicadj log stats --measurements` over 10^4 and
//                         10^5 runs of a white balance (8 results, 36 on
//                         the way): its time and peak memory, flat in the
//                         number of runs, and the line page's read of the
//                         same with its bins (page_read_ms)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "log/bench_log.h"
#include "log/store.h"

namespace {

namespace fs = std::filesystem;

// A folder for the benchmarks' files and server, removed at the end (kept
// alive until then: the end runs after the static objects are gone).
fs::path temp_folder() {
    static const fs::path* folder = [] {
        // The name is built in a writable string because mkdtemp overwrites the X's in place;
        // `dir` holds the real name only after that call.
        std::string dir = (fs::temp_directory_path() / "iicadj-bench-log-XXXXXX").string();
        if (!::mkdtemp(dir.data())) std::abort();
        auto* path = new fs::path(dir);
        std::atexit([] {
            // The server's folder lies inside this one, so the stop comes before the files are
            // removed.
            std::string stop = "bash " IICADJ_PG_SCRIPT " stop '" + (*folder / "server").string() +
                               "' >/dev/null 2>&1";
            if (std::system(stop.c_str()) != 0)
                std::fputs("the benchmark's server is left running\n", stderr);
            std::error_code ignored;
            // With an error code a failed removal does not throw filesystem_error, which would
            // terminate the process from inside an exit handler.
            fs::remove_all(*folder, ignored);
        });
        return path;
    }();
    return *folder;
}

runrecord::Run run_of(int steps, const std::string& serial) {
    runrecord::Run run;
    run.id = runrecord::new_run_id();
    run.serial = serial;
    run.model = "CM1795.DAT";
    run.model_sha256 = std::string(64, 'a');
    run.station = "S1";
    run.operator_name = "ann";
    run.version = "0.1.0";
    run.bus = "sim";
    run.front_end = "run";
    run.started_ms = runrecord::utc_now_ms();
    for (int i = 1; i <= steps; ++i) {
        runrecord::Step step;
        step.seq = i;
        step.step = "set control";
        step.sent = {0x6E, 0x51, 0x84, 0x03, 0x10, 0x00, 0x80, 0xA5};
        step.read = {0x6F, 0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0xFF, 0x00, 0x80};
        step.milliseconds = 52.1;
        run.steps.push_back(step);
    }
    run.eeprom.push_back({1, "edid", runrecord::Bytes(128, 0x5A), runrecord::Bytes(128, 0x5A), 0});
    run.outcome = runrecord::Outcome::Pass;
    run.exit_status = 0;
    run.ended_ms = run.started_ms + 4000;
    return run;
}

void BM_SqliteStep(benchmark::State& state) {
    fs::path file = temp_folder() / "step.db";
    runlog::BenchLog log(file.string(), "");
    runrecord::Run run = run_of(0, "CM-STEP");
    log.start(run);
    runrecord::Step step = run_of(1, "x").steps[0];
    for (auto _ : state) {
        ++step.seq;
        log.step(run, step);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteStep)->Unit(benchmark::kMicrosecond);

void BM_SqliteRun20(benchmark::State& state) {
    fs::path file = temp_folder() / "run.db";
    runlog::BenchLog log(file.string(), "");
    const runrecord::Run model = run_of(20, "CM-RUN");
    for (auto _ : state) {
        runrecord::Run run = model;
        run.id.clear();
        run.steps.clear();
        run.eeprom.clear();
        log.start(run);
        for (const auto& step : model.steps) log.step(run, step);
        log.eeprom(run, model.eeprom[0]);
        run.steps = model.steps;
        run.outcome = runrecord::Outcome::Pass;
        log.finish(run);
    }
    state.counters["per_step"] = benchmark::Counter(
        20.0 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}
BENCHMARK(BM_SqliteRun20)->Unit(benchmark::kMillisecond);

// Starts the server on the first call and remembers the answer, so a failed start is not tried
// again. An empty result means no server, also when the conninfo file cannot be read.
std::string server() {
    static const std::string conninfo = []() -> std::string {
        std::string dir = (temp_folder() / "server").string();
        if (std::system(("bash " IICADJ_PG_SCRIPT " start '" + dir + "' >/dev/null").c_str()) != 0)
            return "";
        ::setenv("PGPASSFILE", (dir + "/pgpass").c_str(), 1);
        std::ifstream in(dir + "/conninfo");
        std::string line;
        std::getline(in, line);
        return line;
    }();
    return conninfo;
}

void BM_PostgresPush20(benchmark::State& state) {
    if (server().empty()) {
        state.SkipWithError("no PostgreSQL server could be started (apt-get install postgresql)");
        return;
    }
    auto line = runlog::open_server_log(server(), true);
    const runrecord::Run model = run_of(20, "CM-PUSH");
    for (auto _ : state) {
        state.PauseTiming();
        runrecord::Run run = model;
        run.id = runrecord::new_run_id();
        state.ResumeTiming();
        if (!line->import_run(run)) state.SkipWithError("the run was not taken");
    }
}
BENCHMARK(BM_PostgresPush20)->Unit(benchmark::kMillisecond);

// What the push is held against: the statements a run took one by one
// before (the run, each step, the block, the first run: 23 INSERTs), all in
// one pipeline, and a single statement's round trip, the floor of any
// exchange.
void BM_PostgresPipeline20(benchmark::State& state) {
    if (server().empty()) {
        state.SkipWithError("no PostgreSQL server could be started (apt-get install postgresql)");
        return;
    }
    auto line = runlog::open_server_log(server(), true);
    line->database().execute(
        "CREATE TABLE IF NOT EXISTS pipeline_runs (id TEXT PRIMARY KEY, serial TEXT, model TEXT,"
        " started_at TEXT)");
    line->database().execute(
        "CREATE TABLE IF NOT EXISTS pipeline_steps (run_id TEXT, seq INTEGER, step TEXT,"
        " sent TEXT, received TEXT, acknowledged INTEGER, retries INTEGER, milliseconds DOUBLE"
        " PRECISION, ok INTEGER, reason TEXT, PRIMARY KEY (run_id, seq))");
    const runrecord::Run model = run_of(20, "CM-PIPE");
    for (auto _ : state) {
        state.PauseTiming();
        const std::string id = runrecord::new_run_id();
        std::vector<runlog::Statement> statements;
        statements.push_back({"INSERT INTO pipeline_runs VALUES (?, ?, ?, ?)",
                              {id, model.serial, model.model, std::string("2026-12-26")}});
        for (const runrecord::Step& s : model.steps)
            statements.push_back(
                {"INSERT INTO pipeline_steps VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {id, std::int64_t{s.seq}, s.step, runrecord::hex_bytes(s.sent),
                  runrecord::hex_bytes(s.read), std::int64_t{1}, std::int64_t{0}, s.milliseconds,
                  std::int64_t{1}, std::string()}});
        statements.push_back(
            {"INSERT INTO pipeline_steps VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {id, std::int64_t{21}, std::string("edid"), runrecord::hex_bytes(model.eeprom[0].sent),
              runrecord::hex_bytes(model.eeprom[0].read_back), std::int64_t{1}, std::int64_t{0},
              0.0, std::int64_t{1}, std::string()}});
        statements.push_back(
            {"INSERT INTO pipeline_runs VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING",
             {id, model.serial, model.model, std::string("2026-12-26")}});
        state.ResumeTiming();
        line->database().execute_all(statements);
    }
    state.counters["statements"] = 23;
}
BENCHMARK(BM_PostgresPipeline20)->Unit(benchmark::kMillisecond);

void BM_PostgresRoundTrip(benchmark::State& state) {
    if (server().empty()) {
        state.SkipWithError("no PostgreSQL server could be started (apt-get install postgresql)");
        return;
    }
    auto line = runlog::open_server_log(server(), true);
    for (auto _ : state) benchmark::DoNotOptimize(line->database().query("SELECT 1"));
}
BENCHMARK(BM_PostgresRoundTrip)->Unit(benchmark::kMillisecond);

// 10^6 runs over 30 days on 4 stations: each unit's first run, every
// twelfth failing (on one of 8 steps) and run again; a bench fault now and
// then.
void BM_StatsMillion(benchmark::State& state) {
    fs::path file = temp_folder() / "million.db";
    // Made once, whatever the repetitions.
    if (!fs::exists(file)) {
        auto log = runlog::open_bench_log(file.string(), true);
        const std::int64_t start = 1798243200000;
        const char* steps[] = {"wait",     "preset start", "write edid",  "verify edid",
                               "write id", "verify id",    "preset exit", "read edid"};
        runrecord::Run run = run_of(0, "");
        run.eeprom.clear();
        std::vector<runrecord::Run> batch;
        int unit = 0;
        for (int i = 0; i < 1000000; ++i) {
            bool rework = i % 13 == 12;  // the run after a failure
            if (!rework) ++unit;
            bool fails = !rework && unit % 12 == 0;
            bool fault = !fails && i % 97 == 0;
            char serial[24], station[8];
            std::snprintf(serial, sizeof serial, "CM-%d", rework ? unit - 1 : unit);
            std::snprintf(station, sizeof station, "S%d", i % 4 + 1);
            run.id = runrecord::new_run_id();
            run.serial = serial;
            run.station = station;
            run.started_ms = start + std::int64_t{i} * 30 * 86400000 / 1000000;
            run.ended_ms = run.started_ms + 4000;
            run.outcome = fails   ? runrecord::Outcome::Fail
                          : fault ? runrecord::Outcome::BenchFault
                                  : runrecord::Outcome::Pass;
            run.exit_status = fails ? 1 : fault ? 3 : 0;
            run.failed_step = fails || fault ? steps[(i / 7) % 8] : "";
            batch.push_back(run);
            if (batch.size() == 10000) {
                log->import_runs(batch);
                batch.clear();
            }
        }
        log->database().execute("ANALYZE", {});
    }
    auto log = runlog::open_bench_log(file.string(), false);
    for (auto _ : state) {
        runlog::Stats stats = log->stats({});
        benchmark::DoNotOptimize(stats);
        if (stats.runs != 1000000) state.SkipWithError("not 10^6 runs");
    }
}
BENCHMARK(BM_StatsMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

// A log of `runs` runs of 20 steps, made once for each size.
std::string export_log(int runs) {
    fs::path file = temp_folder() / ("export-" + std::to_string(runs) + ".db");
    if (fs::exists(file)) return file.string();
    auto log = runlog::open_bench_log(file.string(), true);
    runrecord::Run run = run_of(20, "");
    std::vector<runrecord::Run> batch;
    for (int i = 0; i < runs; ++i) {
        run.id = runrecord::new_run_id();
        run.serial = "CM-" + std::to_string(i);
        run.started_ms = 1798243200000 + std::int64_t{i} * 1000;
        run.ended_ms = run.started_ms + 4000;
        batch.push_back(run);
        if (batch.size() == 5000) {
            log->import_runs(batch);
            batch.clear();
        }
    }
    log->import_runs(batch);
    return file.string();
}

// The built program run once with `args`, its standard output thrown
// away: whether it ended with status 0, and its peak memory.
struct ProgramRun {
    bool ok = false;
    long max_rss_kb = 0;
};
ProgramRun run_program(std::vector<const char*> args) {
    args.insert(args.begin(), IICADJ_BINARY);
    args.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execv(IICADJ_BINARY, const_cast<char* const*>(args.data()));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, usage.ru_maxrss};
}

void BM_ExportCsv(benchmark::State& state) {
    const int runs = static_cast<int>(state.range(0));
    const std::string file = export_log(runs);
    long max_rss_kb = 0;
    for (auto _ : state) {
        const ProgramRun ran = run_program({"log", "export", "--csv", "--log", file.c_str()});
        if (!ran.ok) state.SkipWithError("export failed");
        max_rss_kb = std::max(max_rss_kb, ran.max_rss_kb);
    }
    state.counters["max_rss_mb"] = static_cast<double>(max_rss_kb) / 1024.0;
    state.SetItemsProcessed(state.iterations() * runs);
}
BENCHMARK(BM_ExportCsv)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A log of `runs` runs at the end of a line, made once for each size: a
// white balance's 8 results and its 36 readings and values on the way, an
// EEPROM step's differing bytes, on two models.
std::string measured_log(int runs) {
    fs::path file = temp_folder() / ("measured-" + std::to_string(runs) + ".db");
    if (fs::exists(file)) return file.string();
    auto log = runlog::open_bench_log(file.string(), true);
    runrecord::Run run = run_of(2, "");
    runrecord::Limits x, y, luminance, none_differ;
    x.low = 0.2811, x.high = 0.2851;
    y.low = 0.2951, y.high = 0.2991;
    luminance.low = 67.9, luminance.high = 72.1;
    none_differ.high = 0;
    std::vector<runrecord::Run> batch;
    for (int i = 0; i < runs; ++i) {
        run.id = runrecord::new_run_id();
        run.serial = "CM-" + std::to_string(i);
        run.model = i % 3 ? "CM1795.DAT" : "CM1564.DAT";
        run.started_ms = 1798243200000 + std::int64_t{i} * 1000;
        run.ended_ms = run.started_ms + 4000;
        const double d = ((i * 7919) % 1001 - 500) / 500.0;  // -1 to 1, spread over the units
        std::vector<runrecord::Measurement>& balance = run.steps[0].measurements;
        balance.clear();
        auto add = [](std::vector<runrecord::Measurement>& to, runrecord::Measurement m) {
            m.seq = static_cast<int>(to.size()) + 1;
            to.push_back(std::move(m));
        };
        for (int r = 1; r <= 6; ++r) {
            const std::string reading = "colour 1 reading " + std::to_string(r) + " ";
            add(balance, runrecord::measured(reading + "x", 0.2831 + d / r / 100, "", {}, true));
            add(balance, runrecord::measured(reading + "y", 0.2971 - d / r / 100, "", {}, true));
            add(balance, runrecord::measured(reading + "Y", 70 + d / r, "cd/m2", {}, true));
            for (const char* gun : {"R-DRIVE", "G-DRIVE", "B-DRIVE"})
                add(balance, runrecord::measured("colour 1 sent " + std::to_string(r) + " " + gun,
                                                 200 + 10 * d / r, "", {}, true));
        }
        add(balance, runrecord::measured("colour 1 x", 0.2831 + 0.0008 * d, "", x));
        add(balance, runrecord::measured("colour 1 y", 0.2971 - 0.0008 * d, "", y));
        add(balance, runrecord::measured("colour 1 Y", 70 + d, "cd/m2", luminance));
        add(balance, runrecord::measured("colour 1 R-DRIVE", 180 + 20 * d, ""));
        add(balance, runrecord::measured("colour 1 G-DRIVE", 190 + 20 * d, ""));
        add(balance, runrecord::measured("colour 1 B-DRIVE", 210 - 20 * d, ""));
        add(balance, runrecord::measured("colour 1 readings", 3 + (i % 4), ""));
        run.steps[1].measurements = {runrecord::measured(
            "edid-write differing", i % 500 == 0 ? 1 : 0, "bytes", none_differ)};
        run.steps[1].measurements[0].seq = 1;
        batch.push_back(run);
        if (batch.size() == 5000) {
            log->import_runs(batch);
            batch.clear();
        }
    }
    log->import_runs(batch);
    return file.string();
}

// `iicadj log stats --measurements` over the log (the database's sums, no
// run held), and the line page's read of the same figures with its bins:
// the time, and the program's peak memory, which stays flat from 10^4 runs
// to 10^5.
void BM_MeasurementStats(benchmark::State& state) {
    const int runs = static_cast<int>(state.range(0));
    const std::string file = measured_log(runs);
    long max_rss_kb = 0;
    for (auto _ : state) {
        const ProgramRun ran = run_program(
            {"log", "stats", "--measurements", "--include-simulated", "--log", file.c_str()});
        if (!ran.ok) state.SkipWithError("stats failed");
        max_rss_kb = std::max(max_rss_kb, ran.max_rss_kb);
    }
    auto log = runlog::open_bench_log(file, false);
    const auto started = std::chrono::steady_clock::now();
    const auto figures = log->measurement_stats({}, 20);
    state.counters["page_read_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    if (figures.size() != 16) state.SkipWithError("not 8 results on 2 models");
    state.counters["max_rss_mb"] = static_cast<double>(max_rss_kb) / 1024.0;
    state.SetItemsProcessed(state.iterations() * runs);
}
BENCHMARK(BM_MeasurementStats)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

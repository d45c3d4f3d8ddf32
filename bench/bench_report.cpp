// The reports' benchmark, over logs of 10^5 and 10^6 runs on SQLite, each
// made once whatever the repetitions:
//   BM_LinePage              `iicadj report --line` over both, the built
//                            program as a user runs it, by turns: its time
//                            (NAME_ms, medians) and peak memory (NAME_mb,
//                            wait4's ru_maxrss); the goals over 10^6 runs
//                            1 s and 40 MB at most, and growth (the time
//                            over 10^6 runs against that over 10^5) x11 at
//                            most
//   BM_LineStatsMillion      its figures of `log stats` alone, in process
//   BM_ControlFinalsMillion  its controls' final values alone, in process
//   BM_LineTrendsMillion     its figures beyond those: what the runs cover,
//                            the units per local day, the first runs cut
//                            into days, three shifts and the last day's
//                            hours with the operators' in the same pass
//   BM_LinePageMillion       the whole page in process, with three shifts
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "log/store.h"
#include "report/line_page.h"
#include "runrecord/local_time.h"

namespace {

namespace fs = std::filesystem;

// `count` runs over 7 days on 4 stations of 2 models, each with 3 steps and
// 3 controls; one unit in ten fails its first run on one of 6 steps and is
// run again.
fs::path line_runs(const fs::path& folder, int count) {
    fs::path file = folder / ("line-" + std::to_string(count) + ".db");
    auto log = runlog::open_bench_log(file.string(), true);
    const std::int64_t start = *runrecord::parse_utc("2026-12-14");
    const char* failing[] = {"preset start", "write edid", "verify edid",
                             "write id",     "verify id",  "preset exit"};
    std::vector<runrecord::Run> batch;
    int unit = 0;
    for (int i = 0; i < count; ++i) {
        bool again = i % 11 == 10;  // the rerun of the unit before
        if (!again) ++unit;
        bool fails = !again && unit % 10 == 0;
        runrecord::Run run;
        run.id = runrecord::new_run_id();
        run.serial = "CM" + std::to_string(again ? unit - 1 : unit);
        run.model = unit % 3 ? "CM1795.DAT" : "CM1564.DAT";
        run.station = "S" + std::to_string(i % 4 + 1);
        run.front_end = "run";
        run.operator_name = "operator " + std::to_string(i % 6);
        run.started_ms = start + std::int64_t{i} * 7 * 86400000 / count;
        run.ended_ms = run.started_ms + 4000;
        run.outcome = fails ? runrecord::Outcome::Fail : runrecord::Outcome::Pass;
        run.exit_status = fails ? 1 : 0;
        if (fails) run.failed_step = failing[(i / 7) % 6];
        for (int s = 1; s <= 3; ++s)
            run.steps.push_back({s,
                                 s == 3 && fails ? run.failed_step : "step",
                                 {0x6E, 0x51, 0x84},
                                 {},
                                 true,
                                 0,
                                 std::nullopt,
                                 std::nullopt,
                                 1.0,
                                 !(s == 3 && fails),
                                 "",
                                 {}});
        run.controls = {{1, "", "code 10", 20 + (i * 7) % 23},
                        {2, "", "code 12", 128 + (i * 13) % 61},
                        {3, "640x480", "H-SIZE", 90 + i % 17}};
        batch.push_back(std::move(run));
        if (batch.size() == 10000) {
            log->import_runs(batch);
            batch.clear();
        }
    }
    log->import_runs(batch);
    log->database().execute("ANALYZE", {});
    return file;
}

// The logs, each made once for every benchmark here, all removed at the
// end.
class Logs {
public:
    Logs() {
        folder_ = (fs::temp_directory_path() / "iicadj-bench-XXXXXX").string();
        if (!::mkdtemp(folder_.data())) folder_.clear();
    }
    ~Logs() {
        std::error_code ignored;
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }
    // The file of `count` runs, or "" when it could not be made.
    std::string file(int count) {
        if (folder_.empty()) return "";
        fs::path path = fs::path(folder_) / ("line-" + std::to_string(count) + ".db");
        if (!fs::exists(path)) path = line_runs(folder_, count);
        return path.string();
    }

private:
    std::string folder_;
};

Logs& logs() {
    static Logs made;
    return made;
}

std::unique_ptr<runlog::Store> million(benchmark::State& state) {
    const std::string file = logs().file(1000000);
    if (file.empty()) {
        state.SkipWithError("no temporary folder");
        return nullptr;
    }
    return runlog::open_bench_log(file, false);
}

// The figures of `log stats` alone, and the controls' final values alone.
void BM_LineStatsMillion(benchmark::State& state) {
    auto log = million(state);
    if (!log) return;
    for (auto _ : state) benchmark::DoNotOptimize(log->stats({}));
}
BENCHMARK(BM_LineStatsMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ControlFinalsMillion(benchmark::State& state) {
    auto log = million(state);
    if (!log) return;
    for (auto _ : state) benchmark::DoNotOptimize(log->control_finals({}));
}
BENCHMARK(BM_ControlFinalsMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LineTrendsMillion(benchmark::State& state) {
    auto log = million(state);
    if (!log) return;
    for (auto _ : state) {
        // The page's own reading, less the two above.
        std::vector<runlog::Covered> covered = log->covered({});
        std::vector<std::int64_t> days = runrecord::local_days(
            *runrecord::parse_utc("2026-12-14"), *runrecord::parse_utc("2026-12-20T23:59"));
        std::vector<std::int64_t> spans = days;
        for (std::size_t d = 0; d + 1 < days.size(); ++d)
            for (int start : {360, 840, 1320})
                spans.push_back(runrecord::local_at(days[d], 0, start));
        for (int hour = 1; hour < 24; ++hour)
            spans.push_back(runrecord::local_at(days[days.size() - 2], 0, 60 * hour));
        std::sort(spans.begin(), spans.end());
        benchmark::DoNotOptimize(covered);
        benchmark::DoNotOptimize(log->units_in({}, days));
        benchmark::DoNotOptimize(log->first_runs_in({}, spans));
    }
}
BENCHMARK(BM_LineTrendsMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole page: what `iicadj report --line` does but for the file, with
// three shifts.
void BM_LinePageMillion(benchmark::State& state) {
    auto log = million(state);
    if (!log) return;
    std::size_t bytes = 0;
    for (auto _ : state) {
        report::LineInput input = report::read_line(*log, {}, {360, 840, 1320});
        std::string page = report::line_page(input);
        bytes = page.size();
        benchmark::DoNotOptimize(page);
        if (input.stats.runs != 1000000) state.SkipWithError("not 10^6 runs");
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LinePageMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

// Starts the built program for the benchmarks from a process of its own,
// forked while this one is still small: a child's peak memory (wait4's
// ru_maxrss) counts the pages it shares with its parent at the fork, so a
// program started from here once the logs are made would be charged with
// this process's memory.
class Starter {
public:
    Starter() {
        int requests[2], answers[2];
        if (::pipe(requests) != 0 || ::pipe(answers) != 0) return;
        pid_t pid = ::fork();
        if (pid < 0) return;
        if (pid == 0) {
            ::close(requests[1]);
            ::close(answers[0]);
            serve(requests[0], answers[1]);
        }
        ::close(requests[0]);
        ::close(answers[1]);
        to_ = requests[1];
        from_ = answers[0];
        pid_ = pid;
    }
    ~Starter() {
        if (pid_ <= 0) return;
        ::close(to_);
        ::close(from_);
        ::waitpid(pid_, nullptr, 0);
    }
    // `iicadj report --line --log FILE -o -`, its output to /dev/null: its
    // time in ms and peak memory in MB, or nothing when it failed.
    std::optional<std::pair<double, double>> line_page(const std::string& file) {
        if (pid_ <= 0) return std::nullopt;
        const std::string request = file + "\n";
        if (::write(to_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            return std::nullopt;
        double answer[3] = {};
        if (::read(from_, answer, sizeof answer) != static_cast<ssize_t>(sizeof answer) ||
            answer[0] == 0)
            return std::nullopt;
        return std::make_pair(answer[1], answer[2]);
    }

private:
    [[noreturn]] static void serve(int in, int out) {
        std::string file;
        char c;
        while (::read(in, &c, 1) == 1) {
            if (c != '\n') {
                file += c;
                continue;
            }
            const auto start = std::chrono::steady_clock::now();
            pid_t child = ::fork();
            if (child == 0) {
                int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 1);
                ::execl(IICADJ_BINARY, IICADJ_BINARY, "report", "--line", "--log", file.c_str(),
                        "-o", "-", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            int status = 0;
            struct rusage usage {};
            ::wait4(child, &status, 0, &usage);
            const auto end = std::chrono::steady_clock::now();
            double answer[3] = {WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1.0 : 0.0,
                                std::chrono::duration<double, std::milli>(end - start).count(),
                                static_cast<double>(usage.ru_maxrss) / 1024.0};
            if (::write(out, answer, sizeof answer) != static_cast<ssize_t>(sizeof answer)) break;
            file.clear();
        }
        ::_exit(0);
    }
    int to_ = -1, from_ = -1;
    pid_t pid_ = -1;
};

Starter starter;  // before any log is made

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_LinePage(benchmark::State& state) {
    const std::pair<const char*, int> sizes[] = {{"page_1e5", 100000}, {"page_1e6", 1000000}};
    std::vector<std::string> files;
    for (const auto& [name, count] : sizes) {
        files.push_back(logs().file(count));
        if (files.back().empty()) {
            state.SkipWithError("no temporary folder");
            return;
        }
    }
    std::vector<double> ms[2], mb[2];
    for (auto _ : state) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            auto page = starter.line_page(files[i]);
            if (!page) {
                state.SkipWithError("the page failed");
                return;
            }
            ms[i].push_back(page->first);
            mb[i].push_back(page->second);
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        state.counters[std::string(sizes[i].first) + "_ms"] = median(ms[i]);
        state.counters[std::string(sizes[i].first) + "_mb"] = median(mb[i]);
    }
    state.counters["growth"] = median(ms[1]) / median(ms[0]);
}
BENCHMARK(BM_LinePage)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

// The reports' benchmark:
//   BM_LinePageMillion       `iicadj report --line` over 10^6 runs on SQLite
//                            (the figures, the controls' histograms, the
//                            page): under 5 s
//   BM_LineStatsMillion      its figures of `log stats` alone
//   BM_ControlFinalsMillion  its controls' final values alone
//   BM_LineTrendsMillion     its figures beyond those: what the runs cover,
//                            the units per local day, the first runs cut
//                            into days, three shifts and the last day's
//                            hours, the operators
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "log/store.h"
#include "report/line_page.h"
#include "runrecord/local_time.h"

namespace {

namespace fs = std::filesystem;

// 10^6 runs over 7 days on 4 stations of 2 models, each with 3 steps and 3
// controls; one unit in ten fails its first run on one of 6 steps and is
// run again.
fs::path million_runs(const fs::path& folder) {
    fs::path file = folder / "line.db";
    auto log = runlog::open_bench_log(file.string(), true);
    const std::int64_t start = *runrecord::parse_utc("2026-12-14");
    const char* failing[] = {"preset start", "write edid", "verify edid",
                             "write id",     "verify id",  "preset exit"};
    std::vector<runrecord::Run> batch;
    int unit = 0;
    for (int i = 0; i < 1000000; ++i) {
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
        run.started_ms = start + std::int64_t{i} * 7 * 86400000 / 1000000;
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
    log->database().execute("ANALYZE", {});
    return file;
}

// The million runs, made once for every benchmark here and removed at the
// end.
class MillionRuns {
public:
    MillionRuns() {
        folder_ = (fs::temp_directory_path() / "iicadj-bench-XXXXXX").string();
        if (::mkdtemp(folder_.data())) file_ = million_runs(folder_).string();
    }
    ~MillionRuns() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // The log, or nothing when it could not be made.
    std::unique_ptr<runlog::Store> open() const {
        return file_.empty() ? nullptr : runlog::open_bench_log(file_, false);
    }

private:
    std::string folder_, file_;
};

std::unique_ptr<runlog::Store> million(benchmark::State& state) {
    static MillionRuns runs;
    auto log = runs.open();
    if (!log) state.SkipWithError("no temporary folder");
    return log;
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
        benchmark::DoNotOptimize(log->operators({}));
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

}  // namespace

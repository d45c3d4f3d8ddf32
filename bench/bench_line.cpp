// A unit's cycle by recipe, the sample's (presence, preset start, the EDID
// stamped, written and verified, the manufacturer ID written and verified,
// preset exit), against the pauses it prescribes; `iicadj run` from its
// start to its first bus transfer; and `iicadj run` of the sample's unit as
// a whole process on the real clock, its log on TMPDIR; the bench's log
// of many such units, its bytes a unit (BM_LogBytesAUnit).
//
// Counters, per cycle:
//   prescribed_ms  the pauses asked of the clock (it passes them at once)
//   beyond_ms      the time the cycle took beyond them
//   beyond_%       beyond_ms as a share of prescribed_ms (the goal: under 2)
// and BM_RunProcess's, medians over its runs (IICADJ_BENCH_BASELINE=/path/to
// /an/older/iicadj adds that build's, run by turns with this one's):
//   wall_ms        from the start to the end of the process
//   beyond_%       what it took beyond the prescribed pauses (the goal: 2
//                  at most, on the simulator and the I2C test adapter)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "app/cli/options.h"
#include "app/production/line_command.h"
#include "bench_machine.h"
#include "bus/i2c_dev.h"
#include "bus/simulated_bus.h"
#include "bus/simulated_i2c.h"
#include "line/bus_recorder.h"
#include "line/recipe.h"
#include "line/run.h"
#include "link/lptport.h"
#include "log/store.h"
#include "log/values.h"
#include "model/fileio.h"
#include "model/record.h"
#include "platform/headless.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

SFD sample_model() {
    const std::string bytes = read_file(fs::path(IICADJ_DEMO_DIR) / "CM1795.SFD");
    SfdBytes record{};
    std::copy(bytes.begin(), bytes.end(), record.begin());
    return decode_sfd(record);
}

line::Recipe sample_recipe() {
    auto parsed = line::parse_recipe(read_file(fs::path(IICADJ_DEMO_DIR) / "CM1795-recipe.txt"));
    return std::get<line::Recipe>(parsed);
}

line::Unit a_unit() {
    line::Unit unit;
    unit.serial = "7A1K40322";
    unit.week = 23;
    unit.year = unit.this_year = 2026;
    return unit;
}

// Runs the sample recipe on the installed machine once a iteration.
void cycles(benchmark::State& state, bench::PauseClock& clock, line::StepKeys& keys,
            line::BusRecorder& recorder) {
    FDATA = sample_model();
    line::Recipe recipe = sample_recipe();
    if (line::check_recipe(recipe, FDATA, "CM1795.DAT", true))
        throw std::runtime_error("the sample recipe does not check");
    const line::Unit unit = a_unit();
    Clock::duration total{};
    const auto asked_before = clock.asked();
    for (auto _ : state) {
        const auto start = Clock::now();
        runrecord::Run run;
        line::run_recipe(recipe, unit, clock, keys, recorder, run);
        total += Clock::now() - start;
        if (run.exit_status != 0) throw std::runtime_error("the unit failed: " + run.reason);
    }
    const double n = static_cast<double>(state.iterations());
    const double prescribed = static_cast<double>((clock.asked() - asked_before).count()) / n;
    const double beyond = std::chrono::duration<double, std::milli>(total).count() / n;
    state.counters["prescribed_ms"] = prescribed;
    state.counters["beyond_ms"] = beyond;
    state.counters["beyond_%"] = 100.0 * beyond / prescribed;
}

void BM_UnitCycleSimulated(benchmark::State& state) {
    bench::PauseClock clock;
    line::StepKeys keys(clock);
    line::BusRecorder recorder;
    bus::SimulatedBus sim({}, &clock);
    sim.monitor().record_limit = 16;
    sim.attach(&recorder);
    pc::HeadlessMachine machine(clock, &sim, nullptr, &keys);
    port_find();
    cycles(state, clock, keys, recorder);
}
BENCHMARK(BM_UnitCycleSimulated)->Unit(benchmark::kMillisecond);

void BM_UnitCycleOverI2c(benchmark::State& state) {
    bench::PauseClock clock;
    line::StepKeys keys(clock);
    line::BusRecorder recorder;
    bus::SimulatedI2cAdapter adapter;
    adapter.monitor().record_limit = 16;
    auto dev = bench::open_adapter(adapter);
    dev->attach(&recorder);
    adapter.bus().set_clock(&clock);
    pc::HeadlessMachine machine(clock, nullptr, dev.get(), &keys);
    port_find();
    cycles(state, clock, keys, recorder);
}
BENCHMARK(BM_UnitCycleOverI2c)->Unit(benchmark::kMillisecond);

// `iicadj run` of a recipe whose one step is a presence check, on the
// simulated monitor: reading the recipe, opening the bus, loading and
// checking the model, the unit's run written to the bench's log, the check
// itself. Its pause passes at once. The counter to_first_transfer_ms is the
// time from the start to the first transfer (the goal: under 10 ms); the
// benchmark's own time adds the end record after the transfer, which waits
// for the disk (the record is on it before the run reports), so with the log
// on a slow disk that time is mostly that wait; TMPDIR=/dev/shm leaves it
// out.
void BM_RunToFirstTransfer(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("iicadj-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(IICADJ_DEMO_DIR) / "CM1795.SFD", dir / "CM1795.SFD",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(IICADJ_DEMO_DIR) / "MNT.WRK", dir / "MNT.WRK",
                  fs::copy_options::overwrite_existing);
    std::ofstream(dir / "R.txt") << "wait\n";
    const fs::path home = fs::current_path();
    fs::current_path(dir);
    const char* argv[] = {"iicadj", "run", "R.txt", "--log", "log.db"};
    const app::Options options = app::parse_options(5, argv);
    std::FILE* out = std::fopen("/dev/null", "w");
    // The run's first pause follows its first transfer (the presence check's
    // 5 ms): the wall time to it is the start-to-first-transfer figure,
    // apart from the end record that follows.
    struct FirstPause : bench::PauseClock {
        std::optional<std::chrono::steady_clock::time_point> at;
        void sleep(std::chrono::milliseconds duration) override {
            if (!at) at = std::chrono::steady_clock::now();
            PauseClock::sleep(duration);
        }
    };
    double to_first_ms = 0;
    for (auto _ : state) {
        FirstPause clock;
        const auto start = std::chrono::steady_clock::now();
        if (app::run_line(options, clock, out, out) != 0)
            throw std::runtime_error("the run did not pass");
        if (clock.at)
            to_first_ms += std::chrono::duration<double, std::milli>(*clock.at - start).count();
    }
    state.counters["to_first_transfer_ms"] =
        benchmark::Counter(to_first_ms, benchmark::Counter::kAvgIterations);
    std::fclose(out);
    fs::current_path(home);
    fs::remove_all(dir);
}
BENCHMARK(BM_RunToFirstTransfer)->Unit(benchmark::kMillisecond);

// The pauses the sample recipe prescribes for a unit: a run on a clock
// whose sleeps pass at once; its record in `run`.
double prescribed_ms(bool i2c, runrecord::Run& run) {
    bench::PauseClock clock;
    line::StepKeys keys(clock);
    line::BusRecorder recorder;
    line::Recipe recipe = sample_recipe();
    // The model after the machine, which starts with the system's state
    // cleared.
    if (i2c) {
        bus::SimulatedI2cAdapter adapter;
        auto dev = bench::open_adapter(adapter);
        dev->attach(&recorder);
        adapter.bus().set_clock(&clock);
        pc::HeadlessMachine machine(clock, nullptr, dev.get(), &keys);
        port_find();
        FDATA = sample_model();
        line::run_recipe(recipe, a_unit(), clock, keys, recorder, run);
    } else {
        bus::SimulatedBus sim({}, &clock);
        sim.attach(&recorder);
        pc::HeadlessMachine machine(clock, &sim, nullptr, &keys);
        port_find();
        FDATA = sample_model();
        line::run_recipe(recipe, a_unit(), clock, keys, recorder, run);
    }
    if (run.exit_status != 0) throw std::runtime_error("the unit failed: " + run.reason);
    return static_cast<double>(clock.asked().count());
}

// One `iicadj run` of the sample's unit in `folder`: its wall time in ms,
// or nothing when it did not pass.
std::optional<double> run_process(const std::string& binary, const fs::path& folder, bool i2c) {
    const std::string log = (folder / "log.db").string();
    std::vector<std::string> args = {binary,  "run", "CM1795-recipe.txt", "--serial", "7A1K40322",
                                     "--log", log};
    if (i2c) args.push_back("--i2c-sim");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&files, folder.c_str());
    const auto start = Clock::now();
    pid_t child = -1;
    int failed = ::posix_spawn(&child, binary.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (failed != 0) return std::nullopt;
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto end = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_RunProcess(benchmark::State& state, bool i2c) {
    const fs::path dir =
        fs::temp_directory_path() / ("iicadj-bench-process-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const char* name : {"CM1795.SFD", "MNT.WRK", "CM1795-recipe.txt"})
        fs::copy_file(fs::path(IICADJ_DEMO_DIR) / name, dir / name,
                      fs::copy_options::overwrite_existing);
    runrecord::Run record;
    const double prescribed = prescribed_ms(i2c, record);
    std::vector<std::pair<std::string, std::string>> binaries = {{"", IICADJ_BINARY}};
    if (const char* baseline = std::getenv("IICADJ_BENCH_BASELINE"); baseline && *baseline)
        binaries.emplace_back("baseline_", baseline);
    std::vector<std::vector<double>> walls(binaries.size());
    for (auto _ : state) {
        for (std::size_t b = 0; b < binaries.size(); ++b) {
            // Each its own log, as a bench's.
            const fs::path folder = dir / std::to_string(b);
            fs::create_directories(folder);
            for (const char* name : {"CM1795.SFD", "MNT.WRK", "CM1795-recipe.txt"})
                fs::copy_file(dir / name, folder / name, fs::copy_options::overwrite_existing);
            std::optional<double> wall = run_process(binaries[b].second, folder, i2c);
            if (!wall) {
                state.SkipWithError((binaries[b].second + " run did not pass").c_str());
                fs::remove_all(dir);
                return;
            }
            walls[b].push_back(*wall);
        }
    }
    state.counters["prescribed_ms"] = prescribed;
    for (std::size_t b = 0; b < binaries.size(); ++b) {
        const double wall = median(walls[b]);
        state.counters[binaries[b].first + "wall_ms"] = wall;
        state.counters[binaries[b].first + "beyond_%"] = 100.0 * (wall - prescribed) / prescribed;
    }
    fs::remove_all(dir);
}
BENCHMARK_CAPTURE(BM_RunProcess, simulator, false)->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunProcess, i2c_simulator, true)
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);

// The bench's log of 2,000 units of the sample, each its run as `run`
// writes it (its start with its steps, then its end), one after the other
// on one bench: the file's bytes a unit (the goal: 1.5 KB at most), its
// pages in use once closed.
void BM_LogBytesAUnit(benchmark::State& state) {
    constexpr int kUnits = 2000;
    runrecord::Run record;
    prescribed_ms(false, record);
    record.bus = "i2c:/dev/i2c-3";  // a real bench's, so that each unit is a first run too
    record.model_sha256 = std::string(64, '5');
    record.station = "S1";
    record.version = "0.1.0";
    record.front_end = "run";
    const fs::path dir =
        fs::temp_directory_path() / ("iicadj-bench-log-size-" + std::to_string(::getpid()));
    double bytes = 0;
    for (auto _ : state) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string file = (dir / "log.db").string();
        {
            auto log = runlog::open_bench_log(file, true);
            runrecord::Run run = record;
            for (int i = 0; i < kUnits; ++i) {
                run.id = runrecord::new_run_id();
                run.serial = "7A1K" + std::to_string(40000 + i);
                run.started_ms = 1798243200000 + std::int64_t{i} * 40000;
                run.ended_ms = run.started_ms + 600;
                log->begin_run(run);
                log->finish_run(run);
            }
        }
        auto log = runlog::open_bench_log(file, false);
        auto pages = log->database().query(
            "SELECT (SELECT page_count FROM pragma_page_count()) -"
            " (SELECT freelist_count FROM pragma_freelist_count()),"
            " (SELECT page_size FROM pragma_page_size())");
        bytes = static_cast<double>(runlog::figure(pages.at(0).at(0)) *
                                    runlog::figure(pages.at(0).at(1)));
    }
    fs::remove_all(dir);
    state.counters["bytes_a_unit"] = bytes / kUnits;
}
BENCHMARK(BM_LogBytesAUnit)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

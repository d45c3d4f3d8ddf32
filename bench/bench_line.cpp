// A unit's cycle by recipe, the sample's (presence, preset start, the EDID
// stamped, written and verified, the manufacturer ID written and verified,
// preset exit), against the pauses it prescribes; and `iicadj run` from its
// start to its first bus transfer.
//
// Counters, per cycle:
//   prescribed_ms  the pauses asked of the clock (it passes them at once)
//   beyond_ms      the time the cycle took beyond them
//   beyond_%       beyond_ms as a share of prescribed_ms (the goal: under 2)
#include <benchmark/benchmark.h>
#include <unistd.h>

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
    auto opened = bus::I2cDev::open(adapter.device(), adapter);
    auto dev = std::move(std::get<std::unique_ptr<bus::I2cDev>>(opened));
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

}  // namespace

// `iicadj get 10 12 16 18 1A`: five Get VCP Feature exchanges on the
// standard DDC/CI path, against the floor the standard's waits make on a
// monitor that answers at once: 40 ms from each request to the read of its
// reply (link_timing::kReplyWaitMs) and 50 ms after each reply before the
// next request (kAfterReplyMs), 5 x 40 + 4 x 50 = 400 ms. On the line level
// (the byte layer on the simulated parallel-port adapter, 10 us pauses) and
// on the message level (each message one I2C_RDWR request that the test
// adapter clocks out bit by bit, as a kernel bit-banging DDC adapter would).
// The goal: within 10 % of the floor.
//
// Counters, per run of the five:
//   floor_ms  the standard's waits between the first request and the last reply
//   waits_ms  the waits asked of the clock
//   total_ms  the whole run on the bus's timeline: the waits, the clock
//             periods, the accesses to the simulated adapter
//   over_%    total_ms beyond floor_ms, as a share of it
// The benchmark's own time is what simulating the bus costs on this machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "bench_machine.h"
#include "bus/i2c_dev.h"
#include "bus/simulated_bus.h"
#include "bus/simulated_i2c.h"
#include "link/ddcci.h"
#include "link/timing.h"

namespace {

using bench::EdidMachine;
using bench::PauseClock;

constexpr unsigned char kCodes[] = {0x10, 0x12, 0x16, 0x18, 0x1A};
constexpr int kCount = static_cast<int>(sizeof kCodes);

constexpr double kFloorMs =
    kCount * link_timing::kReplyWaitMs + (kCount - 1) * link_timing::kAfterReplyMs;

double ms(std::chrono::nanoseconds t) {
    return std::chrono::duration<double, std::milli>(t).count();
}

// One run of the five: what the clock was asked, and the bus's timeline.
template <typename Timeline>
void run_five(const PauseClock& clock, Timeline timeline, double& waits, double& total) {
    settle_standard();  // the last run's wait after its reply is not this run's
    const auto clock_at = clock.now();
    const auto line_at = timeline();
    for (unsigned char code : kCodes)
        if (get_vcp(code).status != ReplyStatus::Good) throw std::runtime_error("no good reply");
    waits += ms(clock.now() - clock_at);
    total += ms(timeline() - line_at);
}

void report(benchmark::State& state, double waits, double total) {
    const double n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = kFloorMs;
    state.counters["waits_ms"] = waits / n;
    state.counters["total_ms"] = total / n;
    state.counters["over_%"] = 100.0 * (total / n - kFloorMs) / kFloorMs;
}

void BM_GetFiveOverTheLines(benchmark::State& state) {
    bus::SimulatedBus sim;
    sim.monitor().record_limit = 16;
    EdidMachine m(&sim, nullptr);
    sim.set_clock(&m.clock);
    double waits = 0, total = 0;
    for (auto _ : state)
        run_five(
            m.clock, [&] { return sim.now(); }, waits, total);
    report(state, waits, total);
}
BENCHMARK(BM_GetFiveOverTheLines)->Unit(benchmark::kMillisecond);

void BM_GetFiveOverI2c(benchmark::State& state) {
    bus::SimulatedI2cAdapter adapter;
    adapter.monitor().record_limit = 16;
    auto dev = bench::open_adapter(adapter);
    EdidMachine m(nullptr, dev.get());
    adapter.bus().set_clock(&m.clock);
    double waits = 0, total = 0;
    for (auto _ : state)
        run_five(
            m.clock, [&] { return adapter.bus().now(); }, waits, total);
    report(state, waits, total);
}
BENCHMARK(BM_GetFiveOverI2c)->Unit(benchmark::kMillisecond);

}  // namespace

// The whole EDID write and verify (kx4_edid) over a Linux I2C bus: the
// message path on the test adapter, each message one I2C_RDWR request that
// the adapter clocks out bit by bit to the simulated monitor as a kernel
// bit-banging DDC adapter would (10 us half periods, about 50 kHz). Against
// the pauses the operation prescribes: 5 ms after the presence check and
// 50 ms after each of the nine messages, 455 ms in all. The same run on the
// line level (the byte layer on the simulated parallel-port adapter, 5 us
// half periods) beside it.
//
// Counters, per run of kx4_edid:
//   prescribed_ms  the pauses asked of the clock
//   bus_ms         the time the bus was busy on the simulated timeline: the
//                  clock periods, the accesses to the simulated adapter and
//                  any waits on a stretched clock (what the run would take
//                  beyond the pauses on hardware this fast)
//   bus_%          bus_ms as a share of prescribed_ms
//   transfers      I2C_RDWR requests (message path)
// The benchmark's own time is what simulating the bus costs on this machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "bench_machine.h"
#include "bus/i2c_dev.h"
#include "bus/simulated_bus.h"
#include "bus/simulated_i2c.h"
#include "link/eeprom.h"
#include "link/lptport.h"
#include "model/fileio.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "screen/screen.h"

namespace {

using bench::EdidMachine;
using bench::PauseClock;

// The bus's busy time so far: its timeline beyond the clock.
double bus_ms(const bus::SimulatedBus& sim, const PauseClock& clock) {
    return std::chrono::duration<double, std::milli>(sim.now() - bus::Nanos(clock.now())).count();
}

void run_edid() {
    if (kx4_edid() != 0) throw std::runtime_error("the EDID did not verify");
}

void report(benchmark::State& state, const PauseClock& clock, double bus) {
    double n = static_cast<double>(state.iterations());
    double prescribed = static_cast<double>(clock.asked().count()) / n;
    state.counters["prescribed_ms"] = prescribed;
    state.counters["bus_ms"] = bus / n;
    state.counters["bus_%"] = 100.0 * bus / n / prescribed;
}

void BM_EdidOverI2c(benchmark::State& state) {
    bus::SimulatedI2cAdapter adapter;
    adapter.monitor().record_limit = 16;
    auto dev = bench::open_adapter(adapter);
    EdidMachine m(nullptr, dev.get());
    adapter.bus().set_clock(&m.clock);
    for (auto _ : state) run_edid();
    report(state, m.clock, bus_ms(adapter.bus(), m.clock));
    state.counters["transfers"] =
        static_cast<double>(adapter.transfers) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EdidOverI2c)->Unit(benchmark::kMillisecond);

void BM_EdidOverTheLines(benchmark::State& state) {
    bus::SimulatedBus sim;
    sim.monitor().record_limit = 16;
    EdidMachine m(&sim, nullptr);
    sim.set_clock(&m.clock);
    for (auto _ : state) run_edid();
    report(state, m.clock, bus_ms(sim, m.clock));
}
BENCHMARK(BM_EdidOverTheLines)->Unit(benchmark::kMillisecond);

}  // namespace

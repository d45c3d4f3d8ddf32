// The whole EDID write and verify (kx4_edid: presence check, eight block
// writes, the read request, 128 bytes read back, the dump, the report and the
// key that ends it) against the pauses it prescribes: 5 ms after the presence
// check and 50 ms after each of the nine messages, 455 ms in all.
//
// Counters, per run of kx4_edid:
//   prescribed_ms  the pauses asked of the clock (the virtual clock records them)
//   beyond_ms      the time the run took beyond them
//   beyond_%       beyond_ms as a share of prescribed_ms
// and on the real-port path also
//   bus_clock_ms   the bus driver's half-period pauses (count x 5 us)
//   explained_%    the share of beyond_ms those pauses account for
#include <benchmark/benchmark.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "bench_machine.h"
#include "bus/ppdev.h"
#include "bus/simulated_bus.h"
#include "link/eeprom.h"
#include "link/lptport.h"
#include "link/timing.h"
#include "model/fileio.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "screen/screen.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::EdidMachine;
using bench::PauseClock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One kx4_edid; its wall time.
Clock::duration one_run() {
    auto start = Clock::now();
    int errors = kx4_edid();
    auto took = Clock::now() - start;
    if (errors != 0) throw std::runtime_error("the EDID did not verify");
    return took;
}

void report(benchmark::State& state, double prescribed, double beyond) {
    state.counters["prescribed_ms"] = prescribed;
    state.counters["beyond_ms"] = beyond;
    state.counters["beyond_%"] = 100.0 * beyond / prescribed;
}

// The simulated adapter and monitor on the virtual clock: the pauses cost no
// time, so all the time a run takes is time beyond them.
void BM_EdidSimulated(benchmark::State& state) {
    bus::SimulatedBus sim;
    sim.monitor().record_limit = 16;
    EdidMachine m(&sim);
    sim.set_clock(&m.clock);
    Clock::duration total{};
    for (auto _ : state) total += one_run();
    double n = static_cast<double>(state.iterations());
    report(state, static_cast<double>(m.clock.asked().count()) / n, ms(total) / n);
}
BENCHMARK(BM_EdidSimulated)->Unit(benchmark::kMillisecond);

// The port's system calls, answered by the simulated adapter and monitor.
class SimulatedPortSystem : public bus::PortSystem {
public:
    int open(const char*) override { return 3; }
    int ioctl(int, unsigned long request, void* argument) override {
        auto* byte = static_cast<unsigned char*>(argument);
        if (request == PPWDATA) sim.write(0, *byte);
        if (request == PPRSTATUS) *byte = sim.read(1);
        ++calls;
        return 0;
    }
    int close(int) override { return 0; }
    // The real monotonic clock: the port's pauses busy-wait on it.
    bus::Nanos now() override { return std::chrono::steady_clock::now().time_since_epoch(); }

    bus::SimulatedBus sim;
    std::uint64_t calls = 0;
};

// Counts the bus driver's pauses on their way to the port.
class CountingPort : public pc::PortBackend {
public:
    explicit CountingPort(pc::PortBackend& port) : port_(port) {}
    std::uint16_t lpt1_base() override { return port_.lpt1_base(); }
    std::uint8_t read(unsigned offset) override { return port_.read(offset); }
    void write(unsigned offset, std::uint8_t value) override { port_.write(offset, value); }
    void pause(std::chrono::microseconds us) override {
        paused += us;
        port_.pause(us);
    }
    std::chrono::microseconds paused{0};

private:
    pc::PortBackend& port_;
};

struct RealPortPath {
    explicit RealPortPath(pc::Clock* real_clock = nullptr) {
        auto opened = bus::PpdevPort::open("/dev/parport0", system);
        port = std::move(std::get<std::unique_ptr<bus::PpdevPort>>(opened));
        counting = std::make_unique<CountingPort>(*port);
        m = std::make_unique<EdidMachine>(counting.get(), nullptr, real_clock);
        system.sim.monitor().record_limit = 16;
    }
    SimulatedPortSystem system;
    std::unique_ptr<bus::PpdevPort> port;
    std::unique_ptr<CountingPort> counting;
    std::unique_ptr<EdidMachine> m;
};

void report_bus_clock(benchmark::State& state, const CountingPort& port, double beyond) {
    double bus_clock =
        static_cast<double>(port.paused.count()) / 1000.0 / static_cast<double>(state.iterations());
    state.counters["bus_clock_ms"] = bus_clock;
    state.counters["explained_%"] = 100.0 * bus_clock / beyond;
}

// The ppdev backend with its busy-waited half periods, the 50 ms pauses on
// the virtual clock: the run's time is all beyond them.
void BM_EdidRealPortPath(benchmark::State& state) {
    RealPortPath path;
    Clock::duration total{};
    for (auto _ : state) total += one_run();
    double n = static_cast<double>(state.iterations());
    double beyond = ms(total) / n;
    report(state, static_cast<double>(path.m->clock.asked().count()) / n, beyond);
    report_bus_clock(state, *path.counting, beyond);
}
BENCHMARK(BM_EdidRealPortPath)->Unit(benchmark::kMillisecond);

// The same with the program's real clock: the pauses are slept, and what the
// run takes beyond 455 ms includes how late each sleep wakes.
void BM_EdidRealPortPathRealClock(benchmark::State& state) {
    pc::RealClock real;
    RealPortPath path(&real);
    const double prescribed =
        link_timing::kMessagePauseMs + 9.0 * link_timing::kEepromMessagePauseMs;
    Clock::duration total{};
    for (auto _ : state) total += one_run();
    double beyond = ms(total) / static_cast<double>(state.iterations()) - prescribed;
    report(state, prescribed, beyond);
    report_bus_clock(state, *path.counting, beyond);
}
BENCHMARK(BM_EdidRealPortPathRealClock)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();

}  // namespace

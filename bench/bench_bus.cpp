// Bytes per second through IIC_SEND on the simulated bus, and the port
// accesses each byte costs.
#include <benchmark/benchmark.h>

#include "bench_machine.h"
#include "bus/simulated_bus.h"
#include "link/ddcout.h"
#include "link/iic.h"

namespace {

void run_sends(benchmark::State& state, const bus::Faults& faults) {
    bench::Machine m(faults);
    bus::SimulatedBus& sim = m.sim;
    sim.monitor().record_limit = 16;
    IIC_START(0x6E);
    std::uint64_t bytes = 0;
    auto before = sim.counts;
    int value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(IIC_SEND(value));
        value = (value + 0x35) & 0xFF;
        ++bytes;
    }
    IIC_STOP();
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    double n = static_cast<double>(bytes);
    state.counters["reads/byte"] = static_cast<double>(sim.counts.reads - before.reads) / n;
    state.counters["writes/byte"] = static_cast<double>(sim.counts.writes - before.writes) / n;
    state.counters["pauses/byte"] = static_cast<double>(sim.counts.pauses - before.pauses) / n;
}

void BM_IicSend(benchmark::State& state) { run_sends(state, {}); }
BENCHMARK(BM_IicSend);

// The monitor holding the clock for 200 us before each acknowledge and after
// every byte.
void BM_IicSendStretched(benchmark::State& state) {
    bus::Faults stretched;
    stretched.stretch = 200;
    run_sends(state, stretched);
}
BENCHMARK(BM_IicSendStretched);

// A whole set-control message, with its 5 ms pause on the virtual clock.
void BM_SetVcp(benchmark::State& state) {
    bench::Machine m;
    m.sim.monitor().record_limit = 16;
    for (auto _ : state) benchmark::DoNotOptimize(set_vcp(0x10, 0x40));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetVcp);

}  // namespace

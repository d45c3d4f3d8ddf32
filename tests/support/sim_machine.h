// A test machine on the simulated adapter and monitor, the bus timed by the
// machine's virtual clock.
#pragma once

#include "bus/simulated_bus.h"
#include "support/harness.h"

namespace test {

struct SimMachine {
    explicit SimMachine(const bus::Faults& faults = {}) : bus(faults), t(bus) {
        bus.set_clock(&t.clock);
    }

    bus::Monitor& monitor() { return bus.monitor(); }

    bus::SimulatedBus bus;
    TestMachine t;
};

// Faults set by `set`, e.g. faults([](bus::Faults& f) { f.late = 3; }).
template <typename Set>
bus::Faults faults(Set set) {
    bus::Faults f;
    set(f);
    return f;
}

// The bytes of a transfer, without the acknowledges.
inline std::vector<std::uint8_t> values(const bus::Transfer& transfer) {
    std::vector<std::uint8_t> out;
    for (const bus::WireByte& b : transfer.bytes) out.push_back(b.value);
    return out;
}

}  // namespace test

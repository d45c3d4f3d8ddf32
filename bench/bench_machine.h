// A machine for benchmarks: the simulated adapter and monitor, a clock whose
// sleeps pass at once, no keys, a display that shows nothing and a silent
// speaker. The link's line globals point at the port as start-up finds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "bus/simulated_bus.h"
#include "link/lptport.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace bench {

class InstantClock : public pc::Clock {
public:
    std::chrono::microseconds now() const override { return now_; }
    void sleep(std::chrono::milliseconds duration) override { now_ += duration; }

private:
    std::chrono::microseconds now_{0};
};

class NoKeys : public pc::KeySource {
public:
    // A wait for a key ends the run: a benchmark types nothing.
    std::optional<std::uint16_t> next_key(std::optional<std::chrono::milliseconds>) override {
        throw pc::RunStopped{"a benchmark waited for a key"};
    }
};

class NoDisplay : public pc::Presenter {
public:
    int video_mode() override { return 3; }
    void begin() override {}
    void present(const pc::ScreenImage&) override {}
};

class Silence : public pc::Speaker {
public:
    void sound(unsigned) override {}
    void nosound() override {}
};

struct Machine {
    explicit Machine(const bus::Faults& faults = {}) : sim(faults, &clock) {
        wport = static_cast<short>(pc::peek(0x40, 8));
        rport = static_cast<short>(wport + 1);
    }

    InstantClock clock;
    NoKeys keys;
    NoDisplay display;
    Silence speaker;
    bus::SimulatedBus sim;
    pc::Machine machine{pc::Devices{&display, &keys, &clock, &speaker, &sim}};
    pc::MachineScope scope{machine};
};

}  // namespace bench

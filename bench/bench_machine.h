// Machines for benchmarks. Machine: the simulated adapter and monitor, a
// clock whose sleeps pass at once, no keys, a display
// that shows nothing and a silent speaker. EdidMachine: the same around a
// given port or message bus, for the EDID write and verify, with Enter for
// its closing key. The link's line globals point at the port as start-up
// finds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "bus/i2c_dev.h"
#include "bus/simulated_bus.h"
#include "bus/simulated_i2c.h"
#include "link/lptport.h"
#include "model/fileio.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "screen/screen.h"

namespace bench {

// Sleeps pass at once: the clock is the sum of the pauses the run asked for.
class PauseClock : public pc::Clock {
public:
    std::chrono::microseconds now() const override { return now_; }
    void sleep(std::chrono::milliseconds duration) override { now_ += duration; }
    std::chrono::milliseconds asked() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now_);
    }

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

struct Machine {
    explicit Machine(const bus::Faults& faults = {}) : sim(faults, &clock) { port_find(); }

    PauseClock clock;
    NoKeys keys;
    pc::NoScreen display;
    pc::SilentSpeaker speaker;
    bus::SimulatedBus sim;
    pc::Machine machine{pc::Devices{&display, &keys, &clock, &speaker, &sim}};
    pc::MachineScope scope{machine};
};

// Enter, whenever a key is wanted: it ends the run after the report. None
// comes while the program is busy.
class EnterKeys : public pc::KeySource {
public:
    std::optional<std::uint16_t> typed_meanwhile() override { return std::nullopt; }
    std::optional<std::uint16_t> next_key(std::optional<std::chrono::milliseconds>) override {
        return pc::key::kEnter;
    }
};

// The machine for kx4_edid on `port` (nullptr: none) or `messages`, with the
// model's EDID in FDATA; on `real_clock` when given, else on its PauseClock.
struct EdidMachine {
    explicit EdidMachine(pc::PortBackend* port, pc::MessageBus* messages = nullptr,
                         pc::Clock* real_clock = nullptr)
        : machine(pc::Devices{&display, &keys, real_clock ? real_clock : &clock, &speaker, port,
                              messages}) {
        port_find();
        video_seg = pc::video_memory(pc::kColourSegment);
        for (int a = 0; a < 128; ++a)
            FDATA.DDC_Data.DATA[a] = static_cast<std::int8_t>(a * 37 + 11);
    }
    PauseClock clock;
    EnterKeys keys;
    pc::NoScreen display;
    pc::SilentSpeaker speaker;
    pc::Machine machine;
    pc::MachineScope scope{machine};
};

// The simulated I2C adapter's device, opened as the program opens a bus.
inline std::unique_ptr<bus::I2cDev> open_adapter(bus::SimulatedI2cAdapter& adapter) {
    auto opened = bus::I2cDev::open(adapter.device(), adapter);
    return std::move(std::get<std::unique_ptr<bus::I2cDev>>(opened));
}

}  // namespace bench

// A machine with no terminal, for running the system's functions where
// nobody watches a screen or types a key: the bench check, a command line
// for a production line. The bus is the caller's: a port backend for the
// line level (the simulator, a real port) or a message bus (an I2C adapter
// the kernel drives).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/outward.h"

namespace pc {

// A display nobody looks at, colour 80x25: the system draws into video
// memory as ever (Machine::screen() reads it back) and nothing is shown.
class NoScreen : public Presenter {
public:
    int video_mode() override { return 3; }
    void begin() override {}
    void present(const ScreenImage&) override {}
};

// A keyboard nobody types on: no key ever comes, and a wait for one ends at
// once with none (the machine then stops the run: RunStopped).
class NoKeys : public KeySource {
public:
    std::optional<std::uint16_t> next_key(std::optional<std::chrono::milliseconds>) override {
        return std::nullopt;
    }
    bool attended() const override { return false; }
};

// NoScreen, NoKeys and a silent speaker, with the caller's clock and bus
// (both outlive it), installed for its lifetime as MachineScope installs a
// machine: the system's globals start afresh, and the system's functions run
// on it until it goes. `port` nullptr: no LPT1; a machine with a message
// bus has none. `keys`, when given (it outlives the machine), stands in for
// NoKeys: a run that bounds the system's waits by pressing Esc for them.
class HeadlessMachine {
public:
    HeadlessMachine(Clock& clock, PortBackend* port, MessageBus* messages = nullptr,
                    KeySource* keys = nullptr)
        : machine_(Devices{&screen_, keys != nullptr ? keys : &keys_, &clock, &speaker_, port,
                           messages}),
          scope_(machine_) {}
    HeadlessMachine(const HeadlessMachine&) = delete;
    HeadlessMachine& operator=(const HeadlessMachine&) = delete;

    Machine& machine() { return machine_; }

private:
    NoScreen screen_;
    NoKeys keys_;
    SilentSpeaker speaker_;
    Machine machine_;
    MachineScope scope_;
};

}  // namespace pc

// The link: the bus the command line chooses, built and owned as one piece.
// One of three: the simulated adapter and monitor (the default), a real
// parallel port through ppdev (--lpt), or an I2C bus through i2c-dev (--i2c;
// --i2c-sim the simulated monitor behind a test adapter); with the trace and
// VCD writers attached to it once start-up goes on. Whoever runs the system
// builds a machine around port() and messages().
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/cli/options.h"
#include "bus/i2c_dev.h"
#include "bus/ppdev.h"
#include "bus/simulated_bus.h"
#include "bus/simulated_i2c.h"
#include "platform/outward.h"

namespace app {

// The chosen backend, and the trace and VCD writers attached to it once
// start-up goes on: the trace is written out as each transfer ends, the VCD
// at each stop. Its end (close, or destruction) flushes the writers and, on a
// real port, writes 0 to the data register and releases the port.
class Link {
public:
    // One of the three ways onto the bus (link.cpp).
    class Backend;

    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Opens (truncates) the trace and VCD files `options` name and attaches
    // their writers; called once start-up will go on, so that a run that
    // ends before leaves the files as they were. An error text (no program
    // name, no line end) when a file cannot be written; nothing is attached
    // then.
    std::string open_traces(const Options& options);

    // Ends the run: flushes the writers, lets a real port go. Returns a text
    // (no program name, no line end) for each trace file that could not be
    // written completely. Later calls do nothing.
    std::vector<std::string> close();

    // The port backend; on the message path one with no LPT1 behind it.
    pc::PortBackend& port();
    // The message-level bus of --i2c (and --i2c-sim); nullptr on the line
    // level.
    pc::MessageBus* messages();
    bus::SimulatedBus* simulator();  // nullptr unless the simulator
    bus::PpdevPort* real_port();     // nullptr unless --lpt
    bus::I2cDev* i2c();              // nullptr unless --i2c(-sim)
    // The test adapter of --i2c-sim, nullptr otherwise.
    bus::SimulatedI2cAdapter* i2c_adapter();
    // The system calls of a real port (its monotonic clock); nullptr
    // unless --lpt.
    bus::PortSystem* port_system();

    // For a signal handler: writes out what the trace files hold (the VCD of
    // the transfer under way) and lets go of a real port at once
    // (async-signal-safe, noexcept).
    void emergency_release() noexcept;

private:
    friend std::variant<std::unique_ptr<Link>, std::string> open_link(
        const Options&, const pc::Clock&, bus::PortSystem*, bus::I2cSystem*, bus::ClaimWait*);
    explicit Link(std::unique_ptr<Backend> backend);

    struct Files;
    // The writers outlive the backend that tells them of the bus.
    std::unique_ptr<Files> files_;
    std::unique_ptr<Backend> backend_;
    bool closed_ = false;
};

// Builds the backend `options` choose, timed by `clock` (both outlive the
// Link); the trace files are left for open_traces. `system` and
// `i2c_system` replace the kernel's calls (tests); nullptr: the kernel. An
// error text (no program name, no line end) says why it could not: the
// device cannot be opened or claimed, or is no usable I2C bus. A real port
// that another holds is waited for as `wait` says (nullptr: 5 s, no one
// told; bus/ppdev.h).
std::variant<std::unique_ptr<Link>, std::string> open_link(const Options& options,
                                                           const pc::Clock& clock,
                                                           bus::PortSystem* system = nullptr,
                                                           bus::I2cSystem* i2c_system = nullptr,
                                                           bus::ClaimWait* wait = nullptr);

}  // namespace app

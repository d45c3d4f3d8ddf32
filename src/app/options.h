// The platform's command line and the bus it chooses:
//   iicadj [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]
//          [--bus-delay US] [--trace FILE] [--vcd FILE]
//   iicadj --check [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]
//          [--bus-delay US] [--trace FILE]
//   iicadj --list-buses | --help | --version
// and, not listed in the help, `--keytest`: a diagnostic screen that shows
// the value of every key typed instead of running the system, and
// `--i2c-sim[=FAULT,...]`: the message path on the simulated monitor behind a
// kernel-style bit-banging adapter (bus/simulated_i2c.h), for tests and for
// trying the path without hardware. The system itself takes no arguments;
// these only choose its machine.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "bus/faults.h"
#include "bus/i2c_dev.h"
#include "bus/ppdev.h"
#include "bus/simulated_bus.h"
#include "bus/simulated_i2c.h"
#include "platform/outward.h"

namespace app {

enum class Action {
    Run,        // build the backend and run the program
    Check,      // check the bench and report on stdout (app/check.h)
    ListBuses,  // print the machine's I2C buses, exit 0
    Help,       // print help, exit 0
    Version,    // print the version, exit 0
    Usage,      // a bad command line: `error` and the usage on stderr, exit 2
};

struct Options {
    Action action = Action::Run;
    std::string lpt;       // a ppdev device
    std::string i2c;       // an i2c-dev device
    bool i2c_sim = false;  // the simulated monitor behind a bit-banging I2C adapter
    // Neither of the three: the simulated adapter and monitor.
    bus::Faults faults;        // of the simulated monitor
    bus::I2cRoots roots;       // where --i2c and --list-buses look (tests move them)
    std::string etc = "/etc";  // where --check looks for what loads a module at boot
    // --bus-delay: the least every pause of the line-level bus lasts, in us
    // (a slower clock for a monitor that needs one); 0: the system's own.
    unsigned bus_delay = 0;
    std::string trace;      // bus trace file, or empty
    std::string vcd;        // VCD file, or empty
    bool key_test = false;  // the key test screen instead of the system
    std::string error;      // for Usage
};

Options parse_options(int argc, const char* const* argv);

// Refuses, as a bad command line, trace files that would overwrite a file
// start-up reads (the work file "MNT.WRK" in the current directory, the model
// file it names) or each other, or that start-up would read as one of them
// (a new file of the name it looks for). Files are compared by where they
// are (device and inode), not by how they are named.
void check_trace_files(Options& options);

std::string usage_text();  // "usage: iicadj ...\n"
std::string help_text();   // usage, the options, the faults
std::string version_text();

// Answers --list-buses, --help, --version and a bad command line on
// `out`/`err` and returns the exit status; -1 when the program is to run.
// `system` replaces the kernel's i2c-dev calls for --list-buses (tests).
int answer(const Options& options, std::FILE* out, std::FILE* err,
           bus::I2cSystem* system = nullptr);

// The chosen port backend, and the trace and VCD writers attached to it once
// start-up goes on: the trace is written out as each transfer ends, the VCD
// at each stop. Its end (close, or destruction) flushes the writers and, on a
// real port, writes 0 to the data register and releases the port.
class Link {
public:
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
    pc::MessageBus* messages() { return i2c_.get(); }
    bus::SimulatedBus* simulator() { return sim_.get(); }  // nullptr unless the simulator
    bus::PpdevPort* real_port() { return ppdev_.get(); }   // nullptr unless --lpt
    bus::I2cDev* i2c() { return i2c_.get(); }              // nullptr unless --i2c(-sim)
    // The test adapter of --i2c-sim, nullptr otherwise.
    bus::SimulatedI2cAdapter* i2c_adapter() { return i2c_sim_.get(); }
    // The system calls of a real port (its monotonic clock); nullptr
    // unless --lpt.
    bus::PortSystem* port_system() { return port_system_; }

    // For a signal handler: writes out what the trace files hold (the VCD of
    // the transfer under way) and lets go of a real port at once
    // (async-signal-safe, noexcept).
    void emergency_release() noexcept;

private:
    friend std::variant<std::unique_ptr<Link>, std::string> open_link(const Options&,
                                                                      const pc::Clock&,
                                                                      bus::PortSystem*,
                                                                      bus::I2cSystem*);
    Link() = default;

    struct Files;
    std::unique_ptr<Files> files_;
    bool closed_ = false;
    std::unique_ptr<bus::LinuxPortSystem> system_;
    bus::PortSystem* port_system_ = nullptr;
    std::unique_ptr<bus::SimulatedBus> sim_;
    std::unique_ptr<bus::PpdevPort> ppdev_;
    std::unique_ptr<bus::LinuxI2cSystem> i2c_system_;
    std::unique_ptr<bus::SimulatedI2cAdapter> i2c_sim_;
    std::unique_ptr<bus::I2cDev> i2c_;
    std::unique_ptr<pc::PortBackend> no_port_;  // the message path's
};

// Builds the backend `options` choose, timed by `clock` (both outlive the
// Link); the trace files are left for open_traces. `system` and
// `i2c_system` replace the kernel's calls (tests); nullptr: the kernel. An
// error text (no program name, no line end) says why it could not: the
// device cannot be opened or claimed, or is no usable I2C bus.
std::variant<std::unique_ptr<Link>, std::string> open_link(const Options& options,
                                                           const pc::Clock& clock,
                                                           bus::PortSystem* system = nullptr,
                                                           bus::I2cSystem* i2c_system = nullptr);

}  // namespace app

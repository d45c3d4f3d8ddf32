// The platform's command line and the port backend it chooses:
//   iicadj [--check] [--lpt DEVICE | --sim FAULT[,FAULT...]] [--bus-delay US]
//          [--trace FILE] [--vcd FILE]
//   iicadj --help | --version
// and, not listed in the help, `--keytest`: a diagnostic screen that shows
// the value of every key typed instead of running the system. The system
// itself takes no arguments; these only choose its machine.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "bus/faults.h"
#include "bus/ppdev.h"
#include "bus/simulated_bus.h"
#include "platform/outward.h"

namespace app {

enum class Action {
    Run,      // build the backend and run the program
    Check,    // check the bench and report on stdout (app/check.h)
    Help,     // print help, exit 0
    Version,  // print the version, exit 0
    Usage,    // a bad command line: `error` and the usage on stderr, exit 2
};

struct Options {
    Action action = Action::Run;
    std::string lpt;     // a ppdev device; empty: the simulated monitor
    bus::Faults faults;  // of the simulated monitor
    // --bus-delay: the least every pause of the bus lasts, in us (a slower
    // clock for a monitor that needs one); 0: the system's own pause.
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

// Answers --help, --version and a bad command line on `out`/`err` and returns
// the exit status; -1 when the program is to run.
int answer(const Options& options, std::FILE* out, std::FILE* err);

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

    pc::PortBackend& port();
    bus::SimulatedBus* simulator() { return sim_.get(); }  // nullptr on a real port
    bus::PpdevPort* real_port() { return ppdev_.get(); }   // nullptr on the simulator
    // The system calls of a real port (its monotonic clock); nullptr on the
    // simulator.
    bus::PortSystem* port_system() { return port_system_; }

    // For a signal handler: writes out what the trace files hold (the VCD of
    // the transfer under way) and lets go of a real port at once
    // (async-signal-safe, noexcept).
    void emergency_release() noexcept;

private:
    friend std::variant<std::unique_ptr<Link>, std::string> open_link(const Options&,
                                                                      const pc::Clock&,
                                                                      bus::PortSystem*);
    Link() = default;

    struct Files;
    std::unique_ptr<Files> files_;
    bool closed_ = false;
    std::unique_ptr<bus::LinuxPortSystem> system_;
    bus::PortSystem* port_system_ = nullptr;
    std::unique_ptr<bus::SimulatedBus> sim_;
    std::unique_ptr<bus::PpdevPort> ppdev_;
};

// Builds the backend `options` choose, timed by `clock` (both outlive the
// Link); the trace files are left for open_traces. `system` replaces the
// kernel's calls (tests); nullptr: the kernel. An error text (no program
// name, no line end) says why it could not: the device cannot be opened or
// claimed.
std::variant<std::unique_ptr<Link>, std::string> open_link(const Options& options,
                                                           const pc::Clock& clock,
                                                           bus::PortSystem* system = nullptr);

}  // namespace app

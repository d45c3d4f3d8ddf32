#include "app/program/terminal_program.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <variant>

#include "app/bench/link.h"
#include "app/program/key_test.h"
#include "app/program/port_wait.h"
#include "app/program/program_log.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "shell/adjust.h"
#include "terminal/display.h"
#include "terminal/keyboard.h"
#include "terminal/session.h"

namespace app {

namespace {

// Down the screen's last column while the simulated monitor is in use, and
// on standard error at the end.
constexpr char kSimulatedLabel[] = "SIMULATED MONITOR";
constexpr char kSimulatedNote[] =
    "iicadj: this run talked to the simulated monitor, not to a real one (no --lpt or --i2c)\n";

// The note at the end, when a signal ends the run (async-signal-safe).
void say_simulated(void*) {
    [[maybe_unused]] ssize_t n = ::write(2, kSimulatedNote, sizeof kSimulatedNote - 1);
}

// Lets go of a real port from a signal handler (async-signal-safe).
void release_port(void* link) { static_cast<Link*>(link)->emergency_release(); }

}  // namespace

int run_program(const Options& options, pc::Clock& clock) {
    if (!::isatty(STDIN_FILENO)) {
        std::fputs(
            "iicadj: standard input is not a terminal; iicadj needs a terminal to read "
            "the keys from\n",
            stderr);
        return 1;
    }
    if (!terminal::is_controlling_terminal(STDIN_FILENO)) {
        std::fputs(
            "iicadj: the terminal is not iicadj's controlling terminal (was it started by "
            "setsid?), so Ctrl+C and the terminal's size changes would not reach it; start "
            "iicadj from a shell in that terminal\n",
            stderr);
        return 1;
    }

    std::unique_ptr<Link> link;
    {
        // A port that another holds is waited for a while, Esc giving up.
        PortWait port_wait(options.lpt, stderr, STDIN_FILENO);
        auto opened = open_link(options, clock, nullptr, nullptr, &port_wait.wait());
        if (auto* error = std::get_if<std::string>(&opened)) {
            std::fprintf(stderr, "iicadj: %s\n", error->c_str());
            const bus::ClaimWait& wait = port_wait.wait();
            return wait.timed_out || wait.given_up ? kExitPortHeld : 2;
        }
        link = std::move(std::get<std::unique_ptr<Link>>(opened));
    }
    std::unique_ptr<ProgramLog> program_log;
    try {
        program_log = open_program_log(options, *link);
    } catch (const runlog::Error& error) {
        std::fprintf(stderr, "iicadj: %s\n", error.what());
        return 2;
    }

    int status = 0;
    bool ran = false;  // past the start-up checks, on the system
    std::string deferred;
    {
        terminal::Session session;
        terminal::add_signal_cleanup(release_port, link.get());
        terminal::Display display(session, terminal::profile_from_environment(),
                                  terminal::locale_from_environment());
        terminal::Keyboard keyboard(session, display, &clock);
        // "EDID Write OK !!" on the simulator looks like the real thing.
        const bool simulated = link->simulator() || link->i2c_adapter();
        if (simulated) display.set_label(kSimulatedLabel);
        terminal::Bell bell(session);
        pc::Machine machine(
            pc::Devices{&display, &keyboard, &clock, &bell, &link->port(), link->messages()});
        {
            pc::MachineScope scope(machine);
            try {
                // The trace files are written from here on only: a display
                // that start-up refuses ends the run before, and leaves
                // them as they were.
                if (VideoModeAccepted(VideoMode())) {
                    if (std::string error = link->open_traces(options); !error.empty()) {
                        pc::stderr_puts(("iicadj: " + error + "\n").c_str());
                        pc::exit_program(2);
                    }
                    ran = !options.key_test;
                    if (ran && simulated) terminal::add_signal_cleanup(say_simulated, nullptr);
                }
                if (options.key_test)
                    key_test();
                else
                    system_main();
            } catch (const pc::ProgramExit& exit) {
                status = exit.status;
            }
        }
        session.restore();
        terminal::remove_signal_cleanup(release_port, link.get());
        terminal::remove_signal_cleanup(say_simulated, nullptr);
        deferred = machine.deferred_stderr;
        // The refusal start-up printed on standard output, which may be a
        // file or nothing at all: its reason on standard error.
        if (std::string why = display.refusal(); !why.empty()) deferred += "iicadj: " + why + "\n";
    }
    // Flushes the traces; a real port gets 0 and is released.
    for (const std::string& failure : link->close()) deferred += "iicadj: " + failure + "\n";
    if (ran && (link->simulator() || link->i2c_adapter())) deferred += kSimulatedNote;
    if (program_log)
        for (const std::string& failure : program_log->end(status))
            deferred += "iicadj: " + failure + "\n";
    std::fflush(stdout);
    std::fputs(deferred.c_str(), stderr);
    return status;
}

}  // namespace app

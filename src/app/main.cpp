// The program: the platform's command line, the machine built from its
// devices, then the system.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/check.h"
#include "app/line_command.h"
#include "app/link.h"
#include "app/log_command.h"
#include "app/operator_station.h"
#include "app/options.h"
#include "app/port_wait.h"
#include "app/program_log.h"
#include "app/readback.h"
#include "app/report_command.h"
#include "app/trace_files.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "shell/adjust.h"
#include "shell/screen.h"
#include "terminal/display.h"
#include "terminal/keyboard.h"
#include "terminal/session.h"

namespace {

// Diagnostic screen (--keytest): a row of sample cells, then the value of
// every key typed, in hex. For checking a terminal; Ctrl+C ends it.
void key_test() {
    SetSegment();  // the video check of start-up, with its message and status
    std::uint8_t* video = video_seg;
    auto put = [video](int column, int row, const char* text, std::uint8_t attribute) {
        for (int i = 0; text[i] && column + i < pc::kColumns; ++i) {
            video[row * 160 + (column + i) * 2] = static_cast<std::uint8_t>(text[i]);
            video[row * 160 + (column + i) * 2 + 1] = attribute;
        }
    };
    pc::bios_cursor_shape(1, 0);
    put(0, 0, " KEY TEST  (Ctrl+C ends) ", 0x1F);
    put(0, 2, "\xC9\xCD\xBB", 0x1F);
    put(3, 2, "\xB0\xB1\xB2", 0x4E);
    put(6, 2, "\x01\x7F", 0x06);
    put(8, 2, "BLINK", 0x8A);
    int count = 0;
    std::string history;
    for (;;) {
        int key = pc::bioskey(0);
        ++count;
        char line[40];
        std::snprintf(line, sizeof line, "N=%d LAST=%04X      ", count, key & 0xFFFF);
        put(0, 4, line, 0x07);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X ", key & 0xFFFF);
        history = (hex + history).substr(0, 75);
        put(0, 6, history.c_str(), 0x07);
    }
}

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
void release_port(void* link) { static_cast<app::Link*>(link)->emergency_release(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "log")
        return app::log_main(argc - 1, argv + 1, stdout, stderr);
    if (argc > 1 && std::string(argv[1]) == "report")
        return app::report_main(argc - 1, argv + 1, stdout, stderr);
    app::Options options = app::parse_options(argc, argv);
    app::check_trace_files(options);
    if (int status = app::answer(options, stdout, stderr); status >= 0) return status;
    if (options.action == app::Action::Read) {
        pc::RealClock clock;  // no terminal: get, caps, save, restore
        return app::run_read_command(options, clock, stdout, stderr);
    }
    if (options.action == app::Action::Station) {
        pc::RealClock clock;
        return app::run_station(options, clock, stdout, stderr);
    }
    if (options.action == app::Action::LineRun) {
        // A unit by recipe, without a terminal.
        pc::RealClock clock;
        return app::run_line(options, clock, stdout, stderr);
    }
    if (options.action == app::Action::Check) {
        // No screen, no keys: the bench check needs no terminal.
        pc::RealClock clock;
        return app::run_check(options, clock, stdout, stderr);
    }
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

    pc::RealClock clock;
    std::unique_ptr<app::Link> link;
    {
        // A port that another holds is waited for a while, Esc giving up.
        app::PortWait port_wait(options.lpt, stderr, STDIN_FILENO);
        auto opened = app::open_link(options, clock, nullptr, nullptr, &port_wait.wait());
        if (auto* error = std::get_if<std::string>(&opened)) {
            std::fprintf(stderr, "iicadj: %s\n", error->c_str());
            const bus::ClaimWait& wait = port_wait.wait();
            return wait.timed_out || wait.given_up ? app::kExitPortHeld : 2;
        }
        link = std::move(std::get<std::unique_ptr<app::Link>>(opened));
    }
    std::unique_ptr<app::ProgramLog> program_log;
    try {
        program_log = app::open_program_log(options, *link);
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

/*
 * Takes one colour setting from the parsed command line to a balanced monitor, printed readings
 * and an exit status. A series of refusals comes first, in the order model, target, link, trace
 * files, colorimeter, terminal, so a bad model or target is reported before the bus is opened. The
 * balance itself runs in colour::balance_screen, inside a terminal session and an installed
 * machine, and leaves its result in a Balance. That result becomes text and a status only after
 * the terminal is restored, so the lines do not fall into the screen.
 */
#include "app/colour/balance_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <memory>
#include <variant>

#include "app/bench/light_bench.h"
#include "app/bench/link.h"
#include "colour/balance_screen.h"
#include "link/lptport.h"
#include "model/fileio.h"
#include "platform/machine.h"
#include "terminal/display.h"
#include "terminal/keyboard.h"
#include "terminal/session.h"

namespace app {

namespace {

// The signal cleanup hands back the bare pointer it was registered with, so that pointer must be a
// Link* and the link must live until the cleanup is removed.
void release_port(void* link) { static_cast<Link*>(link)->emergency_release(); }

// Why the work file's model cannot be balanced here, or empty; the model
// is the current one after it (until a machine is installed, which starts
// the system's globals afresh: `load` is used again there).
std::string model_refusal(int colour_setting, ModelLoad& load) {
    // `load` is filled on a refusal too: the messages below take their file and model names from
    // it, and run_balance uses it again later.
    load = model_load();
    switch (load.outcome) {
        case ModelLoad::Outcome::NoWorkFile:
            return "no work file MNT.WRK here: run balance in the model's work folder";
        case ModelLoad::Outcome::NameTooLong:
            return "the work file's model name is longer than 22 characters";
        case ModelLoad::Outcome::NoModelFile:
            return "no model file " + load.file + " for the work file's model " + load.name;
        case ModelLoad::Outcome::TooShort:
            return "the model file " + load.file + " is too short";
        case ModelLoad::Outcome::Loaded:
            break;
    }
    // balance_refusal is given only the setting number, so the model it judges must be made
    // current first.
    model_use(load);
    return colour::balance_refusal(colour_setting);
}

}  // namespace

// The three faults leave the switch together and share status 3; the other outcomes have a status
// of their own.
int balance_status(const colour::Balance& balance) {
    switch (balance.outcome) {
        case colour::Balance::Outcome::Balanced:
            return 0;
        case colour::Balance::Outcome::NotReached:
            return 1;
        case colour::Balance::Outcome::Stopped:
            return 4;
        case colour::Balance::Outcome::InstrumentFault:
        case colour::Balance::Outcome::PatternFault:
        case colour::Balance::Outcome::MonitorFault:
            break;
    }
    return 3;
}

// Works for a balance that ended early as well: with no readings the result is still one line, the
// outcome.
std::vector<std::string> balance_lines(const colour::Balance& b, int colour_setting) {
    std::vector<std::string> lines;
    int n = 0;
    for (const colour::BalanceReading& r : b.readings) {
        std::string text = fmt::format(
            "reading {}  {:<8} x {:.4f}  y {:.4f}  Y {:.2f} cd/m2  dxy {:.4f}", ++n,
            r.field.words(), r.reading.yxy.x, r.reading.yxy.y, r.reading.yxy.Y, r.distance());
        // dY is a fraction of the luminance, shown signed and in per cent: 0.034 prints as "dY
        // +3.4 %".
        if (r.luminance_checked) text += fmt::format("  dY {:+.1f} %", r.dY * 100);
        // The three values belong to the stage the reading was taken in, so the names follow it:
        // the drives for Stage::Drives, the biases otherwise.
        const auto& names =
            r.stage == colour::Stage::Drives ? colour::kDriveIndices : colour::kBiasIndices;
        for (int i = 0; i < 3; ++i)
            text += "  " + colour::control_name(names[i]) + " " + std::to_string(r.values[i]);
        text += r.within ? "  within" : "";
        lines.push_back(text);
    }
    std::string end;
    switch (b.outcome) {
        case colour::Balance::Outcome::Balanced:
            // The wording follows not_kept: "balanced and stored in colour setting 2", or
            // "balanced and set (...) in colour setting 2" when the monitor may lose the values.
            end =
                fmt::format("balanced and {} colour setting {}: R-DRIVE {}  G-DRIVE {}  B-DRIVE {}",
                            b.not_kept ? "set (the monitor lists no save: it may not keep them) in"
                                       : "stored in",
                            colour_setting, b.drives[0], b.drives[1], b.drives[2]);
            // A negative first black level means there are none to show. Only the first is tested,
            // so the three must be set together.
            if (b.black_levels[0] >= 0)
                end += fmt::format("  R-BIAS {}  G-BIAS {}  B-BIAS {}", b.black_levels[0],
                                   b.black_levels[1], b.black_levels[2]);
            if (b.lowered_to) end += fmt::format(" (white lowered to {:.1f} cd/m2)", *b.lowered_to);
            break;
        case colour::Balance::Outcome::Stopped:
            end = "stopped: the values are left as they were sent, nothing is stored";
            break;
        default:
            end = "not balanced: " + b.reason;
            break;
    }
    // `took` counts microseconds: 83400000 prints as "83.4 s". The plural is dropped for exactly
    // one reading.
    lines.push_back(end + fmt::format(" ({} reading{}, {:.1f} s)", b.readings.size(),
                                      b.readings.size() == 1 ? "" : "s",
                                      static_cast<double>(b.took.count()) / 1e6));
    return lines;
}

// The order of the locals matters: the light bench is opened on *link, so the link is declared
// first and destroyed after it.
int run_balance(const Options& options, pc::Clock& clock, std::FILE* out, std::FILE* err) {
    ModelLoad model;
    if (std::string why = model_refusal(options.colour, model); !why.empty()) {
        std::fprintf(err, "iicadj: %s\n", why.c_str());
        return 2;
    }
    if (std::string why = colour::target_refusal(options.target_x, options.target_y);
        !why.empty()) {
        std::fprintf(err, "iicadj: --target: %s\n", why.c_str());
        return 2;
    }
    auto opened = open_link(options, clock);
    if (auto* error = std::get_if<std::string>(&opened)) {
        std::fprintf(err, "iicadj: %s\n", error->c_str());
        return 3;
    }
    std::unique_ptr<Link> link = std::move(std::get<std::unique_ptr<Link>>(opened));
    // A trace file that cannot be opened counts as a bad command line, status 2, although the link
    // is already open; a link that cannot be opened gives 3.
    if (std::string error = link->open_traces(options); !error.empty()) {
        std::fprintf(err, "iicadj: %s\n", error.c_str());
        return 2;
    }
    const std::string serial = options.serial.value_or("");
    auto light_opened = open_light(options, *link, clock, serial);
    if (auto* error = std::get_if<std::string>(&light_opened)) {
        std::fprintf(err, "iicadj: %s\n", error->c_str());
        return 3;
    }
    std::unique_ptr<LightBench> light =
        std::move(std::get<std::unique_ptr<LightBench>>(light_opened));

    // One descriptor serves as input and output, hence O_RDWR. O_CLOEXEC keeps it out of programs
    // started while the screen is up.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) {
        std::fputs("iicadj: balance needs a terminal to show its screen on\n", err);
        return 3;
    }
    colour::BalanceRequest request;
    request.colour = options.colour;
    request.target.x = options.target_x;
    request.target.y = options.target_y;
    request.target.luminance = options.target_luminance;
    request.target.tolerance = options.tolerance;
    request.meter = light->meter;
    request.pattern = light->pattern;
    colour::BalanceScreen screen;
    screen.model = workname;
    screen.unit = serial;
    screen.meter = light->meter->name();
    // Lives outside the terminal block and is shared with the screen by pointer. When ProgramExit
    // skips the assignment from balance_screen, the readings printed below are those left here
    // through so_far.
    colour::Balance balance;
    screen.so_far = &balance;  // what was done, if the terminal ends the screen

    int status = 3;
    std::string deferred;
    {
        terminal::Session::Options terminal_options;
        terminal_options.input = tty;
        terminal_options.output = tty;
        terminal::Session session(terminal_options);
        terminal::add_signal_cleanup(release_port, link.get());
        terminal::Display display(session, terminal::profile_from_environment());
        terminal::Keyboard keyboard(session, display);
        terminal::Bell bell(session);
        pc::Machine machine(
            pc::Devices{&display, &keyboard, &clock, &bell, &link->port(), link->messages()});
        {
            // The machine is current only within this block. Installing it resets the globals
            // model_refusal had filled, so model_use has to run again before the balance starts.
            pc::MachineScope scope(machine);
            try {
                port_find();
                model_use(model);
                balance = colour::balance_screen(request, screen, clock);
                status = balance_status(balance);
            } catch (const pc::ProgramExit& exit) {
                // The program was ended from within the screen: its own status is returned and
                // balance_status is not asked.
                status = exit.status;
            }
        }
        // Restored by hand, not left to the destructor, and before the cleanup is removed: a
        // signal between the two lines still releases the port.
        session.restore();
        terminal::remove_signal_cleanup(release_port, link.get());
        // Copied because the machine ends with this block, while its text may only be printed once
        // the terminal is back.
        deferred = machine.deferred_stderr;
    }
    ::close(tty);
    for (const std::string& l : balance_lines(balance, options.colour))
        std::fprintf(out, "%s\n", l.c_str());
    // Flushed before the errors, so the readings come first when both streams go to the same
    // place.
    std::fflush(out);
    if (status == 1 || status == 3) std::fprintf(err, "iicadj: %s\n", balance.reason.c_str());
    if (!deferred.empty()) std::fprintf(err, "iicadj: %s\n", deferred.c_str());
    // A failure to close is reported but leaves the status alone: the balance has already been
    // decided.
    for (const std::string& failure : link->close())
        std::fprintf(err, "iicadj: %s\n", failure.c_str());
    return status;
}

}  // namespace app

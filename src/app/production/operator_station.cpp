#include "app/production/operator_station.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/production/line_command.h"
#include "app/production/line_log.h"
#include "app/production/unit_hooks.h"
#include "app/production/unit_stops.h"
#include "line/station.h"
#include "link/lptport.h"
#include "platform/machine.h"
#include "runrecord/run_json.h"
#include "terminal/display.h"
#include "terminal/keyboard.h"
#include "terminal/session.h"

namespace app {

namespace {

// As the program's screens name it.
constexpr char kSimulatedLabel[] = "SIMULATED MONITOR";
constexpr char kSimulatedNote[] =
    "iicadj: this station ran its units on the simulated monitor, not on real ones (no --lpt "
    "or --i2c)";

// Somebody at the station: to align by hand, to answer.
constexpr line::FrontEnd kAtStation{.operator_present = true, .answers = true};

// Lets go of a real port from a signal handler (async-signal-safe).
void release_port(void* link) { static_cast<Link*>(link)->emergency_release(); }

}  // namespace

int run_station(const Options& options, pc::Clock& clock, std::FILE* out, std::FILE* err) {
    // A closed standard output or the file-size limit is said, never a death
    // in the middle of a unit.
    WriteSignalsIgnored quiet_writes;
    auto loaded = load_recipe(options.recipe);
    if (auto* why = std::get_if<std::string>(&loaded)) {
        std::fprintf(err, "iicadj: %s\n", why->c_str());
        return 2;
    }
    line::Recipe& recipe = std::get<line::Recipe>(loaded);
    // A recipe the model refuses is refused before the log, the terminal or
    // a trace file is touched.
    if (auto why = model_refusal(model_load(), recipe, options, true, kAtStation)) {
        std::fprintf(err, "iicadj: %s\n", why->c_str());
        return 2;
    }

    // The log before the bus: a unit with no record is a lost unit.
    std::optional<LineLog> log;
    try {
        log.emplace(options, "station");
    } catch (const runlog::Error& error) {
        std::fprintf(err, "iicadj: %s\n", error.what());
        return runlog::kLogFaultStatus;
    }
    // The line's server as its first try found it: a login it refuses is
    // said at once, here and on the screen; the runs wait on the bench.
    auto say_refused = [&](const line::ServerNews& news) {
        std::fprintf(err, "iicadj: %s; the runs wait in the bench's log %s (%d waiting)\n",
                     news.refused.c_str(), log->path().c_str(), news.waiting);
    };
    const bool refused_said = log->has_server() && !log->server_news(true).refused.empty();
    if (refused_said) say_refused(log->server_news());

    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) {
        std::fputs("iicadj: station needs a terminal to show its screen on\n", err);
        return 1;
    }
    auto opened = open_link(options, clock);
    if (auto* error = std::get_if<std::string>(&opened)) {
        std::fprintf(err, "iicadj: %s\n", error->c_str());
        ::close(tty);
        return 3;
    }
    std::unique_ptr<Link> link = std::move(std::get<std::unique_ptr<Link>>(opened));
    if (std::string error = link->open_traces(options); !error.empty()) {
        std::fprintf(err, "iicadj: %s\n", error.c_str());
        ::close(tty);
        return 2;
    }
    line::BusRecorder recorder;
    attach_recorder(*link, recorder);
    // The simulated monitor (behind the line-level adapter or the I2C test
    // adapter) is no unit: said by each result and at the end.
    const bool simulated = link->simulator() != nullptr || link->i2c_adapter() != nullptr;
    bool ran = false;  // a unit went to the bus

    // Each unit's lines: at once to a file or pipe, after the screen to the
    // terminal.
    const bool out_is_screen = ::isatty(::fileno(out));
    std::string held;
    UnitStops stops;  // a signal, the output gone: the station ends
    auto write = [&](const std::string& line) {
        if (out_is_screen) {
            held += line + "\n";
        } else if (!stops.output_gone()) {
            errno = 0;
            if (std::fputs((line + "\n").c_str(), out) == EOF || std::fflush(out) == EOF)
                stops.output_failed(errno);
        }
    };

    int status = 0;
    int held_signal = 0;  // the signal that ends the station, once all is written
    std::string refusal;
    {
        terminal::Session::Options terminal_options;
        terminal_options.input = tty;
        terminal_options.output = tty;
        terminal::Session session(terminal_options);
        terminal::add_signal_cleanup(release_port, link.get());
        terminal::Display display(session, terminal::profile_from_environment());
        terminal::Keyboard keyboard(session, display);
        terminal::Bell bell(session);
        line::StepKeys keys(clock, &keyboard, &bell);
        // A signal waits for the step under way, then ends the station: the
        // unit recorded as interrupted; between units, at once.
        HeldSignals signals(session);
        stops.set_signals(&signals);
        keys.set_interruption(&stops);
        session.hold_signals(true);
        pc::Machine machine(
            pc::Devices{&display, &keys, &clock, &bell, &link->port(), link->messages()});
        machine.any_display = options.any_monitor;
        {
            pc::MachineScope scope(machine);
            try {
                port_find();
                const ModelLoad model = model_load();
                model_use(model);
                if (auto why = model_refusal(model, recipe, options, true, kAtStation)) {
                    refusal = *why;
                    status = 2;
                } else {
                    line::StationSetup setup;
                    setup.model = model.name;
                    setup.unit = unit_of(options, {});
                    // The simulated monitor has nobody to unplug it.
                    setup.wait_unplug = !simulated;
                    if (simulated) setup.not_a_unit = kSimulatedLabel;
                    // A unit whose record was not whole ends the station
                    // at the next serial, before its unit is touched.
                    std::string log_fault;
                    // Who runs it: --operator, else signed in on the screen.
                    setup.operator_name = options.operator_name;
                    setup.unit_starting = [&](const std::string& serial,
                                              const std::string& operator_name) {
                        if (!log_fault.empty()) throw runlog::Error(log_fault);
                        runrecord::Run unit = unit_record(options);
                        unit.serial = serial;
                        unit.operator_name = operator_name;
                        unit.model = model.name;
                        log->start(unit, model.file);
                        ran = true;
                        return unit;
                    };
                    setup.step_done = [&](const runrecord::Run& unit, const runrecord::Step&) {
                        log->step(unit);
                    };
                    // Before the unit's first step: the monitor on the bus
                    // as run takes it (another model's, or one whose EDID
                    // cannot be read, is a bench fault), then the line's MES.
                    setup.before_unit = [&](runrecord::Run& unit) {
                        if (!options.any_monitor)
                            if (std::optional<std::string> other = other_monitor()) {
                                unit.outcome = runrecord::Outcome::BenchFault;
                                unit.exit_status = line::exit_status(unit.outcome);
                                unit.reason = *other;
                                return false;
                            }
                        return before_unit(options, unit);
                    };
                    if (log->has_server()) setup.server = [&] { return log->server_news(); };
                    // The bench's light, for each unit: its own tube on the
                    // simulator.
                    std::unique_ptr<LightBench> light;
                    setup.light = [&](const std::string& serial) {
                        return unit_light(recipe, options, *link, clock, serial, light);
                    };
                    std::string interrupted;  // the unit's reason
                    const std::optional<line::Stop> stop = line::station_loop(
                        recipe, setup, clock, keys, recorder, [&](runrecord::Run& unit) {
                            unit.ended_ms = runrecord::utc_now_ms();
                            // Told the result, it never changes it; the
                            // screen says its failure (line/station.h).
                            log_fault = log->finish(unit, [&] { on_result(options, unit); });
                            for (const runrecord::Step& s : unit.steps)
                                write(runrecord::step_line(unit, s));
                            write(runrecord::run_line(unit));
                            if (std::optional<line::Stop> stop = stops.stop();
                                stop && unit.outcome == runrecord::Outcome::Interrupted)
                                interrupted = line::interruption_text(unit, *stop);
                        });
                    if (stop) {
                        status = stop->status;
                        refusal = !interrupted.empty() ? interrupted + ": in the log " +
                                                             log->path() + " as interrupted"
                                                       : stop->reason;
                        if (stops.output_gone() && !interrupted.empty())
                            refusal += "\niicadj: " + stops.output()->reason;
                    }
                }
            } catch (const pc::ProgramExit& exit) {
                status = exit.status;
            } catch (const runlog::Error& error) {
                refusal = error.what();
                status = runlog::kLogFaultStatus;
            }
        }
        held_signal = session.held_signal();
        session.restore();
        terminal::remove_signal_cleanup(release_port, link.get());
        refusal += machine.deferred_stderr;
    }
    ::close(tty);
    for (const std::string& failure : link->close()) refusal += "\niicadj: " + failure;
    std::fputs(held.c_str(), out);
    std::fflush(out);
    if (!refusal.empty()) std::fprintf(err, "iicadj: %s\n", refusal.c_str());
    if (ran && simulated) std::fprintf(err, "%s\n", kSimulatedNote);
    if (log->has_server() && !refused_said)
        if (const line::ServerNews news = log->server_news(); !news.refused.empty())
            say_refused(news);
    if (held_signal != 0) terminal::end_by_signal(held_signal);
    return status;
}

}  // namespace app

#include "app/production/line_command.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <variant>

#include "app/bench/bench.h"
#include "app/production/line_log.h"
#include "app/production/unit_hooks.h"
#include "bus/i2c_dev.h"
#include "bus/ppdev.h"
#include "bus/simulated_bus.h"
#include "ddc/edid.h"
#include "line/bus_recorder.h"
#include "line/recipe.h"
#include "model/edid_stamp.h"
#include "platform/clock.h"
#include "platform/pc.h"
#include "platform/text_file.h"
#include "runrecord/run_json.h"

namespace app {

namespace {

// A recipe is a page of text; anything much larger is no recipe.
constexpr std::size_t kLargestRecipe = 1 << 20;

}  // namespace

runrecord::Run unit_record(const Options& options) {
    runrecord::Run run;
    run.station = record_station(options);
    run.operator_name = record_operator(options);
    run.bus = bus_name(options);
    run.version = version_number();
    return run;
}

namespace {

// A recipe is a regular file (or a link to one): a FIFO with no writer, a
// device or a folder is refused at once, never waited on or read.
bool read_recipe(const std::string& path, std::string& text, std::string& why) {
    using Outcome = pc::TextFileRead::Outcome;
    pc::TextFileRead read = pc::read_text_file(path, kLargestRecipe);
    switch (read.outcome) {
        case Outcome::Read:
            text = std::move(read.text);
            return true;
        case Outcome::CannotOpen:
        case Outcome::ReadFailed:
            why = std::string("cannot be read: ") + std::strerror(read.error);
            return false;
        case Outcome::Fifo:
            why = "is a FIFO, not a file: a recipe is a file";
            return false;
        case Outcome::Folder:
            why = "is a folder, not a file: a recipe is a file";
            return false;
        case Outcome::NotRegular:
            why = "is not a regular file: a recipe is a file";
            return false;
        case Outcome::TooLarge:
            why = "is larger than 1 MiB, which no recipe is";
            return false;
    }
    return false;
}

const char* model_fault(const ModelLoad& load) {
    switch (load.outcome) {
        case ModelLoad::Outcome::Loaded:
            return nullptr;
        case ModelLoad::Outcome::NoWorkFile:
            return "no work file MNT.WRK here names a model";
        case ModelLoad::Outcome::NameTooLong:
            return "the work file's model name is too long";
        case ModelLoad::Outcome::NoModelFile:
            return "the model file cannot be read";
        case ModelLoad::Outcome::TooShort:
            return "the model file is shorter than a model";
    }
    return "no model";
}

}  // namespace

std::optional<std::string> other_monitor() {
    ddc::Edid edid;
    const pc::DisplayRead read = pc::bus_display(edid);
    if (read == pc::DisplayRead::Nothing) return std::nullopt;
    if (read == pc::DisplayRead::Unreadable)
        return std::string(
            "the EDID on the bus could not be read, so the monitor there is unknown and may be "
            "another model's: nothing sent (--any-monitor goes on)");
    const ddc::Edid model = model_edid(FDATA);
    const ddc::DisplayId found = ddc::display_id(edid);
    if (!found.names_display() || ddc::same_model(edid, model)) return std::nullopt;
    const ddc::DisplayId wanted = ddc::display_id(model);
    return "the monitor on the bus is " + ddc::display_words(found) + ", not the model's " +
           (wanted.names_display() ? ddc::display_words(wanted) : std::string("(it names none)")) +
           ": nothing sent (--any-monitor goes on)";
}

namespace {

bool uses_edid(const line::Recipe& recipe) {
    for (const line::Step& s : recipe.steps)
        if (s.kind == line::StepKind::EdidWrite || s.kind == line::StepKind::EdidRead) return true;
    return false;
}

// Why `run` with this model, recipe and unit is a bad run (status 2): the
// model or the recipe's check against it, the serial off the pattern, a
// serial the unit's EDID cannot hold. Nothing when it is not.
std::optional<std::string> bad_run(const ModelLoad& model, line::Recipe& recipe,
                                   const Options& options, const line::Unit& unit) {
    if (auto why =
            model_refusal(model, recipe, options, options.serial.has_value(),
                          {.operator_present = false, .answers = options.answer.has_value()}))
        return why;
    if (options.serial && !line::serial_fits(recipe, *options.serial))
        return "the serial \"" + *options.serial + "\" does not fit the recipe's pattern " +
               recipe.serial_pattern;
    if (uses_edid(recipe))
        if (auto stamped = line::unit_edid(model.record, recipe, unit);
            std::holds_alternative<std::string>(stamped))
            return "the unit's EDID: " + std::get<std::string>(stamped);
    return std::nullopt;
}

class Output {
public:
    // A write that fails is told to `stops`: the unit stops, and nothing more
    // is written.
    Output(std::FILE* out, bool text, UnitStops& stops) : out_(out), text_(text), stops_(stops) {}

    void step(const runrecord::Run& run, const runrecord::Step& step) {
        if (!text_) {
            line(runrecord::step_line(run, step));
            return;
        }
        std::string name = step.step;
        if (name.size() < 28) name.resize(28, ' ');  // padded to 28 bytes
        std::string text = fmt::format("{:3}  {} {:<5} {:9.1f} ms", step.seq, name,
                                       step.ok ? "ok" : "FAIL", step.milliseconds);
        if (step.verify_count && step.reason.empty())
            text += "  verified, " + std::to_string(*step.verify_count) + " differing";
        if (step.retries > 0) text += "  " + std::to_string(step.retries) + " retries";
        // A measurement that passed inside its limits but outside the inner
        // window is said.
        for (const runrecord::Measurement& m : step.measurements)
            if (m.outcome == runrecord::Verdict::Marginal)
                text += "  marginal: " + m.name + " " + runrecord::number_text(m.value) +
                        (m.unit.empty() ? "" : " " + m.unit) + " (" +
                        runrecord::limits_text(m.limits, m.unit) + ")";
        if (!step.reason.empty()) text += "  " + step.reason;
        line(text);
    }

    void run(const runrecord::Run& run) {
        if (!text_) {
            line(runrecord::run_line(run));
            return;
        }
        const char* word = run.outcome == runrecord::Outcome::Pass          ? "PASS"
                           : run.outcome == runrecord::Outcome::Fail        ? "FAIL"
                           : run.outcome == runrecord::Outcome::BenchFault  ? "BENCH FAULT"
                           : run.outcome == runrecord::Outcome::Interrupted ? "INTERRUPTED"
                                                                            : "BAD RECIPE";
        std::string text = std::string(word) + "  " + (run.serial.empty() ? "-" : run.serial);
        // A run that reached the simulated monitor passed or failed no unit.
        if (!run.id.empty() && (run.bus == "simulator" || run.bus == "i2c-simulator"))
            text += "  [SIMULATED MONITOR]";
        if (!run.reason.empty()) text += "  " + run.reason;
        line(text);
    }

private:
    void line(const std::string& text) {
        if (stops_.output_gone()) return;
        errno = 0;
        // A line as soon as its step is done.
        if (std::fputs(text.c_str(), out_) == EOF || std::fputc('\n', out_) == EOF ||
            std::fflush(out_) == EOF)
            stops_.output_failed(errno);
    }

    std::FILE* out_;
    bool text_;
    UnitStops& stops_;
};

// Lets go of a real port from a signal handler (async-signal-safe).
void release_port(void* link) { static_cast<Link*>(link)->emergency_release(); }

}  // namespace

std::variant<line::Recipe, std::string> load_recipe(const std::string& path) {
    std::string text, why;
    if (!read_recipe(path, text, why)) return path + ": " + why;
    auto parsed = line::parse_recipe(text);
    if (auto* error = std::get_if<line::RecipeError>(&parsed)) return path + ":" + describe(*error);
    return std::get<line::Recipe>(parsed);
}

std::optional<std::string> model_refusal(const ModelLoad& load, line::Recipe& recipe,
                                         const Options& options, bool have_serial,
                                         line::FrontEnd front) {
    if (const char* fault = model_fault(load)) return fault;
    if (auto error = line::check_recipe(recipe, load.record, load.name, have_serial, front))
        return options.recipe + ":" + describe(*error);
    return std::nullopt;
}

line::Unit unit_of(const Options& options, const LineBench& bench) {
    line::Unit unit;
    unit.serial = options.serial;
    unit.serial_number = options.serial_number;
    unit.answer = options.answer;
    unit.timeout =
        std::chrono::milliseconds(static_cast<long long>(options.timeout_seconds * 1000));
    int year = bench.year, month = bench.month, day = bench.day;
    if (year == 0) {
        // The bench's own day: a plant east of UTC stamps its morning's week.
        const pc::CalendarDay today =
            pc::local_day(bench.now.value_or(std::chrono::system_clock::now()));
        year = today.year;
        month = today.month;
        day = today.day;
    }
    const WeekDate made = iso_week_date(year, month, day);
    unit.week = made.week;
    unit.year = made.year;
    unit.this_year = year;
    return unit;
}

line::Light unit_light(const line::Recipe& recipe, const Options& options, Link& link,
                       pc::Clock& clock, const std::string& serial,
                       std::unique_ptr<LightBench>& held) {
    held.reset();
    const bool meter = line::needs_meter(recipe), pattern = line::needs_pattern(recipe);
    if (!meter && !pattern) return {};
    auto opened = open_light(options, link, clock, serial, meter);
    if (auto* why = std::get_if<std::string>(&opened)) return {nullptr, nullptr, *why};
    held = std::move(std::get<std::unique_ptr<LightBench>>(opened));
    line::Light light{held->meter, held->pattern, ""};
    if (pattern && !light.pattern)
        light.fault =
            "the recipe shows fields, and on a real bus only a command puts them up: give "
            "--pattern-command";
    return light;
}

void attach_recorder(Link& link, line::BusRecorder& recorder) {
    if (bus::SimulatedBus* sim = link.simulator()) sim->attach(&recorder);
    if (bus::PpdevPort* port = link.real_port()) port->attach(&recorder);
    if (bus::I2cDev* i2c = link.i2c()) i2c->attach(&recorder);
}

int run_line(const Options& options, pc::Clock& clock, std::FILE* out, std::FILE* err,
             const LineBench& bench) {
    // A closed standard output or the file-size limit is said, never a death
    // in the middle of a unit.
    WriteSignalsIgnored quiet_writes;
    // A terminal session for its signals alone: no terminal is used.
    std::optional<terminal::Session> session;
    std::optional<HeldSignals> held;
    UnitSignals* signals = bench.signals;
    if (signals == nullptr) {
        session.emplace();
        held.emplace(*session);
        signals = &*held;
    }
    UnitStops stops(signals);
    Output output(out, options.text_format, stops);
    runrecord::Run run = unit_record(options);
    run.serial = options.serial.value_or("");
    run.front_end = "run";
    run.started_ms = runrecord::utc_now_ms();
    // Ends a run that did not get to its steps: not in the log, no id.
    auto refused = [&](runrecord::Outcome outcome, const std::string& why, int status = -1) {
        std::fprintf(err, "iicadj: %s\n", why.c_str());
        run.id.clear();
        run.outcome = outcome;
        run.exit_status = status < 0 ? line::exit_status(outcome) : status;
        run.reason = why;
        run.ended_ms = runrecord::utc_now_ms();
        output.run(run);
        return *run.exit_status;
    };
    auto log_refused = [&](const runlog::Error& error) {
        return refused(runrecord::Outcome::BenchFault, error.what(), runlog::kLogFaultStatus);
    };

    // The recipe is read before the bus is opened.
    auto loaded = load_recipe(options.recipe);
    if (auto* why = std::get_if<std::string>(&loaded))
        return refused(runrecord::Outcome::BadRecipe, *why);
    line::Recipe& recipe = std::get<line::Recipe>(loaded);
    line::Unit unit = unit_of(options, bench);

    // What makes a bad run (status 2) is known from the files alone: it is
    // refused before the log or a trace file is touched.
    {
        const ModelLoad model = model_load();
        run.model = model.name;
        if (auto why = bad_run(model, recipe, options, unit))
            return refused(runrecord::Outcome::BadRecipe, *why);
    }

    // The log before the bus: a unit with no record is a lost unit.
    std::optional<LineLog> log;
    try {
        log.emplace(options, "run");
    } catch (const runlog::Error& error) {
        return log_refused(error);
    }

    line::BusRecorder recorder;  // outlives the bench, which tells it the bus
    line::StepKeys keys(clock);
    keys.set_interruption(&stops);
    auto opened = Bench::open(options, clock, bench.system, bench.i2c_system, &keys);
    if (auto* error = std::get_if<std::string>(&opened))
        return refused(runrecord::Outcome::BenchFault, *error);
    Bench& headless = *std::get<std::unique_ptr<Bench>>(opened);
    // Nothing has gone to the bus yet: each refusal below leaves it untouched.
    // The model as the bench loaded it, checked again (the files may have
    // changed since).
    const ModelLoad& model = headless.model();
    run.model = model.name;
    if (auto why = bad_run(model, recipe, options, unit))
        return refused(runrecord::Outcome::BadRecipe, *why);

    // Another model's monitor is no unit of this one: a bench fault before
    // any step, unless the command line accepts it.
    if (options.any_monitor)
        headless.machine().any_display = true;
    else if (auto other = other_monitor())
        return refused(runrecord::Outcome::BenchFault, *other);

    // From the unit's start to the end of its record a signal waits for the
    // step under way, then stops the unit (app/production/unit_stops.h).
    signals->hold(true);
    try {
        log->start(run, model.file);
    } catch (const runlog::Error& error) {
        signals->hold(false);
        const int status = log_refused(error);
        signals->end_if_held();
        return status;
    }
    attach_recorder(headless.link(), recorder);
    if (session) terminal::add_signal_cleanup(release_port, &headless.link());
    std::unique_ptr<LightBench> light;
    unit.light = unit_light(recipe, options, headless.link(), clock, run.serial, light);

    // The line's MES asked first: a refusal ends the unit before its bus.
    if (before_unit(options, run))
        line::run_recipe(recipe, unit, clock, keys, recorder, run, [&](const runrecord::Step& s) {
            log->step(run);
            output.step(run, s);
        });
    if (session) terminal::remove_signal_cleanup(release_port, &headless.link());
    for (const std::string& failure : headless.close())
        std::fprintf(err, "iicadj: %s\n", failure.c_str());
    run.ended_ms = runrecord::utc_now_ms();
    // Told the result, it never changes it; its failure is said.
    std::string told;
    if (std::string why = log->finish(run, [&] { told = on_result(options, run); }); !why.empty())
        std::fprintf(err, "iicadj: %s\n", why.c_str());
    if (!told.empty()) std::fprintf(err, "iicadj: %s\n", told.c_str());
    output.run(run);
    // A login the server refuses is said at once: every run waits for it.
    if (log->has_server())
        if (const line::ServerNews news = log->server_news(true); !news.refused.empty())
            std::fprintf(err, "iicadj: %s; the runs wait in the bench's log %s (%d waiting)\n",
                         news.refused.c_str(), log->path().c_str(), news.waiting);
    int status = *run.exit_status;
    if (const std::optional<line::Stop> stop = stops.stop();
        stop && run.outcome == runrecord::Outcome::Interrupted) {
        std::fprintf(err, "iicadj: %s: in the log %s as interrupted\n",
                     line::interruption_text(run, *stop).c_str(), log->path().c_str());
    } else if (stops.output_gone()) {
        // The unit was done; its last line could not be written.
        std::fprintf(err, "iicadj: %s\n", stops.output()->reason.c_str());
        status = stops.output()->status;
    }
    signals->end_if_held();
    signals->hold(false);
    return status;
}

}  // namespace app

/*
 * Runs a recipe on one unit without a terminal and writes a line for each step and one for the
 * run, as JSON or as text. run_line reads the recipe, opens the log and then the station, and
 * checks model, serial, EDID and the monitor found on the bus before the first step. A refusal at
 * one of these points goes through one lambda, so the output still ends with a run record. After
 * that line::run_recipe drives the steps and calls back with each record, which goes to the log
 * and then to the output. The other functions load the recipe, describe the unit, attach the bus
 * recorder and build the JSON.
 */
#include "app/line_command.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <variant>

#include "app/json_text.h"
#include "app/line_log.h"
#include "app/station.h"
#include "bus/i2c_dev.h"
#include "bus/ppdev.h"
#include "bus/simulated_bus.h"
#include "line/bus_recorder.h"
#include "line/recipe.h"
#include "model/edid_stamp.h"
#include "platform/display_id.h"
#include "platform/pc.h"

namespace app {

namespace {

// A recipe is a page of text; anything much larger is no recipe.
constexpr std::streamsize kLargestRecipe = 1 << 20;

}  // namespace

// Whole seconds in UTC. The text is 20 characters for a four-digit year, so it fits the buffer
// with its terminator.
std::string utc_now() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

namespace {

// Two capital digits a byte with nothing between them: the bytes 10 and 255 give "0AFF", and no
// bytes give an empty string.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// One decimal, written as a bare JSON number: 12.34 becomes 12.3.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

// The order decides when several are set: a parallel port device wins over an I2C device, and
// either wins over the simulators.
std::string bus_name(const Options& options) {
    if (!options.lpt.empty()) return options.lpt;
    if (!options.i2c.empty()) return options.i2c;
    return options.i2c_sim ? "i2c-simulator" : "simulator";
}

namespace {

bool read_recipe(const std::string& path, std::string& text, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot be read";
        return false;
    }
    // Room for one byte more than the limit: a file of exactly 1 MiB passes, and a larger one
    // shows itself by that extra byte without being read to its end.
    text.resize(static_cast<std::size_t>(kLargestRecipe) + 1);
    in.read(text.data(), kLargestRecipe + 1);
    text.resize(static_cast<std::size_t>(in.gcount()));
    // Reaching the end early sets the stream's eof and fail bits, which is normal for a recipe
    // under the limit. Only bad() means that reading failed.
    if (in.bad()) {
        why = "cannot be read";
        return false;
    }
    if (text.size() > static_cast<std::size_t>(kLargestRecipe)) {
        why = "is larger than 1 MiB, which no recipe is";
        return false;
    }
    return true;
}

// Null means the model is usable. The texts are literals, so the caller may keep the pointer.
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

// On a bus that may lead to another display than the unit (a message-level
// bus), the display there as its EDID names it, when that is another model
// than the work file's: the reason to refuse the run. Nothing is read on the
// parallel-port adapter, and nothing is written anywhere.
std::optional<std::string> other_monitor() {
    std::uint8_t edid[pc::kEdidBlockBytes];
    const pc::DisplayRead read = pc::bus_display(edid);
    // An empty result means go on, so a bus with nothing to read does not stop the run.
    if (read == pc::DisplayRead::Nothing) return std::nullopt;
    if (read == pc::DisplayRead::Unreadable)
        return std::string(
            "the EDID on the bus could not be read, so the monitor there is unknown and may be "
            "another model's: nothing sent (--any-monitor goes on)");
    std::uint8_t model[pc::kEdidBlockBytes];
    // The model's EDID is held in FDATA; the mask keeps the low eight bits of each element, to
    // give plain bytes for the comparison.
    for (std::size_t i = 0; i < sizeof model; ++i)
        model[i] = static_cast<std::uint8_t>(FDATA.DDC_Data.DATA[i] & 0xFF);
    const pc::DisplayId found = pc::display_id(edid);
    // Only an EDID that names a display can show that it is the wrong one; one that names none is
    // let through.
    if (!found.names_display() || pc::same_model(edid, model)) return std::nullopt;
    const pc::DisplayId wanted = pc::display_id(model);
    return "the monitor on the bus is " + pc::display_words(found) + ", not the model's " +
           (wanted.names_display() ? pc::display_words(wanted) : std::string("(it names none)")) +
           ": nothing sent (--any-monitor goes on)";
}

// Tells run_line whether the unit's EDID has to be made at all; a recipe without these steps is
// not refused over it.
bool uses_edid(const line::Recipe& recipe) {
    for (const line::Step& s : recipe.steps)
        if (s.kind == line::StepKind::EdidWrite || s.kind == line::StepKind::EdidRead) return true;
    return false;
}

// The format is fixed at construction. The stream is borrowed: it is flushed after each line but
// not closed here.
class Output {
public:
    Output(std::FILE* out, bool text) : out_(out), text_(text) {}

    void step(const line::StepRecord& step) {
        if (!text_) {
            line(step_json(step));
            return;
        }
        char row[200];
        // snprintf cuts the row at 199 characters if a step's name is very long. The reason is
        // added to the string afterwards, so it is not cut.
        std::snprintf(row, sizeof row, "%3d  %-28s %-5s %9.1f ms", step.sequence, step.step.c_str(),
                      step.outcome == line::StepOutcome::Passed ? "ok" : "FAIL", step.milliseconds);
        std::string text = row;
        // `verify` is the number of differing bytes and is empty when nothing was verified, so 0
        // still prints "verified, 0 differing". A step with a reason shows the reason instead.
        if (step.verify && step.reason.empty())
            text += "  verified, " + std::to_string(*step.verify) + " differing";
        if (step.retries > 0) text += "  " + std::to_string(step.retries) + " retries";
        if (!step.reason.empty()) text += "  " + step.reason;
        line(text);
    }

    void run(const line::RunRecord& run) {
        if (!text_) {
            line(run_json(run));
            return;
        }
        // The last word is the fallback: an outcome other than the three tested prints as BAD
        // RECIPE.
        const char* word = run.outcome == line::RunOutcome::Passed       ? "PASS"
                           : run.outcome == line::RunOutcome::Failed     ? "FAIL"
                           : run.outcome == line::RunOutcome::BenchFault ? "BENCH FAULT"
                                                                         : "BAD RECIPE";
        // A dash stands in for an empty serial, so the second column is not lost.
        std::string text = std::string(word) + "  " + (run.serial.empty() ? "-" : run.serial);
        if (!run.reason.empty()) text += "  " + run.reason;
        line(text);
    }

private:
    void line(const std::string& text) {
        std::fputs(text.c_str(), out_);
        std::fputc('\n', out_);
        std::fflush(out_);  // a line as soon as its step is done
    }

    std::FILE* out_;
    bool text_;
};

}  // namespace

// Gives the recipe or a message that starts with the path, so the caller can print it as it is.
std::variant<line::Recipe, std::string> load_recipe(const std::string& path) {
    std::string text, why;
    if (!read_recipe(path, text, why)) return path + ": " + why;
    auto parsed = line::parse_recipe(text);
    if (auto* error = std::get_if<line::RecipeError>(&parsed)) return path + ":" + describe(*error);
    return std::get<line::Recipe>(parsed);
}

// Empty means the run may go on. The model comes first because check_recipe compares the recipe
// with FDATA, which means something only once a model is loaded. The recipe is taken by non-const
// reference: run the same object that was checked here.
std::optional<std::string> model_refusal(const ModelLoad& load, line::Recipe& recipe,
                                         const Options& options, bool have_serial) {
    if (const char* fault = model_fault(load)) return fault;
    if (auto error = line::check_recipe(recipe, FDATA, load.name, have_serial))
        return options.recipe + ":" + describe(*error);
    return std::nullopt;
}

line::Unit unit_of(const Options& options, const LineBench& bench) {
    line::Unit unit;
    unit.serial = options.serial;
    unit.serial_number = options.serial_number;
    // Converted to whole milliseconds with the rest cut off: 2.5 seconds gives 2500, and anything
    // below a thousandth gives 0.
    unit.timeout =
        std::chrono::milliseconds(static_cast<long long>(options.timeout_seconds * 1000));
    // A bench year of 0 means today. When the bench sets a year, its month and day are used too
    // and must be valid.
    int year = bench.year, month = bench.month, day = bench.day;
    if (year == 0) {
        using namespace std::chrono;
        // system_clock counts in UTC, so this is the UTC day, which near midnight can differ from
        // the local one.
        const year_month_day today{floor<days>(system_clock::now())};
        year = static_cast<int>(today.year());
        month = static_cast<int>(unsigned(today.month()));
        day = static_cast<int>(unsigned(today.day()));
    }
    // The year of an ISO week can differ from the calendar year: 1 January may fall in week 53 of
    // the year before. So unit.year comes from the week and unit.this_year keeps the calendar
    // year.
    const WeekDate made = iso_week_date(year, month, day);
    unit.week = made.week;
    unit.year = made.year;
    unit.this_year = year;
    return unit;
}

// The accessors give null for a kind of bus this link does not have. The bus keeps a bare pointer,
// so the recorder must outlive the link.
void attach_recorder(Link& link, line::BusRecorder& recorder) {
    if (bus::SimulatedBus* sim = link.simulator()) sim->attach(&recorder);
    if (bus::PpdevPort* port = link.real_port()) port->attach(&recorder);
    if (bus::I2cDev* i2c = link.i2c()) i2c->attach(&recorder);
}

// Free text goes through json_string for its escapes; hex digits and numbers need none. `verify`
// is null when nothing was verified, which a reader must tell apart from 0, no difference.
std::string step_json(const line::StepRecord& step) {
    std::string out =
        "{\"step\":" + std::to_string(step.sequence) + ",\"line\":" + std::to_string(step.line) +
        ",\"name\":" + json_string(step.step) + ",\"outcome\":\"" + outcome_name(step.outcome) +
        "\",\"sent\":\"" + hex(step.sent) + "\",\"read\":\"" + hex(step.read) +
        "\",\"acknowledged\":" + (step.acknowledged ? "true" : "false") +
        ",\"retries\":" + std::to_string(step.retries) +
        ",\"verify\":" + (step.verify ? std::to_string(*step.verify) : "null") +
        ",\"ms\":" + number(step.milliseconds);
    // The key is left out, not written as an empty list, when the step has no EEPROM blocks.
    if (!step.blocks.empty()) {
        out += ",\"blocks\":[";
        for (std::size_t i = 0; i < step.blocks.size(); ++i) {
            const line::EepromBlock& b = step.blocks[i];
            out += std::string(i ? "," : "") + "{\"block\":" + json_string(b.block) +
                   ",\"sent\":\"" + hex(b.sent) + "\",\"read\":\"" + hex(b.read) +
                   "\",\"differing\":" + std::to_string(b.differing) + "}";
        }
        out += "]";
    }
    return out + ",\"reason\":" + json_string(step.reason) + "}";
}

// The "run" key tells this line from the step lines, which begin with "step". Here "steps" is only
// their number.
std::string run_json(const line::RunRecord& run) {
    return "{\"run\":\"end\",\"serial\":" + json_string(run.serial) +
           ",\"serial_number\":" + std::to_string(run.serial_number) +
           ",\"model\":" + json_string(run.model) + ",\"station\":" + json_string(run.station) +
           ",\"operator\":" + json_string(run.operator_name) + ",\"bus\":" + json_string(run.bus) +
           ",\"started\":" + json_string(run.started) + ",\"ended\":" + json_string(run.ended) +
           ",\"steps\":" + std::to_string(run.steps.size()) + ",\"outcome\":\"" +
           outcome_name(run.outcome) + "\",\"status\":" + std::to_string(run.status) +
           ",\"reason\":" + json_string(run.reason) + "}";
}

int run_line(const Options& options, pc::Clock& clock, std::FILE* out, std::FILE* err,
             const LineBench& bench) {
    Output output(out, options.text_format);
    line::RunRecord run;
    run.serial = options.serial.value_or("");
    run.station = options.station_name;
    run.operator_name = options.operator_name;
    run.bus = bus_name(options);
    run.started = utc_now();
    // Ends a run that did not get to its steps.
    auto refused = [&](line::RunOutcome outcome, const std::string& why, int status = -1) {
        std::fprintf(err, "iicadj: %s\n", why.c_str());
        run.outcome = outcome;
        // A negative status means the usual one for the outcome; a log fault passes its own, so it
        // can be told from other bench faults.
        run.status = status < 0 ? line::exit_status(outcome) : status;
        run.reason = why;
        run.ended = utc_now();
        output.run(run);
        return run.status;
    };
    auto log_refused = [&](const runlog::Error& error) {
        return refused(line::RunOutcome::BenchFault, error.what(), runlog::kLogFaultStatus);
    };

    // The recipe is read before the bus is opened.
    auto loaded = load_recipe(options.recipe);
    if (auto* why = std::get_if<std::string>(&loaded))
        return refused(line::RunOutcome::BadRecipe, *why);
    line::Recipe& recipe = std::get<line::Recipe>(loaded);

    // The log before the bus: a unit with no record is a lost unit.
    std::optional<LineLog> log;
    // The optional lets the log be built inside the try and still live to the end of the run.
    try {
        log.emplace(options, "run");
    } catch (const runlog::Error& error) {
        return log_refused(error);
    }

    line::BusRecorder recorder;  // outlives the station, which tells it the bus
    // Declared before the station, which is given its address, so it is destroyed after it.
    line::StepKeys keys(clock);
    auto opened = Station::open(options, clock, bench.system, bench.i2c_system, &keys);
    if (auto* error = std::get_if<std::string>(&opened))
        return refused(line::RunOutcome::BenchFault, *error);
    Station& station = *std::get<std::unique_ptr<Station>>(opened);
    // Nothing has gone to the bus yet: each refusal below leaves it untouched.
    const ModelLoad& model = station.model();
    // Set before the checks, so the record of a run refused below still names its model.
    run.model = model.name;
    if (auto why = model_refusal(model, recipe, options, options.serial.has_value()))
        return refused(line::RunOutcome::BadRecipe, *why);
    // A serial that was not given is not judged here; model_refusal has already told check_recipe
    // that there is none.
    if (options.serial && !line::serial_fits(recipe, *options.serial))
        return refused(line::RunOutcome::BadRecipe, "the serial \"" + *options.serial +
                                                        "\" does not fit the recipe's pattern " +
                                                        recipe.serial_pattern);

    line::Unit unit = unit_of(options, bench);
    // Only a trial: the EDID made here is dropped, but one that cannot be made stops the run now
    // and not halfway through its steps.
    if (uses_edid(recipe))
        if (auto stamped = line::unit_edid(FDATA, unit);
            std::holds_alternative<std::string>(stamped))
            return refused(line::RunOutcome::BadRecipe,
                           "the unit's EDID: " + std::get<std::string>(stamped));

    // Another model's monitor is no unit of this one: a bench fault before
    // any step, unless the command line accepts it.
    if (options.any_monitor)
        station.machine().any_display = true;
    else if (auto other = other_monitor())
        return refused(line::RunOutcome::BenchFault, *other);

    try {
        // Started only after the checks, so a run refused above does not get this far in the log.
        log->start(run, model.file);
    } catch (const runlog::Error& error) {
        return log_refused(error);
    }
    // Attached after the monitor was identified, so what other_monitor read from the bus is not
    // recorded as part of a step.
    attach_recorder(station.link(), recorder);

    // The callback gives a step to the log before the output, so a step seen on the output has
    // already been passed to the log.
    line::RunRecord done =
        line::run_recipe(recipe, unit, clock, keys, recorder, [&](const line::StepRecord& s) {
            log->step(s);
            output.step(s);
        });
    // run_recipe returns a record of its own with the steps, outcome, status and reason; what
    // names the unit and the bench is copied in from `run`.
    done.serial = run.serial;
    done.model = run.model;
    done.station = run.station;
    done.operator_name = run.operator_name;
    done.bus = run.bus;
    done.started = run.started;
    // Closed before the end time is taken, so that time includes the closing. Failures are printed
    // but do not change the run's status.
    for (const std::string& failure : station.close())
        std::fprintf(err, "iicadj: %s\n", failure.c_str());
    done.ended = utc_now();
    // The log is finished before the record is printed. Its complaint goes to the error stream,
    // and the status returned is the one in `done`.
    if (std::string why = log->finish(done); !why.empty())
        std::fprintf(err, "iicadj: %s\n", why.c_str());
    output.run(done);
    return done.status;
}

}  // namespace app

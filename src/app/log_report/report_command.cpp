/*
 * Turns the production log into one HTML page, for a single unit or for the whole line, and can
 * make the line's page again at a set interval. report_main() drives it: parse() fills a Command,
 * the place the page goes to is checked, and only then is the log opened. Both the single and the
 * repeated line's page come from line_page_of(); a unit's page gets its control ranges and its
 * decoded EDID through two callbacks handed to the page maker. Failures of the log arrive as
 * runlog::Error and become an exit status.
 */
#include "app/log_report/report_command.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "app/cli/arguments.h"
#include "app/cli/commands.h"
#include "app/log_report/log_choice.h"
#include "ddc/edid.h"
#include "log/bench_log.h"
#include "log/postgres_db.h"
#include "log/store.h"
#include "model/fileio.h"
#include "platform/whole_file.h"
#include "report/line_page.h"
#include "report/unit_page.h"
#include "runrecord/local_time.h"

namespace app {

namespace {

// The exit status, spelled out again in words in report_help_text(): change both together.
constexpr int kDone = 0, kNothing = 1, kBadUsage = 2, kUnreadable = 3;

// Printed after the message of a bad command line and at the head of the help. It is typed by
// hand, while the help's option list comes from the command table, so a new option has to be added
// here as well.
std::string report_usage_text() {
    return "usage: iicadj report SERIAL [--log FILE | --log-server URL] -o FILE.html\n"
           "       iicadj report --line [--since TIME] [--until TIME] [--station NAME]\n"
           "              [--include-simulated] [--target PERCENT] [--shifts TIMES]\n"
           "              [--every SECONDS] [--log FILE | --log-server URL] -o FILE.html\n"
           "       iicadj report --help\n";
}

// What parse() makes of the command line. With neither `help` nor `error` set it is consistent:
// `line` or a serial but not both, an output, and `every` above 0 only together with `line`.
struct Command {
    bool line = false;
    std::string serial;
    std::string output;
    LogChoice log;
    runlog::RunFilter filter;
    // Unset without --target, which keeps "no target" apart from a target of 0.
    std::optional<double> target;
    std::vector<int> shifts;
    // Seconds between two makings of the page, 1 to 86400; 0 means that it is made once.
    int every = 0;
    std::vector<std::string> line_only;  // the options given that only the line's page takes
    std::string error;
    bool help = false;
};

// "95", "97.5": a percentage.
std::optional<double> percentage(const std::string& text) {
    // Only digits and dots get through, so strtod never sees a sign, an exponent, a leading blank,
    // "inf" or "nan", all of which it would accept.
    if (text.empty() || text.size() > 8 ||
        text.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // strtod stops at what it cannot use, so the end check refuses "9.5.1" (stopped at the second
    // dot) and "." (nothing read at all). "97.5" passes, "100.5" is over the limit; 0 and 100
    // themselves are allowed.
    if (end != text.c_str() + text.size() || value < 0 || value > 100) return std::nullopt;
    return value;
}

// "06:00,14:00,22:00": the shifts' starts, earliest first.
std::optional<std::vector<int>> shift_starts(const std::string& text) {
    std::vector<int> starts;
    // `<=` and not `<`: an empty text, or one that ends in a comma, still yields a last empty
    // piece, which goes to clock_minutes() like the others and is not dropped unseen.
    for (std::size_t at = 0; at <= text.size();) {
        // The last piece has no comma, and min() turns find()'s npos into the text's end.
        // "06:00,14:00" has 11 characters: `comma` is 5, then 11, so `at` goes 0, 6, 12 and the
        // loop ends. With npos itself, `comma + 1` would wrap to 0 and the text would begin again.
        std::size_t comma = std::min(text.find(',', at), text.size());
        std::optional<int> minute = runrecord::clock_minutes(text.substr(at, comma - at));
        // A repeated time is refused like one out of order, so the starts returned are strictly
        // ascending.
        if (!minute || (!starts.empty() && *minute <= starts.back())) return std::nullopt;
        starts.push_back(*minute);
        at = comma + 1;
    }
    if (starts.size() > 24) return std::nullopt;
    return starts;
}

// Goes through the arguments once, then checks what can only be judged when all are known, so the
// options may stand in any order. The first fault found is the one reported.
Command parse(int argc, const char* const* argv) {
    Command c;
    // Returns a copy of the half-filled Command with the message in it; report_main() stops at a
    // non-empty `error`, so the other fields do not matter then.
    auto fail = [&](std::string error) {
        c.error = std::move(error);
        return c;
    };
    cli::Reader reader(cli::iicadj_commands(), "report", argc - 1, argv + 1);
    while (std::optional<cli::Arg> arg = reader.next()) {
        const std::string& value = arg->value;
        if (!arg->option) {
            if (!c.serial.empty()) return fail("unexpected '" + value + "'");
            c.serial = value;
            continue;
        }
        const std::string name(arg->option->name);
        // Ends the parsing before the checks further down, so `report --help` is not refused for
        // want of a serial or an -o.
        if (name == "--help" || name == "-h") {
            c.help = true;
            return c;
        }
        if (name == "--line") {
            c.line = true;
            continue;
        }
        if (name == "-o") {
            c.output = value;
            continue;
        }
        if (name == "--include-simulated") {
            c.filter.include_simulated = true;
        } else if (name == "--target") {
            c.target = percentage(value);
            if (!c.target)
                return fail("--target '" + value + "' is no percentage: 0 to 100, e.g. 95 or 97.5");
        } else if (name == "--shifts") {
            std::optional<std::vector<int>> starts = shift_starts(value);
            if (!starts)
                return fail("--shifts '" + value +
                            "' are no shifts: each one's start, HH:MM local time, earliest first, "
                            "e.g. 06:00,14:00,22:00");
            c.shifts = *starts;
        } else if (name == "--every") {
            // The length and digit tests have to come first: std::stoi throws on text that is no
            // number and on one too large for an int. Five digits are enough for the largest
            // period, 86400.
            if (value.empty() || value.size() > 5 ||
                value.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(value) < 1 || std::stoi(value) > 86400)
                return fail("--every '" + value + "' is no period: 1 to 86400 seconds");
            c.every = std::stoi(value);
        } else if (std::string error = take_log_option(name, value, c.log, c.filter);
                   !error.empty()) {
            // take_log_option() gets the names not handled above and fills c.log or c.filter; an
            // empty text back means that it had no objection.
            return fail(error);
        }
        // --line, -o and the help never get this far, and the two options naming the log serve
        // both pages. The rest is noted for the check after the loop, since --line may still
        // follow: `--target 95 --line` is accepted.
        if (name != "--log" && name != "--log-server") c.line_only.push_back(name);
    }
    // The loop ends when next() gives nothing more, at the end of the arguments or at one refused.
    // This comes before the checks below, which would otherwise judge a command line read only in
    // part.
    if (reader.refused()) return fail(reader.refusal().text);
    if (c.line && !c.serial.empty()) return fail("a serial or --line, not both");
    if (!c.line && c.serial.empty()) return fail("which unit? a serial, or --line for the line");
    // Names the first such option given. It also keeps --every from reaching report_main() without
    // --line.
    if (!c.line && !c.line_only.empty()) return fail(c.line_only.front() + " is for --line");
    if (c.output.empty()) return fail("-o FILE.html: where the page goes");
    if (c.every && c.output == "-") return fail("--every makes a file again: -o FILE.html, not -");
    if (c.log.file_given && c.log.server_given)
        return fail("--log and --log-server: one log at a time");
    // Judged only when both ends are given; two equal times are refused too, as nothing would lie
    // between them.
    if (c.filter.since_ms && c.filter.until_ms && *c.filter.until_ms <= *c.filter.since_ms)
        return fail("--until is not after --since");
    return c;
}

// Lets model names be compared without regard to case. tolower() is undefined for negative values
// other than EOF, and a plain char above 0x7F may be negative, hence the step through unsigned
// char.
std::string lower(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// What the work file's model allows a control the program logged by its
// code ("code 10"): 0 to the adjustment table's maximum, the model's value
// of the first mode for the six geometry controls. Only for the runs of
// that model.
struct ModelRanges {
    // Loaded once, when the object is made, so one reading serves each run and control asked
    // about; the outcome is looked at on each call.
    ModelLoad load = model_load();

    std::optional<report::ControlRange> operator()(const runrecord::Run& run,
                                                   const runrecord::ControlValue& c) const {
        // No range rather than another model's: a work file that did not load, or a run of a
        // different model, gets none.
        if (load.outcome != ModelLoad::Outcome::Loaded || lower(load.name) != lower(run.model))
            return std::nullopt;
        unsigned code = 0;
        // %2X takes at most two hex digits, so "code 10" gives 0x10, which is 16. A control logged
        // under a name of another form does not match and gets no range.
        if (std::sscanf(c.control.c_str(), "code %2X", &code) != 1) return std::nullopt;
        // Row 0 of the table holds the codes and row 2, in the same column, the maximum. The first
        // column with the code decides; a code found in none of the 26 gets no range. Columns 0 to
        // 5 also have a default, the others keep nullopt.
        for (int k = 0; k < 26; ++k) {
            if (load.record.ADJ_Data[0][k] != code) continue;
            report::ControlRange range{0, load.record.ADJ_Data[2][k], std::nullopt};
            if (k < 6) range.model_default = load.record.Cal_Mnt[0][k];
            return range;
        }
        return std::nullopt;
    }
};

// The EDID decoded, field by field as ddc/edid.h places them; the unit's
// own fields are those the stamp writes (model/edid_stamp.h): the serial
// number, the date of manufacture, the serial descriptor's text and the
// checksum.
std::vector<report::EdidField> edid_fields(const runrecord::Bytes& bytes) {
    // `edid` has a fixed size, so a block of any other length has to be turned away before the
    // copy below, which would run past it or leave it part filled.
    if (bytes.size() != ddc::kEdidBytes) return {};
    ddc::Edid edid{};
    std::copy(bytes.begin(), bytes.end(), edid.begin());
    const ddc::DisplayId id = ddc::display_id(edid);
    auto field = [](const ddc::EdidField& f, std::string value) {
        return report::EdidField{f.name, std::move(value), f.first, f.last, f.stamped};
    };
    // Without the header the fixed positions of the other fields mean nothing, so its row is the
    // only one returned.
    if (!id.header_ok) return {field(ddc::kEdidHeader, "not an EDID header")};
    std::vector<report::EdidField> fields = {
        field(ddc::kEdidHeader, "00 FF FF FF FF FF FF 00"),
        field(ddc::kEdidManufacturer, id.vendor),
        field(ddc::kEdidProduct, std::to_string(id.product)),
        field(ddc::kEdidSerialNumber, std::to_string(id.serial)),
        field(ddc::kEdidWeek, std::to_string(id.week)),
        field(ddc::kEdidYear, std::to_string(id.year)),
    };
    // The serial text as the line's stamp writes it: its descriptor's 13
    // text bytes, read up to the 0x0A.
    if (std::optional<ddc::EdidField> text = ddc::serial_text_field(edid))
        fields.push_back(field(*text, *ddc::descriptor_text(edid, ddc::kSerialTag)));
    // An EDID block is made so that its bytes add up to 0 modulo 256; the row gives the verdict on
    // that sum, not the checksum byte.
    fields.push_back(field(ddc::kEdidChecksum, id.sum == 0 ? "adds up" : "does not add up"));
    return fields;
}

// What a page may never replace: the files start-up reads and the log.
std::vector<pc::KeptFile> kept_files(const LogChoice& choice) {
    // Under --log-server no file is named, and the default log's path is put on the list instead.
    std::vector<pc::KeptFile> kept;
    keep_startup_files(kept);
    pc::keep_log_files(kept, choice.file_given ? choice.file : runlog::default_log_path(),
                       "the log");
    return kept;
}

}  // namespace

std::string report_help_text() {
    return report_usage_text() +
           "\n"
           "The production log as a page to open in a browser: one HTML file with its\n"
           "pictures inside (no script, nothing fetched), readable on a phone and printed\n"
           "on A4.\n"
           "\n"
           "A unit's page (SERIAL): the newest run open and the older ones folded, each\n"
           "with every step sent and read, its measurements with their limits, each\n"
           "control's final value against its range and the model's default (from the\n"
           "work file's model in the current folder); what the unit was given shown\n"
           "once: the EDID decoded with the unit's own fields marked, the manufacturer\n"
           "ID block as text, and where a run read back otherwise, the rows that differ.\n"
           "\n"
           "The line's page (--line): what it covers, the first-pass yield and units per\n"
           "day as lines, the yield per station and day, per shift, per operator and\n"
           "per hour of the last day (each against --target), the failing steps most\n"
           "first, and per model a histogram of each control's final values; the\n"
           "figures of iicadj log stats (the simulated monitor's runs left out and\n"
           "counted, unless --include-simulated). Times are the bench's local time.\n"
           "\n" +
           cli::option_help(cli::iicadj_command("report").options, 2, 20) +
           "\n"
           "Exit status: 0 written; 1 no run of the serial; 2 a bad command line or an\n"
           "-o the page may not go to; 3 the log cannot be read or the server reached,\n"
           "or the page cannot be written (a full disk). With --every, that of the last\n"
           "page, once SIGINT, SIGTERM or SIGHUP stops it.\n";
}

namespace {

// The line's page from the log chosen, as the command line asks for it.
std::string line_page_of(const Command& c, runlog::Store& log) {
    // read_line() brings the figures; the fields set after it say where the log lies, when the
    // page was made and what the command line asked. A runlog::Error passes through to the caller,
    // because line_page_every() carries on after one and report_main() ends.
    report::LineInput input = report::read_line(log, c.filter, c.shifts);
    input.source = log.database().where();
    input.server = log.database().dialect() == runlog::Dialect::Postgres;
    input.made_ms = runrecord::utc_now_ms();
    input.target = c.target;
    input.every = c.every;
    return report::line_page(input);
}

// Until SIGINT, SIGTERM or SIGHUP (held, not acted on, meanwhile, so that
// a page is never left half made): the line's page made again every
// `c.every` seconds, each time from the log opened anew (a server that was
// away is tried again), the last page kept when the log cannot be read.
int line_page_every(const Command& c, const std::vector<pc::KeptFile>& kept, std::FILE* out,
                    std::FILE* err) {
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
    sigset_t before;
    // A blocked signal stays pending until sigtimedwait() takes it, so one that comes while a page
    // is being made ends the loop right after that page.
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    int status = kDone;
    for (;;) {
        try {
            // The store lives inside the try block and is gone before the wait, so no log is held
            // open between pages.
            std::unique_ptr<runlog::Store> log = open_chosen_log(c.log, err);
            std::string html = line_page_of(c, *log);
            say_problems(*log, err);
            if (std::string why = pc::write_output(c.output, html, kept, out); !why.empty()) {
                std::fprintf(err, "iicadj: the page: %s\n", why.c_str());
                status = kUnreadable;
            } else {
                // A page written clears an earlier failure: the status returned is that of the
                // last round alone.
                status = kDone;
            }
        } catch (const runlog::Error& error) {
            std::fprintf(err, "iicadj: %s; the page as it was, tried again in %d s\n", error.what(),
                         c.every);
            status = kUnreadable;
        }
        // The wait may last a day, so the messages have to be out before it, also where `err` is a
        // buffered file.
        std::fflush(err);
        timespec period{c.every, 0};
        // Gives the signal's number, or -1 when the period ran out or a handler for some other
        // signal interrupted it; after -1 the next page is made. The period starts when a page is
        // done, so the time of making it comes on top.
        int signal = sigtimedwait(&stops, nullptr, &period);
        if (signal > 0) break;
    }
    // sigtimedwait() took the signal off the pending ones, so opening the mask again does not
    // deliver it and the status is still returned.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return status;
}

}  // namespace

int report_main(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    Command c = parse(argc, argv);
    if (c.help) {
        std::fputs(report_help_text().c_str(), out);
        return kDone;
    }
    if (!c.error.empty()) {
        std::fprintf(err, "iicadj: %s\n%s", c.error.c_str(), report_usage_text().c_str());
        return kBadUsage;
    }
    // The page never goes over the log it is made from, a file start-up
    // reads or what is no file (platform/whole_file.h).
    const std::vector<pc::KeptFile> kept = kept_files(c.log);
    // Asked before the log is read, so that a bad -o is told at once and as a fault of the command
    // line (2); a write that fails later gives 3.
    if (c.output != "-")
        if (std::string why = pc::whole_file_refusal(c.output, kept); !why.empty()) {
            std::fprintf(err, "iicadj: -o %s\n", why.c_str());
            return kBadUsage;
        }
    if (server_choice_refused(c.log, err)) return kBadUsage;
    if (c.every) return line_page_every(c, kept, out, err);
    // Declared outside the try block so that the handler can still tell the store's problems when
    // reading fails after the opening.
    std::unique_ptr<runlog::Store> log;
    try {
        log = open_chosen_log(c.log, err);
        std::string html;
        if (c.line) {
            html = line_page_of(c, *log);
        } else {
            report::UnitInput input;
            input.serial = c.serial;
            input.source = log->database().where();
            input.made_ms = runrecord::utc_now_ms();
            input.runs = log->runs_of(c.serial);
            // An unknown serial makes no page, and a file already at -o stays as it was.
            if (input.runs.empty()) {
                std::fprintf(err, "iicadj: no run of the serial %s in %s\n", c.serial.c_str(),
                             input.source.c_str());
                say_problems(*log, err);
                return kNothing;
            }
            input.range_of = ModelRanges{};
            input.decode_edid = edid_fields;
            html = report::unit_page(input);
        }
        say_problems(*log, err);
        if (std::string why = pc::write_output(c.output, html, kept, out); !why.empty()) {
            std::fprintf(err, "iicadj: the page: %s\n", why.c_str());
            return kUnreadable;
        }
    } catch (const runlog::Error& error) {
        std::fprintf(err, "iicadj: %s\n", error.what());
        // Null when the opening itself threw; there is no store to ask then.
        if (log) say_problems(*log, err);
        return kUnreadable;
    }
    return kDone;
}

}  // namespace app

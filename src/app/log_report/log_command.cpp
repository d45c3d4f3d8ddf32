/*
 * Carries out the `iicadj log` commands, with results on `out` and complaints on `err`. `log_main`
 * has `parse` fill a `Command`, settles help and refusals before a log is opened, and then either
 * hands over to sync or server setup, which open what they need themselves, or opens one store and
 * passes its runs or figures to a print or export function. Free text such as a serial goes
 * through `printable` for the terminal and `csv_text` for CSV. A `runlog::Error` thrown on the way
 * ends the command with the unreadable status.
 */
#include "app/log_report/log_command.h"

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/cli/arguments.h"
#include "app/cli/commands.h"
#include "app/log_report/log_choice.h"
#include "log/bench_log.h"
#include "log/postgres_db.h"
#include "log/server_setup.h"
#include "log/store.h"
#include "log/sync.h"
#include "platform/utf8.h"
#include "report/html.h"
#include "runrecord/run_json.h"

namespace app {

namespace {

// The exit statuses. `log_help_text` spells out the same numbers by hand, so a change here needs
// one there. `kNothing` serves two cases: show found no run, or sync ended with an error or with
// runs set aside.
constexpr int kDone = 0, kNothing = 1, kBadUsage = 2, kUnreadable = 3;

// Written by hand, unlike the command and option lists of the help, so a new option must be added
// here too. It is printed after the message of a bad command line and at the top of the help.
std::string log_usage_text() {
    return "usage: iicadj log show SERIAL [--log FILE | --log-server URL]\n"
           "       iicadj log list [--since TIME] [--until TIME] [--station NAME]\n"
           "              [--outcome OUTCOME] [--serial SERIAL] [--log FILE | --log-server URL]\n"
           "       iicadj log export --csv | --json [--since TIME] [--until TIME]\n"
           "              [--station NAME] [--outcome OUTCOME] [--serial SERIAL]\n"
           "              [--log FILE | --log-server URL]\n"
           "       iicadj log stats [--since TIME] [--until TIME] [--station NAME]\n"
           "              [--include-simulated] [--measurements]\n"
           "              [--log FILE | --log-server URL]\n"
           "       iicadj log sync [--include-simulated] [--retry-refused] [--log FILE]\n"
           "              [--log-server URL]\n"
           "       iicadj log init-server URL\n"
           "       iicadj log --help\n";
}

// What `parse` made of the command line. When `help` or `error` is set, parsing stopped there and
// the other members may be half filled, so `log_main` looks at those two before it uses the rest.
struct Command {
    std::string verb;
    std::string serial_arg;  // of show; the URL of init-server
    LogChoice log;
    bool csv = false, json = false;
    bool retry_refused = false;
    bool measurements = false;  // stats: the measurements' figures
    // For sync only `include_simulated` of this is read; the serial, outcome, station and time
    // limits have no effect on what is sent.
    runlog::RunFilter filter;
    std::string error;  // a bad command line
    bool help = false;
};

// Reads the arguments in order and stops at the first fault, which goes into `error`; nothing is
// printed or opened here. Checks that need the whole command line, such as a missing serial or two
// logs at once, wait until the loop is over, so options may come in either order.
Command parse(int argc, const char* const* argv) {
    Command c;
    auto fail = [&](std::string error) {
        c.error = std::move(error);
        return c;
    };
    cli::Reader reader(cli::iicadj_commands(), "log", argc - 1, argv + 1);
    const std::string_view command = reader.command().name;
    // The last word of the command's name is the verb: `log export` gives `export`. A bare `log`
    // leaves the verb empty, and the next plain word is then reported as an unknown command.
    if (command != "log") c.verb = command.substr(command.rfind(' ') + 1);
    while (std::optional<cli::Arg> arg = reader.next()) {
        const std::string& value = arg->value;
        if (!arg->option) {
            if (c.verb.empty())
                return fail("unknown log command '" + value +
                            "': show, list, export, stats, sync or init-server");
            // Show and init-server take one plain word each, both into `serial_arg`; a second one
            // falls through to the error below. An empty argument leaves `serial_arg` empty and so
            // still counts as missing after the loop.
            if ((c.verb == "show" || c.verb == "init-server") && c.serial_arg.empty()) {
                c.serial_arg = value;
                continue;
            }
            return fail("unexpected '" + value + "'");
        }
        const std::string name(arg->option->name);
        if (name == "--help" || name == "-h") {
            // Returns at once: faults further along the command line are not looked for, while a
            // fault found earlier has already been returned in place of the help.
            c.help = true;
            return c;
        }
        if (name == "--csv" || name == "--json") {
            (name == "--csv" ? c.csv : c.json) = true;
        } else if (name == "--include-simulated") {
            c.filter.include_simulated = true;
        } else if (name == "--retry-refused") {
            c.retry_refused = true;
        } else if (name == "--measurements") {
            c.measurements = true;
        } else if (name == "--serial") {
            c.filter.serial = value;
        } else if (name == "--outcome") {
            c.filter.outcome = runrecord::outcome_from_name(value);
            // A run refused before the bus is never in the log.
            if (c.filter.outcome == runrecord::Outcome::BadRecipe) c.filter.outcome.reset();
            // Catches an unknown name and the outcome cleared just above with one message, so a
            // filter that could match nothing is refused rather than giving an empty list.
            if (!c.filter.outcome)
                return fail("--outcome '" + value +
                            "': pass, fail, bench-fault, interrupted or unfinished");
        } else if (std::string error = take_log_option(name, value, c.log, c.filter);
                   !error.empty()) {
            return fail(error);
        }
    }
    // Looked at only after the loop, so a fault found inside the loop is the one reported.
    if (reader.refused()) return fail(reader.refusal().text);
    if (c.verb.empty())
        return fail("which log command? show, list, export, stats, sync or init-server");
    if (c.verb == "show" && c.serial_arg.empty()) return fail("show needs a serial");
    if (c.verb == "init-server" && c.serial_arg.empty())
        return fail("init-server needs the server's URL");
    // Equal flags mean neither or both were given, and both cases are refused. `log_main` relies
    // on this when it tests `csv` alone to choose the format.
    if (c.verb == "export" && c.csv == c.json) return fail("export needs --csv or --json");
    // Sync is let through because it uses both at once: the file is where runs come from and the
    // server is where they go.
    if (c.verb != "sync" && c.log.file_given && c.log.server_given)
        return fail("--log and --log-server: one log at a time");
    // Equal times are refused as well, so `--since today --until today` is an error and not an
    // empty result. With only one of the two given there is nothing to compare.
    if (c.filter.since_ms && c.filter.until_ms && *c.filter.until_ms <= *c.filter.since_ms)
        return fail("--until is not after --since");
    return c;
}

// --- text -----------------------------------------------------------------

// A text of the log as one line of a terminal shows it: control characters
// (C0, DEL, C1), bytes that are not UTF-8 and the backslash itself
// escaped, so that a serial or operator can neither break a line nor
// drive the terminal.
std::string printable(const std::string& text) {
    std::string out;
    auto hex = [&](unsigned value, int digits, const char* prefix) {
        out += fmt::format("{}{:0{}X}", prefix, value, digits);
    };
    // `at` moves by a whole character when valid UTF-8 is copied or a C1 control is escaped, and
    // by one byte otherwise. Doubling the backslash keeps the result unambiguous: a serial that
    // holds the four characters `\x1B` comes out as `\\x1B`, a real escape byte as `\x1B`. A NUL
    // becomes `\x00`, so a later `%s` does not cut the text short.
    for (std::size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            hex(c, 2, "\\x");
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // One UTF-8 character whole, or its first byte escaped; a C1
            // control (U+0080 to U+009F, 0xC2 0x80 to 0xC2 0x9F) escaped.
            std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            // `substr` stops at the end of the text, so a character cut off there is shorter than
            // `length` and is escaped. A stray continuation byte is given length 2 and left to
            // `utf8_fault` to refuse. Since `length` is at least 2, `one[1]` exists once the sizes
            // agree.
            std::string_view one = std::string_view(text).substr(at, length);
            if (one.size() == length && !pc::utf8_fault(one)) {
                unsigned char next = static_cast<unsigned char>(one[1]);
                if (c == 0xC2 && next < 0xA0)
                    hex(next, 4, "\\u");
                else
                    out.append(one);
                at += length;
                continue;
            }
            // Only this byte is escaped and the scan resumes at the next one, so a broken sequence
            // does not swallow good text after it: 0xE2 followed by `A` gives `\xE2A`.
            hex(c, 2, "\\x");
        }
        ++at;
    }
    return out;
}

std::string text_or_dash(const std::string& text) { return text.empty() ? "-" : printable(text); }

std::string ms_text(double ms) { return fmt::format("{:.1f}", ms); }

// Hex bytes, 16 to a line, each line after the first indented by `indent`.
std::string wrapped_hex(const runrecord::Bytes& bytes, const std::string& indent) {
    if (bytes.empty()) return "-";
    std::string text;
    // 20 bytes give a line of 16 and one of 4. The break goes in front of each line but the first,
    // so the text ends without one and the caller's format supplies it.
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        runrecord::Bytes line(bytes.begin() + static_cast<long>(at),
                              bytes.begin() + static_cast<long>(std::min(bytes.size(), at + 16)));
        if (at) text += "\n" + indent;
        text += runrecord::hex_bytes(line);
    }
    return text;
}

// The status is added only when the run has one, so a run without it shows the bare outcome name
// instead of a made-up 0.
std::string outcome_text(const runrecord::Run& run) {
    std::string text(runrecord::outcome_name(run.outcome));
    if (run.exit_status) text += " (exit status " + std::to_string(*run.exit_status) + ")";
    return text;
}

// Prints one run in full: its own fields, then each step with its bytes and measurements, then
// EEPROM blocks, controls and hooks. `set_aside` may be null, which means the run is not set
// aside. The temporary strings behind the `c_str()` calls live until their `fprintf` has returned.
void print_run(std::FILE* out, const runrecord::Run& run, const runlog::SetAside* set_aside) {
    std::fprintf(out, "run %s  %s\n", printable(run.id).c_str(), outcome_text(run).c_str());
    std::fprintf(out, "  started %s  ended %s\n", runrecord::utc_text(run.started_ms).c_str(),
                 run.ended_ms ? runrecord::utc_text(*run.ended_ms).c_str() : "-");
    std::fprintf(out, "  serial %s  station %s  operator %s\n", text_or_dash(run.serial).c_str(),
                 text_or_dash(run.station).c_str(), text_or_dash(run.operator_name).c_str());
    std::fprintf(out, "  model %s  sha256 %s\n", text_or_dash(run.model).c_str(),
                 text_or_dash(run.model_sha256).c_str());
    std::fprintf(out, "  bus %s  by %s  iicadj %s\n", text_or_dash(run.bus).c_str(),
                 text_or_dash(run.front_end).c_str(), text_or_dash(run.version).c_str());
    if (!run.failed_step.empty())
        std::fprintf(out, "  failed at %s\n", printable(run.failed_step).c_str());
    // The reason is left out when it equals the one `failure_reason` derives from the run itself,
    // so it appears only where it adds something.
    if (!run.reason.empty() && run.reason != runrecord::failure_reason(run))
        std::fprintf(out, "  reason: %s\n", printable(run.reason).c_str());
    if (set_aside)
        std::fprintf(
            out, "  not sent: set aside %s%s: %s (iicadj log sync --retry-refused tries again)\n",
            set_aside->at.c_str(),
            set_aside->server.empty() ? "" : (" for " + set_aside->server).c_str(),
            printable(set_aside->reason).c_str());
    for (const runrecord::Step& s : run.steps) {
        std::string line = "  " + std::to_string(s.seq) + ". " + printable(s.step) + ": " +
                           (s.acknowledged ? "acknowledged" : "NOT acknowledged") + ", " +
                           std::to_string(s.retries) + (s.retries == 1 ? " retry" : " retries");
        // The count is optional: a step without one prints no verify part, while a step with a
        // count of 0 says "verify 0 differing".
        if (s.verify_count) line += ", verify " + std::to_string(*s.verify_count) + " differing";
        line += ", " + ms_text(s.milliseconds) + " ms";
        if (!s.ok) line += "  FAILED" + (s.reason.empty() ? "" : ": " + printable(s.reason));
        std::fprintf(out, "%s\n", line.c_str());
        // The indent is twelve spaces, the width of the label in front of the first byte, so
        // wrapped lines stand under it. A change to the label needs the same change to the indent.
        std::fprintf(out, "       sent %s\n", wrapped_hex(s.sent, "            ").c_str());
        std::fprintf(out, "       read %s\n", wrapped_hex(s.read, "            ").c_str());
        int on_the_way = 0;
        for (const runrecord::Measurement& m : s.measurements) {
            // Intermediate measurements are only counted, so that the step's results are not lost
            // among them; the count is printed after the results.
            if (m.intermediate) {
                ++on_the_way;
                continue;
            }
            const std::string limits = runrecord::limits_text(m.limits, m.unit);
            const std::string line = fmt::format(
                "       measured {} {}{}{}  {}{}{}", printable(m.name),
                runrecord::number_text(m.value), m.unit.empty() ? "" : " ", printable(m.unit),
                runrecord::verdict_name(m.outcome), limits.empty() ? "" : " (", printable(limits));
            // Closes the bracket that the format above opens, on the same condition. Without
            // limits neither is printed.
            std::fprintf(out, "%s%s\n", line.c_str(), limits.empty() ? "" : ")");
        }
        if (on_the_way > 0)
            std::fprintf(out, "       and %d measurements on the way (log export --json)\n",
                         on_the_way);
    }
    for (const runrecord::EepromBlock& b : run.eeprom)
        std::fprintf(out, "  eeprom %s: %zu bytes sent, %zu read back, %d differing\n",
                     printable(b.block).c_str(), b.sent.size(), b.read_back.size(), b.differing);
    for (const runrecord::ControlValue& c : run.controls)
        std::fprintf(out, "  control %s%s%s = %d\n", printable(c.mode).c_str(),
                     c.mode.empty() ? "" : " ", printable(c.control).c_str(), c.value);
    // The commands run for the unit: how each ended (its output is in
    // export --json).
    for (const runrecord::Hook& h : run.hooks) {
        std::string line = "  " + printable(h.hook) + " " + printable(h.command) + ": ";
        line += h.exit_status ? "status " + std::to_string(*h.exit_status) : "no status";
        line += ", " + ms_text(h.milliseconds) + " ms";
        if (!h.ok) line += "  FAILED" + (h.reason.empty() ? "" : ": " + printable(h.reason));
        std::fprintf(out, "%s\n", line.c_str());
    }
}

// The heading and the rows repeat the same column widths, so they must be changed together. A
// longer text is not cut but pushes the rest of its row to the right; the run's id goes last and
// needs no width.
void print_list(std::FILE* out, const std::vector<runrecord::Run>& runs) {
    std::fprintf(out, "%-24s  %-16s %-10s %-10s %-12s %-6s %-16s %s\n", "started", "serial",
                 "station", "operator", "outcome", "status", "failed at", "run");
    for (const runrecord::Run& run : runs)
        std::fprintf(out, "%-24s  %-16s %-10s %-10s %-12s %-6s %-16s %s\n",
                     runrecord::utc_text(run.started_ms).c_str(), text_or_dash(run.serial).c_str(),
                     text_or_dash(run.station).c_str(), text_or_dash(run.operator_name).c_str(),
                     std::string(runrecord::outcome_name(run.outcome)).c_str(),
                     run.exit_status ? std::to_string(*run.exit_status).c_str() : "-",
                     text_or_dash(run.failed_step).c_str(), printable(run.id).c_str());
}

// The same percentages as the line's page.
using report::percent;

// Prints the figures as the store worked them out and in the order it gives them. Nothing is
// sorted here, so the "most first" of the failing steps rests on the store's order.
void print_stats(std::FILE* out, const runlog::Stats& s) {
    const runlog::Outcomes& o = s.outcomes;
    std::fprintf(out, "runs %d, units %d\n", s.runs, s.units);
    std::fprintf(out,
                 "outcomes: %d passed, %d failed, %d bench faults, %d interrupted, %d "
                 "unfinished\n",
                 o.pass, o.fail, o.bench_fault, o.interrupted, o.unfinished);
    if (s.simulated_left_out > 0)
        std::fprintf(out, "left out: %d simulated run%s (--include-simulated counts them)\n",
                     s.simulated_left_out, s.simulated_left_out == 1 ? "" : "s");
    // The share is taken of `first_units`, not of the `units` in the first line, and both numbers
    // are printed beside it.
    std::fprintf(out, "first-pass yield %s (%d of %d units passed their first run)\n",
                 percent(s.first_pass, s.first_units).c_str(), s.first_pass, s.first_units);
    std::fprintf(out, "\nunits per day\n");
    for (const auto& d : s.units_per_day)
        std::fprintf(out, "  %s  %6d\n", printable(d.day).c_str(), d.units);
    std::fprintf(out, "\nfirst-pass yield per station and day\n");
    for (const auto& y : s.yield)
        std::fprintf(out, "  %s  %-12s %6d units %6d first pass  %s\n", printable(y.day).c_str(),
                     text_or_dash(y.station).c_str(), y.units, y.first_pass,
                     percent(y.first_pass, y.units).c_str());
    std::fprintf(out, "\nfailing steps, most first\n");
    // The leading number adds both kinds of trouble: 3 failed units and 2 bench faults at a step
    // show as 5, with the parts in brackets.
    for (const auto& f : s.failing_steps)
        std::fprintf(out, "  %6d  %-24s (%d failed units, %d bench faults)\n",
                     f.failures + f.bench_faults, printable(f.step).c_str(), f.failures,
                     f.bench_faults);
}

// The figures of each measurement, per model: one line each, its limits as
// the recipe gave them. Cpk against the nearer limit (one-sided: the limit's
// side), "-" without a limit or a spread.
void print_measurement_stats(std::FILE* out, const std::vector<runlog::MeasurementStats>& stats,
                             const runlog::Stats& runs) {
    std::string head =
        fmt::format("measurements per model, the steps' results ({} runs", runs.runs);
    if (runs.simulated_left_out > 0)
        head += fmt::format("; {} simulated left out, --include-simulated counts them",
                            runs.simulated_left_out);
    std::fprintf(out, "%s)\n", head.c_str());
    std::fputs(
        "Cpk: (limit - mean) / (3 standard deviations), of the nearer limit; with one limit, "
        "that one's side\n",
        out);
    if (stats.empty()) std::fputs("  none\n", out);
    std::string model;
    for (std::size_t i = 0; i < stats.size(); ++i) {
        const runlog::MeasurementStats& m = stats[i];
        // A new heading starts whenever the model differs from the row before, so `stats` must
        // come grouped by model or a model gets several headings. The test for the first row is
        // needed because a model may be an empty text, which equals the initial `model` and would
        // get no heading.
        if (i == 0 || m.model != model) {
            model = m.model;
            std::fprintf(out, "\n%s\n", text_or_dash(model).c_str());
            std::fprintf(out, "  %-28s %8s %12s %12s %12s %12s  %-24s %7s %s\n", "measurement",
                         "count", "mean", "sd", "lowest", "highest", "limits", "Cpk", "outside");
        }
        std::string name =
            fmt::format("{}{}{}", printable(m.name), m.unit.empty() ? "" : " ", printable(m.unit));
        if (name.size() < 28) name.resize(28, ' ');
        // The unit is left out of the limits because the name column already carries it.
        const std::string limits = runrecord::limits_text(m.limits);
        const std::string cpk = m.cpk ? fmt::format("{:.2f}", *m.cpk) : "-";
        std::string also;
        if (m.marginal > 0) also += fmt::format(" ({} marginal)", m.marginal);
        if (m.no_number > 0) also += fmt::format(" ({} no number)", m.no_number);
        // With a count of 0 there is no reading to take a mean or an extreme from, so a dash is
        // shown where a 0 could pass for a measured value.
        auto figure = [&](double value) {
            return m.count > 0 ? runrecord::number_text(value) : std::string("-");
        };
        std::fprintf(out, "  %s %8lld %12s %12s %12s %12s  %-24s %7s %lld%s\n", name.c_str(),
                     static_cast<long long>(m.count), figure(m.mean).c_str(),
                     figure(m.deviation).c_str(), figure(m.lowest).c_str(),
                     figure(m.highest).c_str(), limits.empty() ? "none" : printable(limits).c_str(),
                     cpk.c_str(), static_cast<long long>(m.failed), also.c_str());
    }
}

// --- export ---------------------------------------------------------------

// A CSV field: quoted when it must be; a text that a spreadsheet would take
// for a formula gets a leading apostrophe.
std::string csv_text(const std::string& text) {
    std::string field = text;
    // The apostrophe goes on before the quoting, so it ends up inside the quotes: `=A1,B1` becomes
    // `"'=A1,B1"`. The test covers any text with such a first character, so a reason of `-5` is
    // written as `'-5`.
    if (!field.empty() && std::string_view("=+-@\t\r").find(field[0]) != std::string_view::npos)
        field = "'" + field;
    if (field.find_first_of(",\"\n\r") == std::string::npos) return field;
    std::string quoted = "\"";
    // A quote inside the field is doubled, as CSV asks: `a"b` becomes `"a""b"`.
    for (char c : field) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Writes one row per step, with the 14 fields of the run repeated in front of the 10 of the step,
// so a run of three steps takes three rows. The heading, `head` and both row formats must agree on
// the number and order of columns. Rows go out as the runs arrive, so an error midway leaves the
// earlier ones written.
void export_csv(std::FILE* out, runlog::Store& log, const runlog::RunFilter& filter) {
    std::fputs(
        "run_id,serial,model,model_sha256,station,operator,version,bus,front_end,started,ended,"
        "outcome,exit_status,failed_step,seq,step,sent,read,acknowledged,retries,verify_count,"
        "milliseconds,ok,reason\n",
        out);
    log.each_run(filter, [&](const runrecord::Run& run) {
        std::string head = csv_text(run.id) + "," + csv_text(run.serial) + "," +
                           csv_text(run.model) + "," + csv_text(run.model_sha256) + "," +
                           csv_text(run.station) + "," + csv_text(run.operator_name) + "," +
                           csv_text(run.version) + "," + csv_text(run.bus) + "," +
                           csv_text(run.front_end) + "," + runrecord::utc_text(run.started_ms) +
                           "," + (run.ended_ms ? runrecord::utc_text(*run.ended_ms) : "") + "," +
                           std::string(runrecord::outcome_name(run.outcome)) + "," +
                           (run.exit_status ? std::to_string(*run.exit_status) : "") + "," +
                           csv_text(run.failed_step);
        // A run without steps still gets a row, with the ten step columns empty; otherwise it
        // would be absent from the export.
        if (run.steps.empty()) std::fprintf(out, "%s,,,,,,,,,,\n", head.c_str());
        for (const runrecord::Step& s : run.steps)
            std::fprintf(out, "%s,%d,%s,%s,%s,%d,%d,%s,%s,%d,%s\n", head.c_str(), s.seq,
                         csv_text(s.step).c_str(), runrecord::hex_bytes(s.sent).c_str(),
                         runrecord::hex_bytes(s.read).c_str(), s.acknowledged ? 1 : 0, s.retries,
                         s.verify_count ? std::to_string(*s.verify_count).c_str() : "",
                         ms_text(s.milliseconds).c_str(), s.ok ? 1 : 0, csv_text(s.reason).c_str());
    });
}

// One JSON object a line with no array around them, so an export that breaks off leaves the lines
// already written usable.
void export_json(std::FILE* out, runlog::Store& log, const runlog::RunFilter& filter) {
    log.each_run(filter, [&](const runrecord::Run& run) {
        std::fputs(runrecord::run_line(run).c_str(), out);
        std::fputc('\n', out);
    });
}

// "1 run", "3 runs".
std::string runs_text(int n) { return std::to_string(n) + (n == 1 ? " run" : " runs"); }

// Sends the bench file's runs to the server and prints what became of them. Unlike the reading
// commands it needs a file and a server together, each from its option or else its default; only
// the server may turn out to be missing, which is a usage error.
int sync_command(const Command& c, std::FILE* out, std::FILE* err) {
    std::string server = c.log.server_given ? c.log.server : runlog::default_log_server();
    if (server.empty()) {
        std::fputs(
            "iicadj: log sync needs the line's server: --log-server URL or "
            "IICADJ_LOG_SERVER\n",
            err);
        return kBadUsage;
    }
    std::string file = c.log.file_given ? c.log.file : runlog::default_log_path();
    // Done before the file is opened, so a server text that is refused throws before the log is
    // touched. The description, not the text as given, is what gets printed.
    std::string where = runlog::describe_server(server);
    // Only a log that is there is sent from; none is made here.
    runlog::open_bench_log(file, false);
    runlog::SyncOptions options;
    options.include_simulated = c.filter.include_simulated;
    options.retry_set_aside = c.retry_refused;
    runlog::SyncResult result = runlog::sync(file, server, options);
    if (result.interrupted > 0)
        std::fprintf(out, "%s left unfinished by a process that is gone: now interrupted\n",
                     runs_text(result.interrupted).c_str());
    if (result.retried > 0)
        std::fprintf(out, "%s set aside before: tried again\n", runs_text(result.retried).c_str());
    // An error does not end the report: the counts below still follow, since some runs may have
    // gone before it.
    if (!result.error.empty()) std::fprintf(err, "iicadj: %s\n", printable(result.error).c_str());
    std::fprintf(out, "sent %d runs to %s, %d already there; %d waiting%s\n", result.sent,
                 where.c_str(), result.already, result.waiting,
                 result.error.empty() ? "" : " for the next sync");
    for (const runlog::SetAside& run : result.newly_set_aside)
        std::fprintf(out, "set aside: run %s (serial %s): %s\n", printable(run.run_id).c_str(),
                     text_or_dash(run.serial).c_str(), printable(run.reason).c_str());
    if (result.set_aside > 0)
        std::fprintf(out,
                     "%s set aside, not sent (iicadj log show SERIAL says why; iicadj log sync "
                     "--retry-refused tries again)\n",
                     runs_text(result.set_aside).c_str());
    // Runs set aside give `kNothing` even when the sync itself met no error, so a script notices
    // that they are not on the server.
    return result.error.empty() && result.set_aside == 0 ? kDone : kNothing;
}

// Takes the URL from `serial_arg`, where `parse` puts the one plain word. The printed examples use
// the role names of the setup constants, passed in the order of the format's placeholders: both
// names for the summary, both for the advice, and both for the SQL.
int init_server_command(const Command& c, std::FILE* out) {
    runlog::ServerSetup setup = runlog::init_server(c.serial_arg);
    std::fprintf(out,
                 "%s: the log's tables at version %d; the roles %s and %s there (%d made now)\n"
                 "Give each bench a login of its own in %s, each reader (reports, a dashboard)\n"
                 "one in %s, e.g. in psql:\n"
                 "  CREATE ROLE bench_s1 LOGIN PASSWORD 'its own' IN ROLE %s;\n"
                 "  CREATE ROLE dashboard LOGIN PASSWORD 'its own' IN ROLE %s;\n",
                 setup.where.c_str(), setup.version, runlog::kBenchRole, runlog::kReaderRole,
                 setup.roles_made, runlog::kBenchRole, runlog::kReaderRole, runlog::kBenchRole,
                 runlog::kReaderRole);
    return kDone;
}

}  // namespace

// The command and option lists are built from the same table that `parse` hands to its reader, so
// an entry added there shows up here without further work.
std::string log_help_text() {
    return log_usage_text() +
           "\n"
           "The production log: every unit that `iicadj run` or `iicadj station` aligned,\n"
           "with each step it sent and read, on the bench in an SQLite file and, for a\n"
           "line, on a PostgreSQL server that each bench sends its finished runs to.\n"
           "\n"
           "Commands:\n" +
           cli::command_help(cli::family_commands(cli::iicadj_commands(), "log"), 1, 15) + "\n" +
           cli::option_help(cli::family_options(cli::iicadj_commands(), "log"), 2, 20) +
           "\n"
           "Exit status: 0 done; 1 no run of the serial (show), or runs still waiting or\n"
           "set aside (sync); 2 a bad command line; 3 the log cannot be read or the server\n"
           "reached.\n";
}

// Each way out returns one of the exit statuses. Help is tested first, then a bad command line,
// then the server choice, so none of these three opens a log.
int log_main(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    Command c = parse(argc, argv);
    if (c.help) {
        std::fputs(log_help_text().c_str(), out);
        return kDone;
    }
    if (!c.error.empty()) {
        // The message may quote an argument as typed, so it is escaped before it reaches the
        // terminal.
        std::fprintf(err, "iicadj: %s\n%s", printable(c.error).c_str(), log_usage_text().c_str());
        return kBadUsage;
    }
    // Runs for every verb, and even with `--log` given, so an unusable `IICADJ_LOG_SERVER` stops a
    // command that would not have used it.
    if (server_choice_refused(c.log, err)) return kBadUsage;
    if (c.verb == "init-server") {
        // The URL of init-server is a plain word and not an option, so the check above has not
        // seen it. Dressed up as a given `--log-server`, it passes the same check.
        LogChoice named;
        named.server = c.serial_arg;
        named.server_given = true;
        if (server_choice_refused(named, err)) return kBadUsage;
    }
    // Declared outside the `try` so that the handler can still report the values misread before
    // the error. It stays null when opening fails, hence the test there.
    std::unique_ptr<runlog::Store> log;
    try {
        // Sync and init-server return from here without setting `log`; the verbs that go on past
        // this point have it open, which the last `say_problems` depends on.
        if (c.verb == "sync") return sync_command(c, out, err);
        if (c.verb == "init-server") return init_server_command(c, out);
        log = open_chosen_log(c.log, err);
        if (c.verb == "show") {
            std::vector<runrecord::Run> runs = log->runs_of(c.serial_arg);
            if (runs.empty()) {
                std::fprintf(err, "iicadj: no run of the serial %s in %s\n",
                             printable(c.serial_arg).c_str(), log->database().where().c_str());
                // Said here too because this branch returns early and would skip the report at the
                // end.
                say_problems(*log, err);
                return kNothing;
            }
            std::vector<runlog::SetAside> set_aside = log->set_aside_runs();
            std::fprintf(out, "%s: %zu run%s, newest first\n", printable(c.serial_arg).c_str(),
                         runs.size(), runs.size() == 1 ? "" : "s");
            for (const runrecord::Run& run : runs) {
                const runlog::SetAside* aside = nullptr;
                // Looks for the run's id among those set aside; no match leaves `aside` null. The
                // pointer refers into `set_aside`, which outlives the loop over the runs.
                for (const runlog::SetAside& a : set_aside)
                    if (a.run_id == run.id) aside = &a;
                std::fputc('\n', out);
                print_run(out, run, aside);
            }
        } else if (c.verb == "list") {
            print_list(out, log->list(c.filter));
        } else if (c.verb == "export") {
            c.csv ? export_csv(out, *log, c.filter) : export_json(out, *log, c.filter);
        } else if (c.measurements) {
            // Two reads with the same filter: the first gives the rows, the second the run counts
            // in the heading.
            print_measurement_stats(out, log->measurement_stats(c.filter), log->stats(c.filter));
        } else {
            print_stats(out, log->stats(c.filter));
        }
    } catch (const runlog::Error& error) {
        std::fprintf(err, "iicadj: %s\n", printable(error.what()).c_str());
        if (log) say_problems(*log, err);
        return kUnreadable;
    }
    // Comes after the output because the problems are gathered while the log is read. They do not
    // change the status: a log with misread values still ends in `kDone`.
    say_problems(*log, err);
    return kDone;
}

}  // namespace app

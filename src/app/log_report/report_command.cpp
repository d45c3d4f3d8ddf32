#include "app/log_report/report_command.h"

#include <algorithm>
#include <cctype>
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

namespace app {

namespace {

constexpr int kDone = 0, kNothing = 1, kBadUsage = 2, kUnreadable = 3;

std::string report_usage_text() {
    return "usage: iicadj report SERIAL [--log FILE | --log-server URL] -o FILE.html\n"
           "       iicadj report --line [--since TIME] [--until TIME] [--station NAME]\n"
           "              [--include-simulated] [--log FILE | --log-server URL] -o FILE.html\n"
           "       iicadj report --help\n";
}

struct Command {
    bool line = false;
    std::string serial;
    std::string output;
    LogChoice log;
    runlog::RunFilter filter;
    std::string scope;  // the filter in words
    std::string error;
    bool help = false;
};

Command parse(int argc, const char* const* argv) {
    Command c;
    auto fail = [&](std::string error) {
        c.error = std::move(error);
        return c;
    };
    std::vector<std::string> scope;
    cli::Reader reader(cli::iicadj_commands(), "report", argc - 1, argv + 1);
    while (std::optional<cli::Arg> arg = reader.next()) {
        const std::string& value = arg->value;
        if (!arg->option) {
            if (!c.serial.empty()) return fail("unexpected '" + value + "'");
            c.serial = value;
            continue;
        }
        const std::string name(arg->option->name);
        if (name == "--help" || name == "-h") {
            c.help = true;
            return c;
        }
        if (name == "--line") {
            c.line = true;
        } else if (name == "--include-simulated") {
            c.filter.include_simulated = true;
            scope.push_back("simulated runs included");
        } else if (name == "-o") {
            c.output = value;
        } else {
            if (std::string error = take_log_option(name, value, c.log, c.filter); !error.empty())
                return fail(error);
            if (name == "--since" || name == "--until")
                scope.push_back(name.substr(2) + " " +
                                runrecord::utc_text(*runrecord::parse_utc(value)));
            else if (name == "--station")
                scope.push_back("station " + value);
        }
    }
    if (reader.refused()) return fail(reader.refusal().text);
    for (const std::string& part : scope) c.scope += (c.scope.empty() ? "" : ", ") + part;
    if (c.line && !c.serial.empty()) return fail("a serial or --line, not both");
    if (!c.line && c.serial.empty()) return fail("which unit? a serial, or --line for the line");
    if (!c.line && !scope.empty())
        return fail("--since, --until, --station and --include-simulated are for --line");
    if (c.output.empty()) return fail("-o FILE.html: where the page goes");
    if (c.log.file_given && c.log.server_given)
        return fail("--log and --log-server: one log at a time");
    if (c.filter.since_ms && c.filter.until_ms && *c.filter.until_ms <= *c.filter.since_ms)
        return fail("--until is not after --since");
    return c;
}

std::string lower(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// What the work file's model allows a control the program logged by its
// code ("code 10"): 0 to the adjustment table's maximum, the model's value
// of the first mode for the six geometry controls. Only for the runs of
// that model.
struct ModelRanges {
    ModelLoad load = model_load();

    std::optional<report::ControlRange> operator()(const runrecord::Run& run,
                                                   const runrecord::ControlValue& c) const {
        if (load.outcome != ModelLoad::Outcome::Loaded || lower(load.name) != lower(run.model))
            return std::nullopt;
        unsigned code = 0;
        if (std::sscanf(c.control.c_str(), "code %2X", &code) != 1) return std::nullopt;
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
    if (bytes.size() != ddc::kEdidBytes) return {};
    ddc::Edid edid{};
    std::copy(bytes.begin(), bytes.end(), edid.begin());
    const ddc::DisplayId id = ddc::display_id(edid);
    auto field = [](const ddc::EdidField& f, std::string value) {
        return report::EdidField{f.name, std::move(value), f.first, f.last, f.stamped};
    };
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
    fields.push_back(field(ddc::kEdidChecksum, id.sum == 0 ? "adds up" : "does not add up"));
    return fields;
}

// What a page may never replace: the files start-up reads and the log.
std::vector<pc::KeptFile> kept_files(const LogChoice& choice) {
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
           "A unit's page (SERIAL): each run with every step sent and read, each\n"
           "control's final value against its range and the model's default (from the\n"
           "work file's model in the current folder), the EDID decoded with the unit's\n"
           "own fields marked, the EEPROM bytes sent and read back, those that differ\n"
           "marked.\n"
           "\n"
           "The line's page (--line): units per day, first-pass yield per station and\n"
           "day, the failing steps most first, and per model a histogram of each\n"
           "control's final values; the figures of iicadj log stats (the simulated\n"
           "monitor's runs left out and counted, unless --include-simulated).\n"
           "\n" +
           cli::option_help(cli::iicadj_command("report").options, 2, 20) +
           "\n"
           "Exit status: 0 written; 1 no run of the serial; 2 a bad command line or an\n"
           "-o the page may not go to; 3 the log cannot be read or the server reached,\n"
           "or the page cannot be written (a full disk).\n";
}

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
    if (c.output != "-")
        if (std::string why = pc::whole_file_refusal(c.output, kept); !why.empty()) {
            std::fprintf(err, "iicadj: -o %s\n", why.c_str());
            return kBadUsage;
        }
    if (server_choice_refused(c.log, err)) return kBadUsage;
    std::unique_ptr<runlog::Store> log;
    try {
        log = open_chosen_log(c.log, err);
        std::string source = log->database().where();
        std::string made = runrecord::utc_text(runrecord::utc_now_ms());
        std::string html;
        if (c.line) {
            report::LineInput input = report::read_line(*log, c.filter);
            input.source = source;
            input.scope = c.scope;
            input.made = made;
            html = report::line_page(input);
        } else {
            report::UnitInput input;
            input.serial = c.serial;
            input.source = source;
            input.made = made;
            input.runs = log->runs_of(c.serial);
            if (input.runs.empty()) {
                std::fprintf(err, "iicadj: no run of the serial %s in %s\n", c.serial.c_str(),
                             source.c_str());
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
        if (log) say_problems(*log, err);
        return kUnreadable;
    }
    return kDone;
}

}  // namespace app

// iicadj-model: builds a model file from its text description, dumps a
// model file as that text, and writes a unit's own EDID stamped from it.
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/cli/arguments.h"
#include "model/edid_stamp.h"
#include "model/record.h"
#include "model_commands.h"
#include "model_text.h"
#include "platform/clock.h"
#include "platform/whole_file.h"

namespace {

// The adjacent literals join into one string, which goes to standard output when help is asked for
// and to standard error after a refusal. The ranges for the week and the serial number also stand
// in stamp's messages and in the option table of model_commands.cpp, so a changed rule has to be
// changed there too.
constexpr const char* kUsage =
    "usage: iicadj-model build TEXT MODEL.SFD   write the model file described by TEXT\n"
    "       iicadj-model dump MODEL.SFD [TEXT]  write the description of a model file\n"
    "                                           (to standard output without TEXT)\n"
    "       iicadj-model stamp MODEL.SFD -o UNIT.bin [--serial TEXT]\n"
    "                    [--serial-number N] [--week W] [--year Y]\n"
    "                                           write the model's EDID stamped for one unit\n"
    "       iicadj-model --help\n"
    "       iicadj-model --version\n"
    "\n"
    "A model file is the 1127-byte record the alignment tool loads: the name in its\n"
    "work file MNT.WRK with the last four characters replaced by .SFD. The text\n"
    "names each member of the record in a [section] of \"label: values\" rows; dump\n"
    "writes every section with comments that explain it, and build turns that text\n"
    "back into exactly the same bytes.\n"
    "\n"
    "stamp writes the 128-byte EDID of one unit, for edid-decode or a bench: the\n"
    "model's block with the serial number (bytes 12-15; by default the value of the\n"
    "serial text's trailing digits, 0 when it ends in none), the week and year of\n"
    "manufacture (bytes 16-17; by default this week and its year where the bench is,\n"
    "in its local time zone, as ISO 8601 counts weeks; week 53 only in a year that\n"
    "has it, 54 in EDID 1.4 only, 0: not given, 255: a model year, EDID 1.4 only),\n"
    "the serial text in the serial descriptor (tag 0xFF: 1-13 printable ASCII\n"
    "characters, not ending in a blank) and the checksum. A stamp the EDID rules\n"
    "refuse is said on standard error with status 2.\n"
    "\n"
    "Every file is written whole: into a new file beside it, then put in its\n"
    "place, so a failed write leaves the file there as it was; - is standard\n"
    "output (stamp then says what it wrote on standard error). Never written, with\n"
    "status 2: the file being read (the model file, the text), and what is not a\n"
    "file (a device, a FIFO, a folder, a link to one).\n";

// The whole file, or nothing with a message.
std::optional<std::string> read_all(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "iicadj-model: %s: %s\n", path, std::strerror(errno));
        return std::nullopt;
    }
    std::string data;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, got);
    // The loop ends alike at the end of the file and on a read error; ferror tells them apart, and
    // has to be asked before fclose ends the stream. An empty file is no failure: it gives an
    // empty string.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "iicadj-model: %s: cannot be read\n", path);
        return std::nullopt;
    }
    return data;
}

// Why `path` may not be written (it is no file, or `kept`), said with
// the usage's status; false when it may.
bool output_refused(const char* path, const std::vector<pc::KeptFile>& kept) {
    if (std::string_view(path) == "-") return false;
    const std::string why = pc::whole_file_refusal(path, kept);
    if (why.empty()) return false;
    std::fprintf(stderr, "iicadj-model: %s\n", why.c_str());
    return true;
}

// The whole file, or nothing with a message ("-": standard output).
bool write_all(const char* path, const void* data, std::size_t size,
               const std::vector<pc::KeptFile>& kept) {
    const std::string why = pc::write_output(
        path, std::string_view(static_cast<const char*>(data), size), kept, stdout);
    if (why.empty()) return true;
    std::fprintf(stderr, "iicadj-model: %s\n", why.c_str());
    return false;
}

// Turns a description into a model file. The output path is checked first, so a refused one ends
// with status 2 before anything is read; unreadable or wrong text and a failed write give 1. Parse
// errors are printed as path:line: message, with the line number parse_model_text left in error.
int build(const char* text_path, const char* model_path) {
    const std::vector<pc::KeptFile> kept{{"the description", text_path}};
    if (output_refused(model_path, kept)) return 2;
    const std::optional<std::string> text = read_all(text_path);
    if (!text) return 1;
    SFD record;
    TextError error;
    if (!parse_model_text(*text, record, error)) {
        std::fprintf(stderr, "%s:%d: %s\n", text_path, error.line, error.message.c_str());
        return 1;
    }
    const ddc::Edid edid = model_edid(record);
    const std::uint8_t stored = edid[ddc::kEdidChecksum.first];
    // A wrong checksum gets a warning and no more: the record is encoded as described, so dumping
    // a model file with a bad checksum and building it again keeps that byte.
    if (stored != ddc::edid_checksum(edid))
        std::fprintf(stderr,
                     "iicadj-model: warning: %s: EDID checksum byte is %02X, the block adds up "
                     "with %02X\n",
                     text_path, stored, ddc::edid_checksum(edid));
    const SfdBytes bytes = encode_sfd(record);
    return write_all(model_path, bytes.data(), bytes.size(), kept) ? 0 : 1;
}

// The way back from build. A null text_path means standard output, which needs no check of the
// path. Warnings go to standard error, so a description piped to another program stays free of
// them.
int dump(const char* model_path, const char* text_path) {
    const std::vector<pc::KeptFile> kept{{"the model file", model_path}};
    if (text_path != nullptr && output_refused(text_path, kept)) return 2;
    const std::optional<std::string> data = read_all(model_path);
    if (!data) return 1;
    if (data->size() > kSfdBytes) {
        std::fprintf(stderr, "iicadj-model: %s: %zu bytes, a model file has exactly %zu\n",
                     model_path, data->size(), kSfdBytes);
        return 1;
    }
    // A short file is shown as the alignment tool loads it: the record's
    // leading bytes, the rest zero.
    if (data->size() < kSfdBytes)
        std::fprintf(stderr,
                     "iicadj-model: warning: %s: %zu bytes, a model file has %zu; the rest is "
                     "shown as zero, as the alignment tool loads it\n",
                     model_path, data->size(), kSfdBytes);
    SfdBytes bytes{};
    std::memcpy(bytes.data(), data->data(), data->size());
    const std::string text = print_model_text(decode_sfd(bytes));
    return write_all(text_path != nullptr ? text_path : "-", text.data(), text.size(), kept) ? 0
                                                                                             : 1;
}

// A whole number in [low, high], decimal (or hexadecimal after 0x), or
// nothing.
std::optional<long long> number_in(std::string_view text, long long low, long long high) {
    int base = 10;
    // The prefix needs something after it: a bare 0x stays decimal, and is refused because parsing
    // stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    long long value = 0;
    // from_chars takes no leading blank or plus sign and stops at the first character that is no
    // digit, so end must be the end of the text: 12a gives 12 with the a left over and is refused.
    // A minus sign is read, but -5 then fails the low bound of 0 the callers pass.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high)
        return std::nullopt;
    return value;
}

// What a stamped block says, in one line.
std::string describe(const ddc::Edid& block) {
    const ddc::DisplayId id = ddc::display_id(block);
    std::string text = "serial number " + std::to_string(id.serial) + ", ";
    if (id.week == ddc::kModelYearWeek)
        text += "model year " + std::to_string(id.year);
    else
        text += "week " + std::to_string(id.week) + " of " + std::to_string(id.year);
    if (const auto serial = ddc::descriptor_text(block, ddc::kSerialTag))
        text += ", serial text \"" + *serial + "\"";
    return text;
}

// A refusal: the command (none for the tool's own options) and why, then
// the usage; status 2.
int usage(const std::string& command, const std::string& why) {
    // The temporary string made from command lives until the whole fprintf call is done, so its
    // c_str() may be passed here. usage("stamp", "no model file") prints "iicadj-model: stamp: no
    // model file".
    std::fprintf(stderr, "iicadj-model: %s%s\n", command.empty() ? "" : (command + ": ").c_str(),
                 why.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

int stamp_usage(const std::string& why) { return usage("stamp", why); }

// Reads its arguments straight from the reader, then works in a fixed order: check the output
// path, read the model, fill in the date, stamp, write. Status 2 stands for a refused command
// line, output path or stamp, 1 for a file that can't be read, has the wrong size or can't be
// written.
int stamp(app::cli::Reader& reader) {
    std::optional<std::string> model, out;
    EdidStamp request;
    // Optional, so that a week left out, which becomes the current one, differs from --week 0,
    // which goes into the request as 0.
    std::optional<int> week, year;
    while (std::optional<app::cli::Arg> arg = reader.next()) {
        const std::string& value = arg->value;
        if (arg->is("--help") || arg->is("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!arg->option) {
            if (model) return stamp_usage("one model file only");
            model = value;
        } else if (arg->is("-o")) {
            out = value;
        } else if (arg->is("--serial")) {
            request.serial_text = value;
        } else if (arg->is("--serial-number")) {
            const auto n = number_in(value, 0, UINT32_MAX);
            if (!n) return stamp_usage("--serial-number is a number 0 to 4294967295");
            request.serial_number = static_cast<std::uint32_t>(*n);
        } else if (arg->is("--week")) {
            // This checks the range of a byte; the finer rules, such as whether a year has a week
            // 53, need the year and the block as well and so are a matter for stamp_edid.
            const auto n = number_in(value, 0, 255);
            if (!n) return stamp_usage("--week is a number 0 to 54, or 255");
            week = static_cast<int>(*n);
        } else if (arg->is("--year")) {
            const auto n = number_in(value, 0, 9999);
            if (!n) return stamp_usage("--year is a year such as 1999");
            year = static_cast<int>(*n);
        }
    }
    if (reader.refused()) return stamp_usage(reader.refusal().text);
    if (!model) return stamp_usage("no model file");
    if (!out) return stamp_usage("no output file (-o UNIT.bin)");
    const char* model_path = model->c_str();
    const char* out_path = out->c_str();
    const std::vector<pc::KeptFile> kept{{"the model file", model_path}};
    if (output_refused(out_path, kept)) return 2;

    const std::optional<std::string> data = read_all(model_path);
    if (!data) return 1;
    if (data->size() != kSfdBytes) {
        std::fprintf(stderr, "iicadj-model: %s: %zu bytes, a model file has exactly %zu\n",
                     model_path, data->size(), kSfdBytes);
        return 1;
    }
    SfdBytes bytes{};
    std::memcpy(bytes.data(), data->data(), bytes.size());

    // Today where the bench is, not in UTC: a plant east of it stamps its
    // own morning's week.
    const pc::CalendarDay today = pc::local_day(std::chrono::system_clock::now());
    // An ISO week belongs to a year that can differ from the calendar's: 1 January 2021 is in week
    // 53 of 2020. The default year is therefore now.year, the week's own. The two defaults are
    // independent: --week 10 without --year means week 10 of the current ISO year.
    const WeekDate now = iso_week_date(today.year, today.month, today.day);
    request.week = week.value_or(now.week);
    request.year = year.value_or(now.year);
    const auto stamped = stamp_edid(model_edid(decode_sfd(bytes)), request, today.year);
    // The variant holds either the reason for a refusal or the stamped block; past this return it
    // must be the block, so the std::get below can't throw.
    if (const auto* refused = std::get_if<std::string>(&stamped)) {
        std::fprintf(stderr, "iicadj-model: stamp: %s\n", refused->c_str());
        return 2;
    }
    const ddc::Edid& unit = std::get<ddc::Edid>(stamped);
    if (!write_all(out_path, unit.data(), unit.size(), kept)) return 1;
    // With "-o -" the block is standard output, and what it holds is said
    // beside it.
    const bool piped = *out == "-";
    std::fprintf(piped ? stderr : stdout, "%s: %s\n", piped ? "standard output" : out_path,
                 describe(unit).c_str());
    return 0;
}

}  // namespace

// The reader goes through the command line by the model_commands table, with the program name
// skipped. stamp reads on by itself, as it has options with values; the other commands have their
// arguments collected first and are then chosen by name and number of operands.
int main(int argc, char** argv) {
    app::cli::Reader reader(model_commands(), "", argc - 1, argv + 1);
    const std::string command(reader.command().name);
    if (command == "stamp") return stamp(reader);
    std::vector<app::cli::Arg> args;
    while (std::optional<app::cli::Arg> arg = reader.next()) args.push_back(*arg);
    // Refusals come before help: here an argument the reader refuses wins over a --help beside it,
    // whereas stamp prints the usage as soon as it meets --help.
    if (reader.refused()) return usage(command, reader.refusal().text);
    std::vector<std::string> operands;
    for (const app::cli::Arg& arg : args) {
        // The bare word help counts only when no command was given; after build it is an operand,
        // such as a file of that name.
        if (arg.is("--help") || arg.is("-h") ||
            (command.empty() && !arg.option && arg.value == "help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!arg.option) operands.push_back(arg.value);
    }
    if (command == "build" && operands.size() == 2)
        return build(operands[0].c_str(), operands[1].c_str());
    if (command == "dump" && (operands.size() == 1 || operands.size() == 2))
        return dump(operands[0].c_str(), operands.size() == 2 ? operands[1].c_str() : nullptr);
    // --version has to stand alone; with an operand beside it, it falls through to the usage and
    // status 2.
    if (command.empty() && args.size() == 1 && args[0].is("--version")) {
        std::fputs("iicadj-model " IICADJ_VERSION "\n", stdout);
        return 0;
    }
    std::fputs(kUsage, stderr);
    return 2;
}

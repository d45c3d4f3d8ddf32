#include "app/readback/readback.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <variant>
#include <vector>

#include "app/bench/bench.h"
#include "ddc/mccs.h"
#include "link/capabilities.h"
#include "link/ddcci.h"
#include "link/monitor_wait.h"
#include "model/fileio.h"
#include "platform/whole_file.h"

namespace app {

namespace {

enum Status {
    kDone = 0,
    kUntrusted = 1,
    kUnusable = 2,
    kNoMonitor = 3,
    kUnsupported = 4,
    kNullReply = 5,
    kOtherMonitor = 6,
};

// The status a reply gives a command.
int status_of(ReplyStatus s) {
    switch (s) {
        case ReplyStatus::Good:
            return kDone;
        case ReplyStatus::Unsupported:
            return kUnsupported;
        case ReplyStatus::Null:
            return kNullReply;
        case ReplyStatus::NoAnswer:
            return kNoMonitor;
        default:
            return kUntrusted;
    }
}

// Of two statuses of a get, the one that says more is wrong.
int worse(int a, int b) {
    for (int s : {kNoMonitor, kUntrusted, kNullReply, kUnsupported})
        if (a == s || b == s) return s;
    return kDone;
}

// The text of what kept the monitor from answering.
std::string no_monitor_words(const WaitEnd& end) {
    // By their text: a literal's address may differ from one file to the next.
    const std::string_view trouble = end.trouble ? end.trouble : "";
    if (trouble == kNoAdapterLabel) return "no adapter on LPT1";
    if (trouble == kSclLowLabel) return "SCL held low: check cable and monitor power";
    if (trouble == kSdaLowLabel) return "SDA held low: check cable and monitor power";
    if (trouble == kBusLowLabel) return "bus held low: check cable and monitor power";
    return "no answer from the monitor";
}

std::string hex_of(const unsigned char* bytes, std::size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// The capabilities string as it came, a byte that is not printable as \xHH.
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("\\x{:02X}", c);
        }
    }
    return out;
}

int get_command(const Options& options, std::FILE* out) {
    int status = kDone;
    for (const unsigned char code : options.codes) {
        const VcpReply r = get_vcp(code);
        if (r.status == ReplyStatus::Good)
            std::fprintf(out, "%02X %s %u %u\n", code, r.type == 0x01 ? "momentary" : "set",
                         r.current, r.maximum);
        else
            std::fprintf(out, "%02X %s\n", code, reply_word(r.status));
        status = worse(status, status_of(r.status));
    }
    return status;
}

// The warnings of a capabilities string that left the form, on `err`.
void say_warnings(const ParsedCapabilities& parsed, std::FILE* err) {
    for (const CapsWarning& w : parsed.warnings)
        std::fprintf(err, "iicadj: capabilities: byte %zu: %s\n", w.at, w.text.c_str());
}

int caps_command(std::FILE* out, std::FILE* err) {
    const Capabilities caps = read_capabilities();
    if (caps.status != ReplyStatus::Good) {
        std::fprintf(err, "iicadj: capabilities: %s at offset %u\n", reply_word(caps.status),
                     caps.failed_at);
        return status_of(caps.status);
    }
    std::fprintf(out, "%s\n", printable(caps.text).c_str());
    const ParsedCapabilities parsed = parse_capabilities(caps.text);
    if (!parsed.ok) {
        std::fprintf(err, "iicadj: capabilities: malformed at byte %zu: %s\n", parsed.at,
                     parsed.error.c_str());
        return kUntrusted;
    }
    for (const CapsSection& s : parsed.sections)
        if (s.name != "cmds" && s.name != "vcp")
            std::fprintf(out, "%s: %s\n", s.name.c_str(), printable(s.contents).c_str());
    std::fputs("commands:", out);
    for (unsigned char c : parsed.commands) std::fprintf(out, " %02X", c);
    std::fputs("\n", out);
    for (const CapsControl& c : parsed.controls) {
        std::fprintf(out, "control %02X", c.code);
        if (!c.values.empty()) {
            std::fputs(":", out);
            for (unsigned char v : c.values) std::fprintf(out, " %02X", v);
        }
        std::fputs("\n", out);
    }
    // Taken apart all the same; the string is still out of the form.
    say_warnings(parsed, err);
    return parsed.warnings.empty() ? kDone : kUntrusted;
}

// --- save and restore ---------------------------------------------------

constexpr const char* kSaveHeader = "# iicadj save: the monitor's controls (code, value, maximum)";

struct Saved {
    std::optional<std::string> edid;  // hex, or none when it could not be read
    struct Control {
        unsigned char code;
        unsigned value, maximum;
        int line = 0;  // in the file it was read from
    };
    std::vector<Control> controls;
};

// The monitor's capabilities, taken apart; what left the form said on
// `err`. Empty (not ok) when the string could not be read or parsed.
ParsedCapabilities monitor_capabilities(std::FILE* err) {
    const Capabilities caps = read_capabilities();
    if (caps.status != ReplyStatus::Good) {
        std::fprintf(err, "iicadj: no capabilities string (%s)\n", reply_word(caps.status));
        return {};
    }
    ParsedCapabilities parsed = parse_capabilities(caps.text);
    if (!parsed.ok)
        std::fprintf(err, "iicadj: capabilities: malformed at byte %zu: %s\n", parsed.at,
                     parsed.error.c_str());
    else
        say_warnings(parsed, err);
    return parsed;
}

// The codes a save reads: the monitor's adjustments among those the
// capabilities string lists (ddc/mccs.h: no input, power, frequency,
// firmware, action or store code), or the standard alignment codes.
std::vector<unsigned char> codes_to_save(std::FILE* err) {
    const ParsedCapabilities parsed = monitor_capabilities(err);
    if (parsed.ok && !parsed.controls.empty()) {
        std::vector<unsigned char> codes;
        for (const CapsControl& c : parsed.controls)
            if (ddc::adjustment(c.code)) codes.push_back(c.code);
        return codes;
    }
    std::fputs("iicadj: reading the standard alignment codes\n", err);
    return {std::begin(kAlignmentCodes), std::end(kAlignmentCodes)};
}

std::optional<std::string> edid_hex() {
    ddc::Edid edid;
    if (!read_edid(edid)) return std::nullopt;
    return hex_of(edid.data(), edid.size());
}

// What a save file may never replace: the files start-up reads.
std::vector<pc::KeptFile> kept_files() {
    std::vector<pc::KeptFile> kept;
    keep_startup_files(kept);
    return kept;
}

int save_command(const Options& options, std::FILE* out, std::FILE* err) {
    const std::string& file = options.operands[0];
    Saved saved;
    saved.edid = edid_hex();
    int status = kDone;
    for (unsigned char code : codes_to_save(err)) {
        const VcpReply r = get_vcp(code);
        if (r.status == ReplyStatus::Good && r.type == 0x01) continue;  // a command, no setting
        if (r.status == ReplyStatus::Good) {
            saved.controls.push_back({code, r.current, r.maximum});
            continue;
        }
        if (r.status == ReplyStatus::Unsupported) continue;
        std::fprintf(err, "iicadj: %02X not saved: %s\n", code, reply_word(r.status));
        status = kUntrusted;
    }
    std::ostringstream text;
    text << kSaveHeader << "\n";
    text << "edid " << (saved.edid ? *saved.edid : "none") << "\n";
    for (const Saved::Control& c : saved.controls) {
        text << fmt::format("{:02X} {} {}\n", c.code, c.value, c.maximum);
    }
    // Written whole (platform/whole_file.h): a failed save leaves an older
    // file as it was.
    const bool to_output = file == "-";
    if (std::string why = pc::write_output(file, text.str(), kept_files(), out); !why.empty()) {
        std::fprintf(err, "iicadj: %s\n", why.c_str());
        return kUnusable;
    }
    std::fprintf(to_output ? err : out, "saved %zu controls%s to %s\n", saved.controls.size(),
                 saved.edid ? " and the EDID" : "", to_output ? "standard output" : file.c_str());
    return status;
}

// A save file read back; an error text names the line. A level above its
// maximum is refused here; a non-continuous code's value is a choice, not
// bounded by the maximum (nor is a code restore will not set: it is said
// then).
std::variant<Saved, std::string> read_saved(const std::string& file) {
    std::ifstream f(file, std::ios::binary);
    if (!f) return "cannot read " + file;
    Saved saved;
    bool edid_seen = false;
    std::string line;
    for (int number = 1; std::getline(f, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string where = file + " line " + std::to_string(number) + ": ";
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string first, second, third, rest;
        words >> first >> second >> third >> rest;
        if (first == "edid") {
            if (edid_seen) return where + "a second EDID";
            edid_seen = true;
            if (second == "none" && third.empty()) continue;
            const bool hex =
                second.size() == 2 * ddc::kEdidBytes &&
                second.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
            if (!hex || !third.empty()) return where + "the EDID is 256 hex digits or none";
            for (char& c : second)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            saved.edid = second;
            continue;
        }
        const auto code = parse_code(first);
        auto number_of = [](const std::string& w) -> std::optional<unsigned> {
            if (w.empty() || w.size() > 5 || w.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            const unsigned long v = std::stoul(w);
            if (v > 0xFFFF) return std::nullopt;
            return static_cast<unsigned>(v);
        };
        const auto value = number_of(second);
        const auto maximum = number_of(third);
        if (!code || first.size() != 2 || !value || !maximum || !rest.empty())
            return where + "expected a code (two hex digits), its value and its maximum";
        if (ddc::adjustment(*code) && !ddc::non_continuous(*code) && *value > *maximum)
            return where + "the value is above its maximum";
        for (const Saved::Control& c : saved.controls)
            if (c.code == *code) return where + "the code is given twice";
        saved.controls.push_back({*code, *value, *maximum, number});
    }
    if (f.bad()) return "cannot read " + file;
    if (!edid_seen) return file + ": no EDID line: not a file of iicadj save";
    return saved;
}

// The code's name in the MCCS table, or that it is not there.
const char* code_name(unsigned char code) {
    const ddc::VcpFeature* f = ddc::vcp_feature(code);
    return f ? f->name : "not in the MCCS table";
}

int restore_command(const Options& options, std::FILE* out, std::FILE* err) {
    const std::string& file = options.operands[0];
    auto read = read_saved(file);
    if (auto* error = std::get_if<std::string>(&read)) {
        std::fprintf(err, "iicadj: %s\n", error->c_str());
        return kUnusable;
    }
    const Saved& saved = std::get<Saved>(read);
    const std::optional<std::string> edid = edid_hex();
    if (edid != saved.edid && !options.force) {
        std::fprintf(err, "iicadj: %s was saved from %s; --force restores it all the same\n",
                     file.c_str(),
                     !edid         ? "a monitor whose EDID cannot be read now"
                     : !saved.edid ? "a monitor whose EDID could not be read"
                                   : "another monitor (its EDID differs)");
        return kOtherMonitor;
    }
    // How the monitor keeps what is set.
    const SaveBy save = save_by(monitor_capabilities(err));
    int status = kDone;
    for (const Saved::Control& c : saved.controls) {
        // Only what a save keeps: never an input, a power state, a
        // frequency, a firmware, an action or a store.
        if (!ddc::adjustment(c.code)) {
            std::fprintf(err,
                         "iicadj: %s line %d: %02X (%s) not restored: not one of the monitor's "
                         "adjustments that save keeps\n",
                         file.c_str(), c.line, c.code, code_name(c.code));
            continue;
        }
        const VcpReply before = get_vcp(c.code);
        if (before.status != ReplyStatus::Good) {
            std::fprintf(out, "%02X not restored: %s\n", c.code, reply_word(before.status));
            status = before.status == ReplyStatus::NoAnswer ? kNoMonitor : kUntrusted;
            continue;
        }
        if (!ddc::non_continuous(c.code) && c.value > before.maximum) {
            std::fprintf(out, "%02X not restored: %u is above its maximum %u\n", c.code, c.value,
                         before.maximum);
            status = kUntrusted;
            continue;
        }
        if (set_vcp_standard(c.code, c.value) != 1) {
            std::fprintf(out, "%02X not restored: the set was not acknowledged\n", c.code);
            status = kUntrusted;
            continue;
        }
        VcpReply after = get_vcp(c.code);
        // A stale reply (the one before the set, read again) passes for the
        // new value: a value that reads back different is read once more.
        if (after.status == ReplyStatus::Good && after.current != c.value) after = get_vcp(c.code);
        if (after.status != ReplyStatus::Good) {
            std::fprintf(out, "%02X %u not verified: %s\n", c.code, c.value,
                         reply_word(after.status));
            status = kUntrusted;
        } else if (after.current != c.value) {
            std::fprintf(out, "%02X %u reads back %u\n", c.code, c.value, after.current);
            status = kUntrusted;
        } else {
            std::fprintf(out, "%02X %u verified\n", c.code, c.value);
        }
    }
    if (save == SaveBy::Neither) {
        std::fputs(
            "not stored: the monitor lists neither Save Current Settings (command 0C) nor "
            "B0: the values are set but may not be kept\n",
            out);
    } else if (save_settings(save) == 1) {
        std::fprintf(out, "stored (%s)\n", save_words(save));
    } else {
        std::fprintf(out, "not stored: %s was not acknowledged\n", save_words(save));
        status = kUntrusted;
    }
    return status;
}

}  // namespace

int run_read_command(const Options& options, pc::Clock& clock, std::FILE* out, std::FILE* err,
                     bus::PortSystem* system, bus::I2cSystem* i2c_system) {
    // A save file that may not be written is refused before the bus is asked.
    if (options.command == "save" && options.operands[0] != "-")
        if (std::string why = pc::whole_file_refusal(options.operands[0], kept_files());
            !why.empty()) {
            std::fprintf(err, "iicadj: %s\n", why.c_str());
            return kUnusable;
        }
    auto opened = Bench::open(options, clock, system, i2c_system);
    if (auto* error = std::get_if<std::string>(&opened)) {
        std::fprintf(err, "iicadj: %s\n", error->c_str());
        return kUnusable;
    }
    Bench& bench = *std::get<std::unique_ptr<Bench>>(opened);
    int status = kDone;
    const WaitEnd end = wait_monitor_for(kReadWaitMs);
    if (!end.answered) {
        std::fprintf(err, "iicadj: %s\n", no_monitor_words(end).c_str());
        status = kNoMonitor;
    } else if (options.command == "get") {
        status = get_command(options, out);
    } else if (options.command == "caps") {
        status = caps_command(out, err);
    } else if (options.command == "save") {
        status = save_command(options, out, err);
    } else {
        status = restore_command(options, out, err);
    }
    std::fflush(out);
    for (const std::string& failure : bench.close())
        std::fprintf(err, "iicadj: %s\n", failure.c_str());
    return status;
}

}  // namespace app

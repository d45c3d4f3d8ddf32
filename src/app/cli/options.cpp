/*
 * Turns iicadj's command line into an Options value and answers the requests that only print
 * something. parse_options takes words one at a time from a cli::Reader, checks each value as it
 * arrives, and once the loop has ended checks the options against one another and against the
 * environment. A fault found on the way goes through usage_error, so the caller gets Action::Usage
 * and a message in place of what was parsed so far. answer then prints the help, version, bus list
 * or that message and returns an exit status, or -1 for an action its caller must carry out. The
 * last functions supply the names a record or screen needs where the options left them out.
 */
#include "app/cli/options.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "app/cli/arguments.h"
#include "app/cli/commands.h"
#include "bus/i2c_buses.h"
#include "instrument/words.h"
#include "link/timing.h"
#include "platform/utf8.h"

namespace app {

namespace {

// What is wrong with a read-back command's operands (codes for get, one
// file for save and restore, none for caps), or empty; get's codes taken.
std::string take_read_operands(Options& o) {
    // Runs after the reader's loop, so the operands are complete and in the order typed, whatever
    // options stood between them. For get 10 0x12 the codes become 0x10 and 0x12; order and
    // repeats are kept.
    const std::vector<std::string>& words = o.operands;
    if (o.command == "get") {
        if (words.empty()) return "get needs a code (hex), e.g. iicadj get 10 12";
        for (const std::string& w : words) {
            // The first word that is no code ends the check. Codes already pushed do not matter
            // then, since parse_options throws this Options away and returns the one from
            // usage_error.
            std::optional<std::uint8_t> code = parse_code(w);
            if (!code) return "get: '" + w + "' is not a code of one or two hex digits";
            o.codes.push_back(*code);
        }
        return {};
    }
    if (o.command == "caps") return words.empty() ? "" : "caps takes no operand";
    // Only save and restore come this far, so the command's own name can start the message.
    if (words.size() != 1) return o.command + " needs one file";
    return {};
}

// "X,Y" or "X,Y,CD": a chromaticity inside the diagram's triangle, and a
// luminance in cd/m2.
std::string take_target(std::string_view text, Options& o) {
    // The values stay in this array until every check has passed, so a refused target leaves o
    // untouched. n counts the numbers read: for 0.2831,0.2971,80 it ends at 3, with text emptied
    // by the last part.
    double v[3] = {0, 0, 0};
    int n = 0;
    while (n < 3) {
        const std::size_t comma = text.find(',');
        const std::string_view part = text.substr(0, comma);
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), v[n]);
        // from_chars may stop early and still succeed, as on 0.28x, so the end pointer must also
        // reach the end of the part. A break here leaves the bad part in text, and the test after
        // the loop refuses it.
        if (part.empty() || error != std::errc() || end != part.data() + part.size()) break;
        ++n;
        if (comma == std::string_view::npos) {
            text = {};
            break;
        }
        text.remove_prefix(comma + 1);
    }
    const char* form =
        "--target is X,Y or X,Y,CD: a chromaticity (e.g. 0.2831,0.2971) and "
        "a luminance in cd/m2";
    // Text left over means a part that would not parse or a fourth one: for 0.3,0.3,80,5 the loop
    // stops at n == 3 with "5" remaining.
    if (n < 2 || !text.empty()) return form;
    // Written as a negated "all hold" because from_chars also accepts nan: each comparison with it
    // is false, so the negation refuses it, where a test such as v[0] <= 0 would let it through.
    // The target 0.7,0.4 fails on its sum, 1.1. That x is above 0 matters later too, as
    // parse_options takes a target_x of 0 to mean no target.
    if (!(v[0] > 0 && v[1] > 0 && v[0] + v[1] < 1))
        return "--target: x and y are above 0, with x + y below 1";
    if (n == 3 && !(v[2] > 0 && v[2] <= 1000))
        return "--target: the luminance is above 0 and at most 1000 cd/m2";
    o.target_x = v[0];
    o.target_y = v[1];
    if (n == 3) o.target_luminance = v[2];
    return {};
}

// "sim", "spotread" or "spotread:OPTIONS" (split into words, no shell).
std::string take_colorimeter(std::string_view text, Options& o) {
    using Kind = Options::Colorimeter::Kind;
    if (text == "sim") {
        o.colorimeter.kind = Kind::Simulated;
        return {};
    }
    // The colon is part of the prefix test, so a word that merely begins with spotread, such as
    // spotreadx, is refused.
    if (text != "spotread" && !text.starts_with("spotread:"))
        return "--colorimeter is spotread, spotread:OPTIONS or sim";
    o.colorimeter.kind = Kind::Spotread;
    // "spotread:" is 9 characters, so only a longer text has options behind the colon; a bare
    // "spotread" or "spotread:" skips the split.
    if (text.size() > 9) {
        auto words = instrument::split_words(text.substr(9));
        if (auto* why = std::get_if<std::string>(&words))
            return "--colorimeter: spotread's options: " + *why;
        o.colorimeter.options = std::get<std::vector<std::string>>(words);
    }
    return {};
}

}  // namespace

// Reads one or two hex digits in either case, with or without 0x, and gives nullopt for anything
// else. The prefix is dropped only when something follows it: 0x1 becomes "1", while 0x alone
// keeps its two characters and fails at the x.
std::optional<std::uint8_t> parse_code(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    // Two digits at most keeps the value within 0xFF, so the narrowing cast at the end loses
    // nothing. The length is tested after the prefix is gone: 0x1a passes, 01a does not.
    if (text.empty() || text.size() > 2) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        // Each digit moves the earlier ones up four bits: for 1a, value is 1, then 0x10, then 0x10
        // | 10 = 0x1a.
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value |= static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// Starts from a fresh Options, so nothing parsed before the fault reaches the caller. answer
// prints the error on the error stream and returns 2 for it.
Options usage_error(std::string error) {
    Options o;
    o.action = Action::Usage;
    o.error = std::move(error);
    return o;
}

// Works in three stages: the subcommand sets the action, the loop takes options and operands, and
// the checks below the loop compare what was given. A rule between two options belongs after the
// loop, where the order they were typed in no longer matters; the bus options are the exception,
// refused as soon as a second one comes. argc must be at least 1, as argv[0] is skipped.
Options parse_options(int argc, const char* const* argv) {
    Options o;
    bool sim = false;
    bool list = false;
    // Counted rather than tested on the spot, so that --list-buses is refused beside another
    // option whichever of the two comes first.
    int others = 0;  // options other than --list-buses
    // The bus options name one bus between them.
    auto bus_chosen = [&]() -> const char* {
        // A --sim leaves no mark in o beyond its faults, so the local flag sim stands for it.
        // Without that flag a later --lpt or --i2c would not be seen to conflict.
        if (!o.lpt.empty()) return "--lpt";
        if (!o.i2c.empty()) return "--i2c";
        if (o.i2c_sim) return "--i2c-sim";
        if (sim) return "--sim";
        return nullptr;
    };
    // Must be called before the option stores its own value, or the option would find itself
    // already chosen. An empty string means no bus option has come yet. For --lpt after --sim the
    // message reads "--sim and --lpt exclude each other".
    auto exclude = [&](const char* option) -> std::string {
        const char* chosen = bus_chosen();
        if (!chosen) return "";
        return std::string(chosen) + " and " + option + " exclude each other";
    };
    cli::Reader reader(cli::iicadj_commands(), "", argc - 1, argv + 1);
    const std::string command(reader.command().name);
    // Each reads its own words from the subcommand table.
    if (command == "log" || command.starts_with("log ")) {
        // Returns before any further word is read, so none of the checks below apply to log, nor
        // to report, which leaves the same way.
        o.action = Action::Log;
        return o;
    }
    if (command == "report") {
        o.action = Action::Report;
        return o;
    }
    if (command == "balance") {
        // The colour setting has to be the word right after balance. It is converted here from
        // argv; the loop meets the same word again as an operand and passes over it.
        if (argc < 3 || argv[2][0] == '-')
            return usage_error("balance needs a colour setting, e.g. iicadj balance 1");
        const std::string_view number = argv[2];
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), o.colour);
        // Refuses trailing characters (1x), a number too large for the type, and anything outside
        // 1 to 255. An empty word fails as well, since from_chars finds no digits.
        if (error != std::errc() || end != number.data() + number.size() || o.colour < 1 ||
            o.colour > 255)
            return usage_error("balance: '" + std::string(number) +
                               "' is not a colour setting (a number from 1)");
        o.action = Action::Balance;
    } else if (command == "run" || command == "station") {
        // run takes its recipe from the word straight after it and nowhere else. station may have
        // options first, so the loop sets its recipe from the first operand.
        o.action = command == "run" ? Action::LineRun : Action::Station;
        // The recipe first; without one only --help makes sense (station:
        // its first operand wherever it stands, or its file's).
        if (argc >= 3 && argv[2][0] != '-') o.recipe = argv[2];
    } else if (!command.empty()) {
        o.action = Action::Read;  // get, caps, save, restore
        o.command = command;
    }
    // Kept for the log and environment rules further down. Those are reached with the same value,
    // because the one later change of action that does not return, --check, is an option of the
    // program.
    const bool line = o.action == Action::LineRun || o.action == Action::Station;
    // The recipe is the first operand of run and station, the colour
    // setting balance's.
    bool recipe = !o.recipe.empty() || o.action == Action::Balance || o.action == Action::Station;
    // Ends when the reader has no more to give. Whether it stopped at a word it refuses is asked
    // only after the loop, so a bad value or a --help standing earlier on the line is answered
    // first.
    while (std::optional<cli::Arg> arg = reader.next()) {
        const std::string& value = arg->value;
        if (!arg->option) {
            // exchange reads the flag and clears it, so just one operand is taken this way. For
            // run and balance it was already read from argv and is skipped; for station it is
            // stored here. A second operand falls through to "unknown argument".
            if (std::exchange(recipe, false)) {
                if (o.action == Action::Station) o.recipe = value;
                continue;
            }
            if (o.action == Action::Read) {
                o.operands.push_back(value);
                continue;
            }
            return usage_error("unknown argument '" + value + "'");
        }
        const std::string_view name = arg->option->name;
        // Returns at once, ahead of the checks for what is missing: iicadj save --help gives the
        // help although save has no file yet. --version does the same.
        if (name == "--help" || name == "-h") {
            o.action = Action::Help;
            return o;
        }
        if (name == "--version") {
            o.action = Action::Version;
            return o;
        }
        if (name == "--list-buses") {
            list = true;
            continue;
        }
        ++others;
        if (name == "--serial") {
            o.serial = value;
        } else if (name == "--serial-number") {
            std::uint32_t n = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
            // from_chars into an unsigned type does the range check itself: 4294967296 is out of
            // range and -1 does not parse, as a minus sign is not accepted there. The end test
            // refuses 12x.
            if (error != std::errc() || end != value.data() + value.size())
                return usage_error("--serial-number is a number 0 to 4294967295");
            o.serial_number = n;
        } else if (name == "--target") {
            if (std::string e = take_target(value, o); !e.empty()) return usage_error(e);
        } else if (name == "--tolerance") {
            double t = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), t);
            // The negated range also refuses nan, which from_chars can produce and which fails
            // every comparison.
            if (error != std::errc() || end != value.data() + value.size() || !(t > 0 && t <= 0.05))
                return usage_error("--tolerance is a distance in x and y, above 0 and up to 0.05");
            o.tolerance = t;
        } else if (name == "--colorimeter") {
            if (std::string e = take_colorimeter(value, o); !e.empty()) return usage_error(e);
        } else if (name == "--pattern-command") {
            auto words = instrument::split_words(value);
            // split_words gives either the words or a string saying why it could not split them,
            // so the string is looked for first. Text that splits into no words is a separate
            // case, refused below.
            if (auto* why = std::get_if<std::string>(&words))
                return usage_error("--pattern-command: " + *why);
            o.pattern_command = std::get<std::vector<std::string>>(words);
            if (o.pattern_command.empty()) return usage_error("--pattern-command names no command");
        } else if (name == "--before-unit" || name == "--on-result") {
            auto words = instrument::split_words(value);
            if (auto* why = std::get_if<std::string>(&words))
                return usage_error(std::string(name) + ": " + *why);
            // This name hides the subcommand's for the rest of the block: here command is the word
            // list of whichever option was given, and assigning to it fills o directly.
            std::vector<std::string>& command =
                name == "--before-unit" ? o.before_unit : o.on_result;
            command = std::get<std::vector<std::string>>(words);
            if (command.empty()) return usage_error(std::string(name) + " names no command");
        } else if (name == "--any-monitor") {
            o.any_monitor = true;
        } else if (name == "--answer") {
            if (value != "yes" && value != "no") return usage_error("--answer is yes or no");
            o.answer = value == "yes";
        } else if (name == "--station") {
            o.station_name = value;
        } else if (name == "--operator") {
            o.operator_name = value;
        } else if (name == "--timeout") {
            double s = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), s);
            // Kept in milliseconds: a shorter time-out would be none.
            if (error != std::errc() || end != value.data() + value.size() ||
                !(s >= 0.001 && s <= 3600))
                return usage_error("--timeout is the seconds to wait, 0.001 to 3600");
            o.timeout_seconds = s;
        } else if (name == "--config") {
            o.config = value;
        } else if (name == "--format") {
            if (value != "json" && value != "text") return usage_error("--format is json or text");
            o.text_format = value == "text";
        } else if (name == "--force") {
            o.force = true;
        } else if (name == "--check") {
            // Only the action changes; its conflicts are tested after the loop, so --check-write
            // --check is as good as the other way round.
            o.action = Action::Check;
        } else if (name == "--check-write") {
            o.check_write = true;
        } else if (name == "--keytest") {
            o.key_test = true;
        } else if (name == "--lpt") {
            if (auto e = exclude("--lpt"); !e.empty()) return usage_error(e);
            o.lpt = value;
        } else if (name == "--i2c") {
            if (auto e = exclude("--i2c"); !e.empty()) return usage_error(e);
            // A bus number alone, as other I2C tools take it: /dev/i2c-N.
            const bool number = std::all_of(value.begin(), value.end(),
                                            [](char c) { return c >= '0' && c <= '9'; });
            // Built on o.roots.dev, from the same roots answer hands to list_buses, so both look
            // in one place. A value of 4 becomes that directory with /i2c-4 added; a value with
            // any other character in it is used as the path it is.
            o.i2c = number ? o.roots.dev + "/i2c-" + value : value;
        } else if (name == "--i2c-sim") {
            if (auto e = exclude("--i2c-sim"); !e.empty()) return usage_error(e);
            // The kernel driver it acts, then the monitor's faults.
            std::string faults_text;
            // Sorts the comma-separated items in two: a driver name sets i2c_driver, the last one
            // winning, and the rest are joined again for parse_faults. For gmbus,a,b the driver is
            // Gmbus and faults_text ends as "a,b".
            std::string_view items = value;
            while (!items.empty()) {
                std::string_view item = items.substr(0, items.find(','));
                // Drops the item and the comma behind it. The last item has no comma, so its size
                // plus one would pass the end, which remove_prefix does not allow; min holds it to
                // what is left.
                items.remove_prefix(std::min(items.size(), item.size() + 1));
                if (item == "algo-bit")
                    o.i2c_driver = bus::KernelDriver::AlgoBit;
                else if (item == "gmbus")
                    o.i2c_driver = bus::KernelDriver::Gmbus;
                else if (item == "amdgpu")
                    o.i2c_driver = bus::KernelDriver::Amdgpu;
                else if (item == "nvidia")
                    o.i2c_driver = bus::KernelDriver::Nvidia;
                else
                    faults_text.append(faults_text.empty() ? "" : ",").append(item);
            }
            // With driver names alone there is nothing to parse, and o.faults keeps its default.
            if (!faults_text.empty()) {
                auto faults = bus::parse_faults(faults_text);
                if (auto* error = std::get_if<std::string>(&faults))
                    return usage_error("--i2c-sim: " + *error);
                o.faults = std::get<bus::Faults>(faults);
            }
            o.i2c_sim = true;
        } else if (name == "--sim") {
            if (auto e = exclude("--sim"); !e.empty()) return usage_error(e);
            auto faults = bus::parse_faults(value);
            if (auto* error = std::get_if<std::string>(&faults))
                return usage_error("--sim: " + *error);
            o.faults = std::get<bus::Faults>(faults);
            sim = true;
        } else if (name == "--bus-delay") {
            unsigned us = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), us);
            // The limits come from the timing constants, and so do the numbers in the message. The
            // help's numbers are fixed text, which the static_assert below guards.
            if (error != std::errc() || end != value.data() + value.size() ||
                us < link_timing::kHalfPeriodMicros || us > link_timing::kSlowestHalfPeriodMicros)
                return usage_error("--bus-delay: '" + value +
                                   "' is not a whole number of microseconds from " +
                                   std::to_string(link_timing::kHalfPeriodMicros) + " to " +
                                   std::to_string(link_timing::kSlowestHalfPeriodMicros));
            o.bus_delay = us;
        } else if (name == "--trace") {
            o.trace = value;
        } else if (name == "--vcd") {
            o.vcd = value;
        } else if (name == "--log") {
            o.log = value;
        } else if (name == "--log-server") {
            o.log_server = value;
        }
    }
    // station's may come from its file (app/production/station_file.h).
    if (o.action == Action::LineRun && o.recipe.empty())
        return usage_error("run needs a recipe file");
    // Has to stand before the checks that compare options: the reader may have stopped with words
    // unread, and a rule such as "--check-write needs --check" could then blame the wrong thing.
    if (reader.refused()) {
        const cli::Refusal& refusal = reader.refusal();
        // Only these two options get wording of their own, because station asks for the serial at
        // the screen; every other refusal is shown in the reader's words.
        if (o.action == Action::Station && refusal.kind == cli::Refusal::NotHere &&
            (refusal.option == "--serial" || refusal.option == "--serial-number"))
            return usage_error("station takes each serial from the operator: no " + refusal.option);
        return usage_error(refusal.text);
    }
    // Returns before the checks below, none of which concern a bus listing. The count was kept for
    // this test: --list-buses --trace FILE makes others 1 and is refused.
    if (list) {
        if (others > 0) return usage_error("--list-buses takes no other option");
        o.action = Action::ListBuses;
        return o;
    }
    // Zero can stand for "not given" because take_target stores only an x above 0.
    if (o.action == Action::Balance && o.target_x == 0)
        return usage_error("balance needs --target X,Y[,CD], e.g. --target 0.2831,0.2971");
    if (o.action == Action::Check && o.key_test)
        return usage_error("--check and --keytest exclude each other");
    if (o.check_write && o.action != Action::Check)
        return usage_error("--check-write needs --check");
    // run and station always write the bench's log, the default one without
    // --log; the program only with --log.
    if (!o.log_server.empty() && o.log.empty() && !line)
        return usage_error("--log-server needs --log: the bench's log is written first");
    // A --log-server without --log has already been refused for these actions, so naming --log in
    // the message fits both options.
    if ((!o.log.empty() || !o.log_server.empty()) && (o.action == Action::Check || o.key_test))
        return usage_error(
            "--log is for the program, run and station, not for --check or --keytest");
    // The program's --serial, --station and --operator name its session in
    // its log.
    if (o.action == Action::Run || o.action == Action::Check) {
        // Holds the first of the three that was given, for use in either message below. --check
        // and --keytest are tested first: with them, adding --log would not help, so the message
        // must not suggest it.
        std::string given;
        if (o.serial)
            given = "--serial";
        else if (!o.station_name.empty())
            given = "--station";
        else if (!o.operator_name.empty())
            given = "--operator";
        if (!given.empty() && (o.action == Action::Check || o.key_test))
            return usage_error(given.append(" is for the program's --log, run and station"));
        if (!given.empty() && o.log.empty())
            return usage_error(
                given.append(" names the session in the program's log: it needs --log"));
    }
    // Text the environment gives a record: UTF-8, as the command line's.
    if (line && o.log_server.empty())
        if (std::string e = pc::variable_refusal("IICADJ_LOG_SERVER"); !e.empty())
            return usage_error(e);
    // The operator a record names without --operator (record_operator).
    if ((line || (o.action == Action::Run && !o.log.empty())) && o.operator_name.empty())
        for (const char* variable : {"USER", "LOGNAME"})
            if (std::string e = pc::variable_refusal(variable); !e.empty()) return usage_error(e);
    // Comes last of the checks on what each command needs, and is where o.codes is filled for get.
    // An error in the options is therefore reported before one in the operands.
    if (o.action == Action::Read)
        if (std::string e = take_read_operands(o); !e.empty()) return usage_error(e);
    // bus_chosen cannot return null here, as the condition requires one of the two I2C options,
    // and it cannot name --lpt or --sim, as exclude has kept those out. The --vcd check below
    // relies on the same.
    if (o.bus_delay && (!o.i2c.empty() || o.i2c_sim))
        return usage_error(std::string("--bus-delay cannot be used with ") + bus_chosen() +
                           ": the kernel's adapter times that bus");
    if (!o.vcd.empty() && (!o.i2c.empty() || o.i2c_sim))
        return usage_error(
            std::string("--vcd cannot be used with ") + bus_chosen() +
            ": the adapter drives the lines there, out of the program's sight; --trace "
            "shows every message");
    return o;
}

// Printed under a usage error and at the head of help_text. Unlike the option lists there, which
// are drawn from the command table, this synopsis is written by hand, so a change to the table has
// to be made here as well.
std::string usage_text() {
    return "usage: iicadj [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]\n"
           "              [--bus-delay US] [--trace FILE] [--vcd FILE]\n"
           "              [--log FILE [--log-server URL] [--serial TEXT] [--station NAME]\n"
           "              [--operator NAME]]\n"
           "       iicadj --check [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]\n"
           "              [--bus-delay US] [--trace FILE] [--vcd FILE] [--check-write]\n"
           "       iicadj run RECIPE [--serial TEXT] [--serial-number N] [--station NAME]\n"
           "              [--operator NAME] [--timeout SECONDS] [--format json|text]\n"
           "              [--any-monitor] [--before-unit CMD] [--on-result CMD]\n"
           "              [--answer yes|no]\n"
           "              [--colorimeter spotread[:OPTIONS]|sim] [--pattern-command CMD]\n"
           "              [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]\n"
           "              [--bus-delay US] [--trace FILE] [--vcd FILE]\n"
           "              [--log FILE] [--log-server URL]\n"
           "       iicadj station [RECIPE] [--config FILE] [--station NAME]\n"
           "              [--operator NAME] [--timeout SECONDS] [--format json|text]\n"
           "              [--any-monitor] [--before-unit CMD] [--on-result CMD]\n"
           "              [--colorimeter spotread[:OPTIONS]|sim] [--pattern-command CMD]\n"
           "              [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]\n"
           "              [--bus-delay US] [--trace FILE] [--vcd FILE]\n"
           "              [--log FILE] [--log-server URL]\n"
           "       iicadj balance COLOUR --target X,Y[,CD] [--tolerance DXY] [--serial TEXT]\n"
           "              [--colorimeter spotread[:OPTIONS]|sim] [--pattern-command CMD]\n"
           "              [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]\n"
           "              [--bus-delay US] [--trace FILE] [--vcd FILE]\n"
           "       iicadj get CODE... | caps | save FILE | restore [--force] FILE\n"
           "              [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]\n"
           "              [--bus-delay US] [--trace FILE] [--vcd FILE]\n"
           "       iicadj --list-buses | --help | --version\n"
           "       iicadj log show|list|export|stats|sync ...   (iicadj log --help)\n"
           "       iicadj report ...   a unit's or the line's page (iicadj report --help)\n";
}

// Stops the build when either limit changes, so that the pauses named in the help are changed with
// it.
static_assert(link_timing::kHalfPeriodMicros == 10 && link_timing::kSlowestHalfPeriodMicros == 1000,
              "the help text names the bus pauses");

// Joins hand-written paragraphs with option lists drawn from the command table. The options_not_in
// calls show a subcommand's own options without repeating those already listed for the program,
// or, for station, for run. The options_between calls go by option names, so renaming one of those
// options, or moving it in the table, means looking at these calls too.
std::string help_text() {
    const cli::Command& program = cli::iicadj_command("");
    const cli::Command& run = cli::iicadj_command("run");
    const cli::Command& station = cli::iicadj_command("station");
    const cli::Command& restore = cli::iicadj_command("restore");
    const cli::Command& balance = cli::iicadj_command("balance");
    // Picked by their place in the table rather than by name, so another command added there with
    // Place::Operand appears in the read-back section without a change here.
    std::vector<const cli::Command*> read_commands;
    for (const cli::Command* c : cli::family_commands(cli::iicadj_commands(), ""))
        if (c->place == cli::Place::Operand) read_commands.push_back(c);
    // command_help is called with the same 2 and 17 further down; change them together so that
    // both kinds of list keep one layout.
    auto options = [](const std::vector<const cli::Option*>& listed) {
        return cli::option_help(listed, 2, 17);
    };
    return usage_text() +
           "\n"
           "Factory alignment of CRT monitors over the DDC bus of a parallel-port adapter\n"
           "or of a Linux I2C bus. Without --lpt or --i2c it talks to a simulated adapter\n"
           "and monitor, and the screen says so.\n"
           "\n" +
           options(cli::options_between(program, "--check", "--sim")) + bus::fault_help() +
           options(cli::options_between(program, "--bus-delay", "--operator")) +
           "\n"
           "run RECIPE does one unit by the steps of RECIPE without a terminal, in the\n"
           "work folder, on the bus the options above choose; one JSON object a line on\n"
           "standard output, a step each as it ends and one with the whole run (as\n"
           "iicadj log export gives it), each with the run's id; exit status 0\n"
           "the unit passed, 1 it failed a step, 2 a bad recipe or command line\n"
           "(nothing sent), 3 a bench fault (no port or bus, no monitor within the\n"
           "time-out), 4 the production log or standard output cannot be written\n"
           "(nothing sent, or the unit not passed). SIGINT, SIGTERM or SIGHUP during a\n"
           "unit stops it after the step under way, records it as interrupted, then\n"
           "ends by the signal (128 + its number).\n"
           "A recipe's steps are listed in iicadj(1); verify CONTROL VALUE sets a control\n"
           "and reads it back with Get VCP Feature, a value read back different failing;\n"
           "serial-number none makes the EDID's serial number 0 rather than the digits a\n"
           "serial ends in (which two serials may share). What a step reads is recorded\n"
           "as a measurement against its limits (verify R-DRIVE 200 within 195..205,\n"
           "measure H-SIZE 140..160); pattern white|grey PERCENT, white-balance COLOUR\n"
           "x=X y=Y [luminance=CD] [tolerance=DXY] and measure light use the bench's\n"
           "light: the colorimeter and the pattern command (a colorimeter that gives no\n"
           "reading is a bench fault, 3). A recipe is a UTF-8 file of at most 1 MiB\n"
           "and 1000 steps. Text the program records (a serial, a name, a server, and\n"
           "$IICADJ_LOG_SERVER) that is not UTF-8 is refused: status 2.\n"
           "station RECIPE is the operator's loop in the terminal: scan or type a unit's\n"
           "serial, the recipe runs on it, PASS or FAIL, unplug it, the next serial; Esc\n"
           "between units leaves. The operator signs in first (a badge scanned, or a name\n"
           "typed) unless --operator names one, and F2 at the serial signs the next one\n"
           "in at a shift's end; the screen shows who, the units since and their\n"
           "first-pass yield, and each unit's record the operator signed in. Each unit's\n"
           "lines go to standard output and into the production log as run's. What its\n"
           "command line leaves out, the recipe too, comes from the station file\n"
           "/etc/iicadj/station.conf (or --config FILE): KEY = VALUE lines, each key an\n"
           "option of station without its dashes (recipe = FILE for the recipe), # a\n"
           "comment; a bad key or value is refused with its line and column, status 2.\n"
           "Their options (--station, --operator, --colorimeter and --pattern-command as\n"
           "above):\n" +
           options(cli::options_not_in(run, program)) + options(cli::options_not_in(station, run)) +
           "\n"
           "balance COLOUR moves the drives of colour setting COLOUR, a colorimeter\n"
           "reading at a time, until the monitor's white is the target, then stores the\n"
           "setting as the colour drive screen does; on a standard DDC/CI model the\n"
           "black levels too, at a grey of 20 %. Its screen shows every reading; Esc\n"
           "stops it, the values left as they were sent. Exit status 0 balanced and\n"
           "stored, 1 the target cannot be reached (the reason said), 2 a bad command\n"
           "line or model, 3 a bench fault (no port or bus, monitor, colorimeter or\n"
           "terminal), 4 stopped with Esc. Its options:\n" +
           options(cli::options_not_in(balance, program)) +
           "\n"
           "The read-back commands ask a monitor that speaks standard DDC/CI, without a\n"
           "terminal, on the bus the options above choose:\n" +
           cli::command_help(read_commands, 2, 17) +
           options(cli::options_not_in(restore, program)) +
           "Exit status 0 done, 1 a reply not to be trusted or a value that did not read\n"
           "back, 2 a bad command line, bus or file, 3 no monitor, 4 an unsupported code,\n"
           "5 a null reply, 6 restore refused (another monitor's file).\n"
           "\n" +
           options(cli::options_between(program, "--help", "--version"));
}

// The whole line --version prints, newline included; version_number gives the bare version for use
// inside other text.
std::string version_text() { return std::string("iicadj ") + IICADJ_VERSION + "\n"; }
std::string version_number() { return IICADJ_VERSION; }

namespace {

// `text` on `out` in one write where the file takes it so (a pipe with room
// for it): a reader that stops at its first match, as grep -q does, has had
// the answer whole by then, and the program is not ended by SIGPIPE halfway
// through its own answer (the stream's buffer would write it in blocks).
void put_whole(const std::string& text, std::FILE* out) {
    // write goes past the stream's buffer, so anything still held there has to go out first or it
    // would appear after this text.
    std::fflush(out);
    const int fd = ::fileno(out);
    const char* at = text.data();
    std::size_t left = text.size();
    // A write may take only part: of 5000 bytes with 4096 taken, at moves on by 4096 and 904
    // remain for the next turn. A signal that interrupts the call before anything is written means
    // trying again; any other failure, or a count of 0, ends the loop so that it cannot spin.
    while (left > 0) {
        ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

// Returns -1 for an action the caller has to run, otherwise the exit status of what was printed. A
// null system means the real kernel interface; passing one lets the listing run against another.
// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// an Action is added.
int answer(const Options& options, std::FILE* out, std::FILE* err, bus::I2cSystem* system,
           pc::Clock* clock) {
    switch (options.action) {
        case Action::Run:
        case Action::Check:
        case Action::Read:
        case Action::LineRun:
        case Action::Station:
        case Action::Balance:
        case Action::Log:
        case Action::Report:
            return -1;
        case Action::ListBuses: {
            bus::LinuxI2cSystem kernel;
            // The exit status is taken from this list too, so the text and the status describe the
            // same look at the buses.
            bus::BusList list = bus::list_buses(options.roots, system ? *system : kernel, clock);
            put_whole(bus::bus_list_text(list), out);
            return bus::bus_list_status(list);
        }
        case Action::Help:
            put_whole(help_text(), out);
            return 0;
        case Action::Version:
            put_whole(version_text(), out);
            return 0;
        case Action::Usage:
            // Goes to err, so that standard output holds only answers that were asked for.
            // with_usage false leaves the message to stand alone.
            std::fprintf(err, "iicadj: %s\n%s", options.error.c_str(),
                         options.with_usage ? usage_text().c_str() : "");
            return 2;
    }
    return 2;
}

// --station's name if one was given, otherwise the host's; empty when the host name cannot be
// read, which callers must allow for.
std::string record_station(const Options& options) {
    if (!options.station_name.empty()) return options.station_name;
    // Zeroed, and one byte is held back from gethostname: a name too long for the buffer may come
    // back without its terminator, and the last byte is then still 0.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) return host;
    return {};
}

// --operator's name, else the first of USER and LOGNAME that is set and not empty, else an empty
// string. parse_options checks these same two variables for text a record cannot hold, so a
// variable added here must be added there.
std::string record_operator(const Options& options) {
    if (!options.operator_name.empty()) return options.operator_name;
    for (const char* name : {"USER", "LOGNAME"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return {};
}

// parse_options lets at most one bus option through, so the order of the tests decides nothing for
// its results. A --sim and no bus option at all both give "simulator".
std::string bus_name(const Options& options) {
    if (!options.lpt.empty()) return options.lpt;
    if (!options.i2c.empty()) return options.i2c;
    return options.i2c_sim ? "i2c-simulator" : "simulator";
}

}  // namespace app

/*
 * Reads the command line into an Options and carries out the actions that end with one text: the
 * help, the version, a usage error and the list of buses. parse_options() goes through the
 * arguments once, each branch taking what it knows and moving on, and judges the combinations when
 * all are read. A fault returns through usage_error(), so the caller always gets one Options whose
 * action says what to do. answer() then handles that action and returns an exit status, or returns
 * -1 to leave it to the caller. The usage and help texts are typed by hand and have to follow the
 * parser's changes.
 */
#include "app/options.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <utility>
#include <variant>

#include "app/readback.h"
#include "bus/i2c_buses.h"
#include "link/timing.h"

namespace app {

namespace {

// "--name VALUE" or "--name=VALUE": the value, or false when it is missing.
bool take_value(std::string_view arg, std::string_view name, int argc, const char* const* argv,
                int& i, std::string& value, bool& matched) {
    // There are three outcomes: true with the value; false with `matched` set when the option is
    // the last word and has no value; false with `matched` clear for some other argument. In the
    // two-word form `i` moves on to the value, which is taken even if it begins with a dash.
    // Callers test `take_value(...) || matched`, so a missing value enters their branch too, with
    // `value` still empty, just as after `--lpt=`.
    matched = false;
    if (arg == name) {
        matched = true;
        if (i + 1 >= argc) return false;
        value = argv[++i];
        return true;
    }
    // The character after the name must be `=`, which keeps names with a common start apart:
    // "--log-server" begins with "--log" but has `-` at position 5, so it is no match. The callers
    // may therefore test the names in any order.
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
        matched = true;
        value = std::string(arg.substr(name.size() + 1));
        return true;
    }
    return false;
}

}  // namespace

// Starts from fresh Options, so nothing parsed before the fault goes out with it. answer() prints
// `error` above the usage and returns 2.
Options usage_error(std::string error) {
    Options o;
    o.action = Action::Usage;
    o.error = std::move(error);
    return o;
}

// `argv[0]` is the program's name and is skipped. The result is either complete and free of the
// contradictions tested at the end, or a usage error.
Options parse_options(int argc, const char* const* argv) {
    Options o;
    // The simulated bus is also what is used without a bus option, so the result carries only its
    // faults; this flag lets bus_chosen() know that --sim itself was given.
    bool sim = false;
    bool list = false;
    int others = 0;  // options other than --list-buses
    // The bus options name one bus between them.
    auto bus_chosen = [&]() -> const char* {
        // At most one of these is set, because each bus option asks exclude() before it is stored;
        // the order of the tests does not matter.
        if (!o.lpt.empty()) return "--lpt";
        if (!o.i2c.empty()) return "--i2c";
        if (o.i2c_sim) return "--i2c-sim";
        if (sim) return "--sim";
        return nullptr;
    };
    // An empty text means that no bus has been named yet. With --sim given before, --lpt gets
    // "--sim and --lpt exclude each other"; a second --lpt gets "--lpt given twice".
    auto exclude = [&](const char* option) -> std::string {
        const char* chosen = bus_chosen();
        if (!chosen) return "";
        if (std::string_view(chosen) == option) return std::string(option) + " given twice";
        return std::string(chosen) + " and " + option + " exclude each other";
    };
    int first = 1;
    // Looked for in the first place only: `run` and `station` come before any option, with the
    // recipe right behind them.
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "run" || command == "station") {
        // A dash where the recipe belongs means that an option follows the command directly, and
        // it must not be taken for a file name.
        if (argc < 3 || argv[2][0] == '-')
            return usage_error(std::string(command) + " needs a recipe file");
        o.action = command == "run" ? Action::LineRun : Action::Station;
        o.recipe = argv[2];
        first = 3;
    }
    // Holds to the end of the loop: the branches that would set another action and go on are
    // closed to run and station.
    const bool line = o.action == Action::LineRun || o.action == Action::Station;
    for (int i = first; i < argc; ++i) {
        std::string_view arg = argv[i];
        // The command word may follow bus options, as in `--lpt /dev/parport0 get 10`, since
        // take_value() has stepped over the device by then. Once it is found the action is Read,
        // so a second such word lands among the operands.
        if (o.action == Action::Run && o.command.empty() && is_read_command(arg)) {
            o.action = Action::Read;
            o.command = arg;
            continue;
        }
        // Operands are only collected here; whether they suit the command is judged after the
        // loop, by read_operands_error(). What begins with a dash goes on to the option tests.
        if (o.action == Action::Read && !arg.starts_with("-")) {
            o.operands.emplace_back(arg);
            continue;
        }
        // Taken only after the command word: in front of it the action is not yet Read, and
        // --force ends as an unknown argument.
        if (arg == "--force" && o.action == Action::Read) {
            o.force = true;
            continue;
        }
        // The options of run and station alone. What is not taken here, such as the bus and log
        // options, goes on to the tests shared with the program.
        if (line) {
            std::string value;
            bool matched = false;
            // True when the option is there at all, with or without a value. `i` is captured by
            // reference, so a match in the two-word form also steps over the value.
            auto named = [&](const char* name) {
                return take_value(arg, name, argc, argv, i, value, matched) || matched;
            };
            // Has to stand before the --serial branches, which would accept the option for station
            // as well. The message names the option alone: `--serial=A1` is cut at the `=`, and
            // without one substr() takes the whole argument.
            if (o.action == Action::Station && (named("--serial") || named("--serial-number")))
                return usage_error("station takes each serial from the operator: no " +
                                   std::string(arg.substr(0, arg.find('='))));
            if (named("--serial")) {
                if (!matched || o.serial) return usage_error("--serial needs one serial text");
                o.serial = value;
                continue;
            }
            if (named("--serial-number")) {
                std::uint32_t n = 0;
                // from_chars() accepts no blank and no sign here and reports a number above 32
                // bits as out of range. It stops without an error at the first character that is
                // no digit, so "12a" is caught only by comparing `end` with the text's end.
                auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
                if (value.empty() || error != std::errc() || end != value.data() + value.size())
                    return usage_error("--serial-number is a number 0 to 4294967295");
                o.serial_number = n;
                continue;
            }
            // For station the test fails, and the option ends as an unknown argument.
            if (arg == "--any-monitor" && o.action == Action::LineRun) {
                o.any_monitor = true;
                continue;
            }
            if (named("--station")) {
                o.station_name = value;
                continue;
            }
            if (named("--operator")) {
                o.operator_name = value;
                continue;
            }
            if (named("--timeout")) {
                double s = 0;
                // from_chars() also reads "nan", for which each comparison is false. The range in
                // the form !(s > 0 && s <= 3600) refuses it, where `s <= 0 || s > 3600` would let
                // it through. 0.5 and 3600 pass, 0 does not.
                auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), s);
                if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
                    !(s > 0 && s <= 3600))
                    return usage_error(
                        "--timeout is the seconds to wait, more than 0 and up to "
                        "3600");
                o.timeout_seconds = s;
                continue;
            }
            if (named("--format")) {
                if (value != "json" && value != "text")
                    return usage_error("--format is json or text");
                o.text_format = value == "text";
                continue;
            }
            // Caught here because the shared tests below would take them, and --check would
            // replace the action of run or station.
            if (arg == "--check" || arg == "--keytest" || arg == "--list-buses")
                return usage_error(std::string(command) + " takes no " + std::string(arg));
        }
        // Wins over whatever follows it, right or wrong; a fault further left has already been
        // returned. The same goes for --version.
        if (arg == "--help" || arg == "-h") {
            o.action = Action::Help;
            return o;
        }
        if (arg == "--version") {
            o.action = Action::Version;
            return o;
        }
        // Only noted, as the rest of the line has to be read first: another option is refused
        // whether it stands before or after this one.
        if (arg == "--list-buses") {
            list = true;
            continue;
        }
        ++others;
        // Catches a read command given earlier. In the other order, `--check get`, the word is an
        // unknown argument, because a command is looked for only while the action is still Run.
        if (arg == "--check") {
            if (o.action == Action::Read) return usage_error(o.command + " takes no --check");
            if (o.action == Action::Check) return usage_error("--check given twice");
            o.action = Action::Check;
            continue;
        }
        // May stand before --check, so whether the two go together is judged after the loop; the
        // same holds for --keytest.
        if (arg == "--check-write") {
            o.check_write = true;
            continue;
        }
        if (arg == "--keytest") {
            o.key_test = true;
            continue;
        }
        std::string value;
        bool matched = false;
        if (take_value(arg, "--lpt", argc, argv, i, value, matched) || matched) {
            if (!matched || value.empty())
                return usage_error("--lpt needs a device, e.g. /dev/parport0");
            if (auto e = exclude("--lpt"); !e.empty()) return usage_error(e);
            o.lpt = value;
            continue;
        }
        if (take_value(arg, "--i2c", argc, argv, i, value, matched) || matched) {
            if (!matched || value.empty())
                return usage_error("--i2c needs a device, e.g. /dev/i2c-3 (or 3)");
            if (auto e = exclude("--i2c"); !e.empty()) return usage_error(e);
            // A bus number alone, as other I2C tools take it: /dev/i2c-N.
            const bool number = std::all_of(value.begin(), value.end(),
                                            [](char c) { return c >= '0' && c <= '9'; });
            o.i2c = number ? o.roots.dev + "/i2c-" + value : value;
            continue;
        }
        // Its items come only after `=`, so a separate next word is not swallowed as it is with
        // --sim. 10 is the length of "--i2c-sim="; the bare option, or one with nothing after the
        // `=`, skips the list and keeps the defaults.
        if (arg == "--i2c-sim" || arg.substr(0, 10) == "--i2c-sim=") {
            if (auto e = exclude("--i2c-sim"); !e.empty()) return usage_error(e);
            if (arg.size() > 10) {
                // The kernel driver it acts, then the monitor's faults.
                std::string faults_text;
                std::string_view items = arg.substr(10);
                // Sorts the items: a driver's name sets the driver, the last one named counting,
                // and the others are joined with commas again for parse_faults(), which therefore
                // never sees a driver's name.
                while (!items.empty()) {
                    std::string_view item = items.substr(0, items.find(','));
                    // Drops the item with its comma. The last item has none, and min() keeps
                    // remove_prefix() from going past the end, which would be undefined. "gmbus,X"
                    // loses 6 characters, then min(1, 2) = 1, and the loop ends.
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
                        faults_text += (faults_text.empty() ? "" : ",") + std::string(item);
                }
                if (!faults_text.empty()) {
                    auto faults = bus::parse_faults(faults_text);
                    // parse_faults() gives either the faults or a message saying what is wrong
                    // with them, so the message is looked for before the faults are taken out.
                    if (auto* error = std::get_if<std::string>(&faults))
                        return usage_error("--i2c-sim: " + *error);
                    o.faults = std::get<bus::Faults>(faults);
                }
            }
            o.i2c_sim = true;
            continue;
        }
        if (take_value(arg, "--sim", argc, argv, i, value, matched) || matched) {
            if (auto e = exclude("--sim"); !e.empty()) return usage_error(e);
            auto faults = bus::parse_faults(value);
            if (auto* error = std::get_if<std::string>(&faults))
                return usage_error("--sim: " + *error);
            o.faults = std::get<bus::Faults>(faults);
            sim = true;
            continue;
        }
        if (take_value(arg, "--bus-delay", argc, argv, i, value, matched) || matched) {
            if (value.empty()) return usage_error("--bus-delay needs a number of microseconds");
            if (o.bus_delay) return usage_error("--bus-delay given twice");
            unsigned us = 0;
            // The whole text has to be a number within the limits, which are 10 and 1000: "250"
            // passes, "250us" stops at the `u`, and 9 and 1001 are out of range. The message takes
            // its limits from the same constants as the test.
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), us);
            if (error != std::errc() || end != value.data() + value.size() ||
                us < link_timing::kHalfPeriodMicros || us > link_timing::kSlowestHalfPeriodMicros)
                return usage_error("--bus-delay: '" + value +
                                   "' is not a whole number of microseconds from " +
                                   std::to_string(link_timing::kHalfPeriodMicros) + " to " +
                                   std::to_string(link_timing::kSlowestHalfPeriodMicros));
            o.bus_delay = us;
            continue;
        }
        if (take_value(arg, "--trace", argc, argv, i, value, matched) || matched) {
            // An empty text stands for "not given" in o.trace, and likewise in o.log, o.log_server
            // and o.vcd below. An empty value is therefore refused: stored, it would pass for an
            // absent option and slip by the "given twice" test.
            if (value.empty()) return usage_error("--trace needs a file");
            if (!o.trace.empty()) return usage_error("--trace given twice");
            o.trace = value;
            continue;
        }
        if (take_value(arg, "--log", argc, argv, i, value, matched) || matched) {
            if (value.empty()) return usage_error("--log needs a file");
            if (!o.log.empty()) return usage_error("--log given twice");
            o.log = value;
            continue;
        }
        if (take_value(arg, "--log-server", argc, argv, i, value, matched) || matched) {
            if (value.empty()) return usage_error("--log-server needs a connection string");
            if (!o.log_server.empty()) return usage_error("--log-server given twice");
            o.log_server = value;
            continue;
        }
        if (take_value(arg, "--vcd", argc, argv, i, value, matched) || matched) {
            if (value.empty()) return usage_error("--vcd needs a file");
            if (!o.vcd.empty()) return usage_error("--vcd given twice");
            o.vcd = value;
            continue;
        }
        // Reached by misspelt options, and by a bare word when no read command came before it.
        return usage_error("unknown argument '" + std::string(arg) + "'");
    }
    if (list) {
        // A count of 0 shows that no bus, trace or log option was given, so the checks on those
        // are not needed for the list.
        if (others > 0) return usage_error("--list-buses takes no other option");
        o.action = Action::ListBuses;
        return o;
    }
    // From here on come the combinations, which do not depend on the order of the options. The
    // first that fails is the one reported.
    if (o.action == Action::Check && o.key_test)
        return usage_error("--check and --keytest exclude each other");
    // This is also what refuses --check-write after run or station, whose own test above does not
    // name it.
    if (o.check_write && o.action != Action::Check)
        return usage_error("--check-write needs --check");
    // run and station always write the bench's log, the default one without
    // --log; the program only with --log.
    if (!o.log_server.empty() && o.log.empty() && !line)
        return usage_error("--log-server needs --log: the bench's log is written first");
    if ((!o.log.empty() || !o.log_server.empty()) && (o.action == Action::Check || o.key_test))
        return usage_error(
            "--log is for the program, run and station, not for --check or --keytest");
    if (o.action == Action::Read) {
        if (o.key_test) return usage_error(o.command + " takes no --keytest");
        // The command and its operands are complete only now; an empty text means that they fit
        // together.
        if (std::string e = read_operands_error(o); !e.empty()) return usage_error(e);
    }
    if ((!o.log.empty() || !o.log_server.empty()) && o.action == Action::Read)
        return usage_error("--log is for the program, run and station, not for " + o.command);
    // An I2C bus, real or simulated, is chosen inside this branch, so bus_chosen() does not return
    // null, which could not be added to a std::string. The --vcd check below relies on the same.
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

// Printed under a usage error and at the head of the help. The shared options are repeated for
// each command because the commands accept different sets, so a change in parse_options() may
// concern several of these lines.
std::string usage_text() {
    return "usage: iicadj [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]\n"
           "              [--bus-delay US] [--trace FILE] [--vcd FILE]\n"
           "              [--log FILE [--log-server URL]]\n"
           "       iicadj --check [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]\n"
           "              [--bus-delay US] [--trace FILE] [--vcd FILE] [--check-write]\n"
           "       iicadj run RECIPE [--serial TEXT] [--serial-number N] [--station NAME]\n"
           "              [--operator NAME] [--timeout SECONDS] [--format json|text]\n"
           "              [--any-monitor]\n"
           "              [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]\n"
           "              [--bus-delay US] [--trace FILE] [--vcd FILE]\n"
           "              [--log FILE] [--log-server URL]\n"
           "       iicadj station RECIPE [--station NAME] [--operator NAME]\n"
           "              [--timeout SECONDS] [--format json|text]\n"
           "              [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]\n"
           "              [--bus-delay US] [--trace FILE] [--vcd FILE]\n"
           "              [--log FILE] [--log-server URL]\n"
           "       iicadj get CODE... | caps | save FILE | restore [--force] FILE\n"
           "              [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]\n"
           "              [--bus-delay US] [--trace FILE] [--vcd FILE]\n"
           "       iicadj --list-buses | --help | --version\n"
           "       iicadj log show|list|export|stats|sync ...   (iicadj log --help)\n"
           "       iicadj report ...   a unit's or the line's page (iicadj report --help)\n";
}

// Ties the numbers typed into help_text(), "10 to 1000 (default 10)", to the constants that
// parse_options() tests against: changing a constant stops the build until the text is changed
// along with this line.
static_assert(link_timing::kHalfPeriodMicros == 10 && link_timing::kSlowestHalfPeriodMicros == 1000,
              "the help text names the bus pauses");

// The list of faults is set in from bus::fault_help() right after the --sim line and is not typed
// here, so it is kept with the bus code. The rest, the exit statuses included, is plain text that
// nothing checks against the code.
std::string help_text() {
    return usage_text() +
           "\n"
           "Factory alignment of CRT monitors over the DDC bus of a parallel-port adapter\n"
           "or of a Linux I2C bus. Without --lpt or --i2c it talks to a simulated adapter\n"
           "and monitor, and the screen says so.\n"
           "\n"
           "  --check        check the bench instead of starting the program: the port,\n"
           "                 the adapter, both lines and the bus clock (not on an I2C\n"
           "                 bus), the monitor and its EDID, the model the program would\n"
           "                 load here, and one harmless message: the read request for\n"
           "                 the manufacturer ID and its 16 bytes, shown beside the\n"
           "                 model's; on a standard DDC/CI model its replies and\n"
           "                 capabilities; a report line by line on standard output with\n"
           "                 a fix for each fault; exit status 0 ready, 1 not ready\n"
           "                 (writes nothing to the monitor and changes no control)\n"
           "  --check-write  with --check on a standard DDC/CI model: set the harmless\n"
           "                 control 10, read it back, and put it back as it was\n"
           "  --lpt DEVICE   the real adapter on a Linux parallel port, e.g. /dev/parport0\n"
           "                 (needs membership of the lp group, not root); claimed shared\n"
           "                 while the printer driver lp is loaded; a parallel port on\n"
           "                 USB is refused: it cannot drive the lines bit by bit; a port\n"
           "                 another holds is waited for 5 s at most (Esc gives up), then\n"
           "                 exit status 3 naming the holder\n"
           "  --i2c DEVICE   the monitor on a Linux I2C bus, e.g. /dev/i2c-3 or its number\n"
           "                 3: the DDC bus of a graphics card's VGA or DVI connector, or\n"
           "                 a USB I2C adapter; each message goes as one transfer; asks\n"
           "                 before the first factory write when the EDID there names\n"
           "                 another monitor (needs the i2c-dev module and access to the\n"
           "                 node: the package's udev rule or the i2c group, not root)\n"
           "  --list-buses   list the I2C buses with their adapters and connectors, what\n"
           "                 answers at the monitor's address 0x37 and at the EDID\n"
           "                 address 0x50, and what the EDID names; buses that carry no\n"
           "                 display's DDC (SMBus, power management) and a laptop's\n"
           "                 panel are listed as skipped and never opened; exit\n"
           "                 status 0 when a monitor answers on a bus, 1 when none does\n"
           "  --sim FAULTS   faults of the simulated monitor, separated by commas:\n" +
           bus::fault_help() +
           "  --bus-delay US slow the bus for a monitor that needs it: every pause of the\n"
           "                 bus driver lasts US microseconds, 10 to 1000 (default 10);\n"
           "                 the simulated bus shows it on its timeline, at no cost in time\n"
           "                 (not with --i2c: the kernel's adapter times that bus)\n"
           "  --trace FILE   write one line per bus transfer, bytes and meaning (a file of\n"
           "                 its own: never the terminal, nor one another run writes)\n"
           "  --vcd FILE     write the SCL and SDA levels as a Value Change Dump (not with\n"
           "                 --i2c: the lines are the kernel adapter's there)\n"
           "  --log FILE     the production log FILE (SQLite; iicadj log): the program\n"
           "                 records the session in it, each factory and store\n"
           "                 command, each EEPROM write with its verify, the last value\n"
           "                 of each control set; run and station record every unit,\n"
           "                 without --log in $IICADJ_LOG or ~/.local/state/iicadj/log.db\n"
           "  --log-server URL  send the runs on to the line's PostgreSQL log (the\n"
           "                 password only in PGPASSWORD or ~/.pgpass); run and station:\n"
           "                 default $IICADJ_LOG_SERVER\n"
           "\n"
           "run RECIPE does one unit by the steps of RECIPE without a terminal, in the\n"
           "work folder, on the bus the options above choose; one JSON object a line on\n"
           "standard output, a step each and one for the run; exit status 0 the unit\n"
           "passed, 1 it failed a step, 2 a bad recipe or command line (nothing sent),\n"
           "3 a bench fault (no port or bus, no monitor within the time-out), 4 the\n"
           "production log cannot be written (nothing sent, or the unit not passed).\n"
           "A recipe's steps are listed in iicadj(1); verify CONTROL VALUE sets a control\n"
           "and reads it back with Get VCP Feature, a value read back different failing.\n"
           "station RECIPE is the operator's loop in the terminal: scan or type a unit's\n"
           "serial, the recipe runs on it, PASS or FAIL, unplug it, the next serial; Esc\n"
           "between units leaves. Each unit's lines go to standard output and into the\n"
           "production log as run's.\n"
           "Their options:\n"
           "  --serial TEXT  the unit's serial as scanned: its EDID's serial text (1-13\n"
           "                 printable characters) and, from its trailing digits, its\n"
           "                 serial number\n"
           "  --serial-number N\n"
           "                 the EDID's 32-bit serial number instead of the digits\n"
           "  --station NAME the bench's name, for the record\n"
           "  --operator NAME\n"
           "                 who runs the bench, for the record\n"
           "  --timeout SECONDS\n"
           "                 how long a step waits for the monitor (default 10)\n"
           "  --format FORMAT\n"
           "                 json (the default) or text, for people\n"
           "  --any-monitor  run: go on when the EDID on an I2C bus names another model\n"
           "                 than the work file's or cannot be read, the factory writes\n"
           "                 without a question\n"
           "                 (without it such a run is a bench fault, status 3, before\n"
           "                 any step)\n"
           "\n"
           "The read-back commands ask a monitor that speaks standard DDC/CI, without a\n"
           "terminal, on the bus the options above choose:\n"
           "  get CODE...    Get VCP Feature of each code (hex, e.g. get 10 12): a line a\n"
           "                 code, its type, current value and maximum\n"
           "  caps           the capabilities string as sent, then taken apart\n"
           "  save FILE      every readable control and the EDID to FILE\n"
           "  restore FILE   the controls of FILE back, each read again and compared,\n"
           "                 then stored (VCP B0)\n"
           "  --force        restore a file saved from another monitor (EDID differs)\n"
           "Exit status 0 done, 1 a reply not to be trusted or a value that did not read\n"
           "back, 2 a bad command line, bus or file, 3 no monitor, 4 an unsupported code,\n"
           "5 a null reply, 6 restore refused (another monitor's file).\n"
           "\n"
           "  --help         this text\n"
           "  --version      the version\n";
}

// The line that --version prints, with the program's name and a line end; version_number() is the
// bare number. The first literal is made a std::string because two literals cannot be added with
// `+`.
std::string version_text() { return std::string("iicadj ") + IICADJ_VERSION + "\n"; }
std::string version_number() { return IICADJ_VERSION; }

namespace {

// `text` on `out` in one write where the file takes it so (a pipe with room
// for it): a reader that stops at its first match, as grep -q does, has had
// the answer whole by then, and the program is not ended by SIGPIPE halfway
// through its own answer (the stream's buffer would write it in blocks).
void put_whole(const std::string& text, std::FILE* out) {
    // write() goes past the stream's buffer, so what was printed to `out` earlier has to leave it
    // first or it would come out after this text.
    std::fflush(out);
    const int fd = ::fileno(out);
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // write() may take only a part: of 10000 bytes it may accept 4096, and the loop goes on
        // with the remaining 5904. A call interrupted by a signal before it wrote anything is
        // simply repeated; any other failure ends the writing without a message.
        ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

// Carries out the actions that are over at once and returns their exit status, 0 or above; -1
// tells the caller to go on with the action itself. The switch has no default, so an action added
// without a case of its own ends in the 2 at the bottom.
int answer(const Options& options, std::FILE* out, std::FILE* err, bus::I2cSystem* system,
           pc::Clock* clock) {
    switch (options.action) {
        case Action::Run:
        case Action::Check:
        case Action::Read:
        case Action::LineRun:
        case Action::Station:
            return -1;
        case Action::ListBuses: {
            bus::LinuxI2cSystem kernel;
            // A caller may hand in its own I2cSystem, which is then used instead of the kernel's;
            // `clock` is passed on as it came. The exit status is worked out from the same list
            // that was printed.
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
            // Goes to `err` and not through put_whole(), so standard output stays empty for a
            // program that reads it.
            std::fprintf(err, "iicadj: %s\n%s", options.error.c_str(), usage_text().c_str());
            return 2;
    }
    return 2;
}

}  // namespace app

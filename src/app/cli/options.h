// The program's command line, read by the one argument reader
// (app/cli/arguments.h) by the subcommand table (app/cli/commands.h), and
// answered:
//   iicadj [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]
//          [--bus-delay US] [--trace FILE] [--vcd FILE]
//          [--log FILE [--log-server URL] [--serial TEXT] [--station NAME]
//          [--operator NAME]]
//   iicadj --check [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]
//          [--bus-delay US] [--trace FILE]
//   iicadj run RECIPE [--serial TEXT] [--serial-number N] [--station NAME]
//          [--operator NAME] [--timeout SECONDS] [--format json|text]
//          [--any-monitor] [--answer yes|no]
//          [--colorimeter spotread[:OPTIONS]|sim]
//          [--pattern-command CMD] [bus and trace options]
//   iicadj station [RECIPE] [--config FILE] [--station NAME] [--operator NAME]
//          [--timeout SECONDS] [--format json|text]
//          [--colorimeter spotread[:OPTIONS]|sim] [--pattern-command CMD]
//          [bus and trace options]
//          (what the command line leaves out from the station file:
//          app/production/station_file.h)
//   iicadj get CODE... | caps | save FILE | restore [--force] FILE
//          [bus and trace options]                (app/readback/readback.h)
//   iicadj balance COLOUR --target X,Y[,CD] [--tolerance DXY] [--serial TEXT]
//          [--colorimeter spotread[:OPTIONS]|sim] [--pattern-command CMD]
//          [bus and trace options]                (app/colour/balance_command.h)
//   iicadj --list-buses | --help | --version
// and, not listed in the help, `--keytest`: a diagnostic screen that shows
// the value of every key typed instead of running the system, and
// `--i2c-sim[=ITEM,...]`: the message path on the simulated monitor behind a
// kernel-style adapter (bus/simulated_i2c.h), for tests and for trying the
// path without hardware; its items are the monitor's faults and the kernel
// driver the adapter acts (`algo-bit`, the default, `gmbus`, `amdgpu` or
// `nvidia`). `iicadj log` and `iicadj report` read their own (app/log_report/).
// The system itself takes no arguments; these only choose its machine. The
// link they choose is built by app/bench/link.h; the trace files they name
// are checked by app/bench/trace_files.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bus/faults.h"
#include "bus/i2c_dev.h"
#include "bus/simulated_i2c.h"
#include "platform/outward.h"

namespace app {

enum class Action {
    Run,        // build the backend and run the program
    Check,      // check the bench and report on stdout (app/check/check.h)
    Read,       // get, caps, save, restore (app/readback/readback.h)
    LineRun,    // run a recipe on one unit without a terminal (app/production/line_command.h)
    Station,    // the operator's station: a unit a serial (app/production/operator_station.h)
    Balance,    // a colour setting's white balance at the bench (app/colour/balance_command.h)
    Log,        // iicadj log ..., read by log_main (app/log_report/log_command.h)
    Report,     // iicadj report ..., read by report_main (app/log_report/report_command.h)
    ListBuses,  // print the machine's I2C buses, exit 0 when a monitor answers on one, else 1
    Help,       // print help, exit 0
    Version,    // print the version, exit 0
    Usage,      // a bad command line: `error` and the usage on stderr, exit 2
};

struct Options {
    Action action = Action::Run;
    std::string lpt;       // a ppdev device
    std::string i2c;       // an i2c-dev device (--i2c N: <dev>/i2c-N)
    bool i2c_sim = false;  // the simulated monitor behind a test I2C adapter
    bus::KernelDriver i2c_driver = bus::KernelDriver::AlgoBit;  // ... acting this driver
    // Neither of the three: the simulated adapter and monitor.
    bus::Faults faults;        // of the simulated monitor
    bus::I2cRoots roots;       // where --i2c and --list-buses look (tests move them)
    std::string etc = "/etc";  // where --check looks for what loads a module at boot
    // --bus-delay: the least every pause of the line-level bus lasts, in us
    // (a slower clock for a monitor that needs one); 0: the system's own.
    unsigned bus_delay = 0;
    std::string trace;  // bus trace file, or empty
    std::string vcd;    // VCD file, or empty
    // --log: the production log the program's commands, EEPROM writes and
    // controls go to (app/program/program_log.h), or empty; --log-server: the
    // line's server it is sent on to, or empty.
    std::string log;
    std::string log_server;
    bool key_test = false;  // the key test screen instead of the system
    // --check-write: the check of a standard DDC/CI model sets one harmless
    // control, reads it back and puts it back.
    bool check_write = false;
    // Action::Read: the command word, its operands (get: its codes too), and
    // --force.
    std::string command;
    std::vector<std::string> operands;
    std::vector<std::uint8_t> codes;
    bool force = false;
    // `run`: the recipe, the unit and the bench.
    std::string recipe;
    std::optional<std::string> serial;
    std::optional<std::uint32_t> serial_number;
    std::string station_name, operator_name;
    double timeout_seconds = 10;  // a step's wait for the monitor
    bool text_format = false;     // --format text; else JSON lines
    // `station --config`: the station file, else the default one.
    std::string config;
    // `run` and `station --any-monitor`: go on when the EDID on a
    // message-level bus names another model than the work file's, or cannot
    // be read.
    bool any_monitor = false;
    // --before-unit and --on-result: the words of the commands run around
    // each unit (app/production/unit_hooks.h); empty: none.
    std::vector<std::string> before_unit, on_result;
    // `run --answer yes|no`: the answer to each of the recipe's questions.
    std::optional<bool> answer;
    // --colorimeter: the instrument that reads the monitor's light (none:
    // the simulated one on the simulated monitor, no other), and
    // --pattern-command: the words of the command that shows a field.
    struct Colorimeter {
        enum class Kind { Unnamed, Simulated, Spotread };
        Kind kind = Kind::Unnamed;
        std::vector<std::string> options;  // spotread's, after spotread:
    };
    Colorimeter colorimeter;
    std::vector<std::string> pattern_command;
    // `balance COLOUR --target X,Y[,CD] [--tolerance DXY]`.
    int colour = 0;
    double target_x = 0, target_y = 0;
    std::optional<double> target_luminance;
    double tolerance = 0.002;
    std::string error;  // for Usage
    // Usage: the usage follows the error; not after a station file's fault,
    // which the file's line and column say.
    bool with_usage = true;
};

Options parse_options(int argc, const char* const* argv);

// A VCP code as DDC tools write it, on the command line (get) and in a save
// file: one or two hex digits, "0x" before them allowed.
std::optional<std::uint8_t> parse_code(std::string_view text);

// A bad command line: Action::Usage with `error`.
Options usage_error(std::string error);

std::string usage_text();  // "usage: iicadj ...\n"
std::string help_text();   // usage, the options, the faults
std::string version_text();
std::string version_number();  // "1.2.0", for the records
// The bus a run record names: "simulator", "i2c-simulator", or the device
// ("/dev/parport0", "/dev/i2c-3"); the same for `run`, `station` and the
// program's log.
std::string bus_name(const Options& options);
// The bench and who runs it as a run record names them, the same for
// `run`, `station` and the program's log: --station, else the host's name;
// --operator, else the login ($USER, else LOGNAME), else empty.
std::string record_station(const Options& options);
std::string record_operator(const Options& options);

// Answers --list-buses, --help, --version and a bad command line on
// `out`/`err` and returns the exit status; -1 when the program is to run.
// `system` replaces the kernel's i2c-dev calls for --list-buses, `clock`
// the real clock its tries wait on (tests).
int answer(const Options& options, std::FILE* out, std::FILE* err, bus::I2cSystem* system = nullptr,
           pc::Clock* clock = nullptr);

}  // namespace app

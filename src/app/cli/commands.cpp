/*
 * Builds the table of what each iicadj command line may hold. Constants describe single options,
 * small groups gather those that several commands share, and kCommands joins both into one entry a
 * command, the program itself being the entry with the empty name. The entries hold pointers to
 * the constants, so a changed help text or value kind shows in each command that lists the option.
 * Nothing here reads arguments or acts on them: other code gets the table through the two
 * functions at the end, and bash_completion can turn such a table into a shell script.
 */
#include "app/cli/commands.h"

#include <cstdlib>
#include <vector>

namespace app::cli {

namespace {

// --- the program's options, and the bus's of every command that has one ---

constexpr Option kCheck{"--check", Takes::Nothing, "",
                        "check the bench instead of starting the program: the port,\n"
                        "the adapter, both lines and the bus clock (not on an I2C\n"
                        "bus), the monitor and its EDID, the model the program would\n"
                        "load here, and one harmless message: the read request for\n"
                        "the manufacturer ID and its 16 bytes, shown beside the\n"
                        "model's; on a standard DDC/CI model its replies and\n"
                        "capabilities; a report line by line on standard output with\n"
                        "a fix for each fault; exit status 0 ready, 1 not ready\n"
                        "(writes nothing to the monitor and changes no control)"};
// Kept apart from --check because that option's help promises that nothing is written to the
// monitor. Only the program's own entry lists the two, so run, station and the read-back commands
// do not take them.
constexpr Option kCheckWrite{"--check-write", Takes::Nothing, "",
                             "with --check on a standard DDC/CI model: set the harmless\n"
                             "control 10, read it back, and put it back as it was"};
// The choices are the words completion offers, not all that is accepted: spotread:OPTIONS is also
// a valid value, as the needs text says. Completion splits the choices at blanks, so a new choice
// must be a single word.
constexpr Option kColorimeter{.name = "--colorimeter",
                              .takes = Takes::Value,
                              .meta = "METER",
                              .help =
                                  "the colorimeter that reads the monitor's light: spotread\n"
                                  "(ArgyllCMS's, run as spotread -e -x with the OPTIONS of\n"
                                  "spotread:OPTIONS, e.g. spotread:-y c) or sim (the simulated\n"
                                  "monitor's, the default on the simulator); --check lists it\n"
                                  "and takes one reading",
                              .needs = "spotread, spotread:OPTIONS or sim",
                              .text = true,
                              .choices = "spotread sim"};
// CMD is one argument even when it holds several words, so it has to be quoted where it is typed.
// By the help, a CMD of "show-field --full" is run as show-field --full white 100, or with grey
// and a percentage at the end.
constexpr Option kPatternCommand{"--pattern-command",
                                 Takes::Value,
                                 "CMD",
                                 "the command that puts a field on the monitor, run with\n"
                                 "white 100 or grey PERCENT after its words (no shell); none:\n"
                                 "the simulated monitor's own, or the technician, asked",
                                 "a command",
                                 true,
                                 true};
// The false at the end keeps it out of the listed options: bash_completion leaves it out of the
// words it offers, while the program's entry still holds it for the argument reader.
constexpr Option kKeyTest{"--keytest",
                          Takes::Nothing,
                          "",
                          "the key test screen instead of the system: the value of every key "
                          "typed",
                          "",
                          false};
// The file flag makes completion offer file names for the value, so the start of a path under /dev
// can be completed. The flag says nothing about whether the device exists or can be opened.
constexpr Option kLpt{.name = "--lpt",
                      .takes = Takes::Value,
                      .meta = "DEVICE",
                      .help =
                          "the real adapter on a Linux parallel port, e.g. /dev/parport0\n"
                          "(needs membership of the lp group, not root); claimed shared\n"
                          "while the printer driver lp is loaded; a parallel port on\n"
                          "USB is refused: it cannot drive the lines bit by bit; a port\n"
                          "another holds is waited for 5 s at most (Esc gives up), then\n"
                          "exit status 3 naming the holder",
                      .needs = "a device, e.g. /dev/parport0",
                      .file = true};
// Marked as a file for completion's sake although a bare bus number is accepted too. After --i2c 3
// completion looks for file names that begin with 3, not for bus numbers, so a number has to be
// typed in full.
constexpr Option kI2c{.name = "--i2c",
                      .takes = Takes::Value,
                      .meta = "DEVICE",
                      .help =
                          "the monitor on a Linux I2C bus, e.g. /dev/i2c-3 or its number\n"
                          "3: the DDC bus of a graphics card's VGA or DVI connector, or\n"
                          "a USB I2C adapter; each message goes as one transfer; asks\n"
                          "before the first factory write when the EDID there names\n"
                          "another monitor (needs the i2c-dev module and access to the\n"
                          "node: the package's udev rule or the i2c group, not root)",
                      .needs = "a device, e.g. /dev/i2c-3 (or 3)",
                      .file = true};
// Not part of kBus: only the program's own entry lists it, and a command such as get or run does
// not take it.
constexpr Option kListBuses{"--list-buses", Takes::Nothing, "",
                            "list the I2C buses with their adapters and connectors, what\n"
                            "answers at the monitor's address 0x37 and at the EDID\n"
                            "address 0x50, and what the EDID names; buses that carry no\n"
                            "display's DDC (SMBus, power management) and a laptop's\n"
                            "panel are listed as skipped and never opened; exit\n"
                            "status 0 when a monitor answers on a bus, 1 when none does"};
// The help lists the faults after it (bus::fault_help()).
constexpr Option kSim{
    "--sim", Takes::Value, "FAULTS",
    "faults of the simulated monitor, separated by commas:", "its faults, e.g. --sim absent"};
// The message path on the simulated monitor behind a kernel-style adapter:
// its items the monitor's faults and the kernel driver it acts.
constexpr Option kI2cSim{"--i2c-sim", Takes::AttachedValue,
                         "ITEMS",     "the simulated monitor behind a test I2C adapter",
                         "",          false};
// The range 10 to 1000 and the default stand here as help text only, and the table holds no number
// to check against. If the limits change where the value is read, this text has to change with
// them.
constexpr Option kBusDelay{"--bus-delay", Takes::Value, "US",
                           "slow the bus for a monitor that needs it: every pause of the\n"
                           "bus driver lasts US microseconds, 10 to 1000 (default 10);\n"
                           "the simulated bus shows it on its timeline, at no cost in time\n"
                           "(not with --i2c: the kernel's adapter times that bus)",
                           "a number of microseconds"};
// Completion offers the names of existing files here, as for each option with the file flag, but a
// trace may just as well go to a name that does not exist yet.
constexpr Option kTrace{.name = "--trace",
                        .takes = Takes::Value,
                        .meta = "FILE",
                        .help =
                            "write one line per bus transfer, bytes and meaning (a file of\n"
                            "its own: never the terminal, nor one another run writes)",
                        .needs = "a file",
                        .file = true};
// It travels in kBus with --trace, so a command that opens a bus lists both even where --i2c rules
// this one out. The table cannot express that conflict; the help text only states it.
constexpr Option kVcd{.name = "--vcd",
                      .takes = Takes::Value,
                      .meta = "FILE",
                      .help =
                          "write the SCL and SDA levels as a Value Change Dump (not with\n"
                          "--i2c: the lines are the kernel adapter's there)",
                      .needs = "a file",
                      .file = true};
// For the commands that record: the program, run and station. The log commands and report use
// kLogFile under the same name, with a help text of their own. Both must keep the file flag,
// because bash_completion throws when two options of one name differ in it.
constexpr Option kLog{.name = "--log",
                      .takes = Takes::Value,
                      .meta = "FILE",
                      .help =
                          "the production log FILE (SQLite; iicadj log): the program\n"
                          "records the session in it, each factory and store\n"
                          "command, each EEPROM write with its verify, the last value\n"
                          "of each control set; run and station record every unit,\n"
                          "without --log in $IICADJ_LOG or ~/.local/state/iicadj/log.db",
                      .needs = "a file",
                      .file = true};
// One of three options named --log-server. This one sends runs on while units are worked, kLineLog
// chooses the log that the log commands use, and kReportLineLog does so for report. They differ in
// their help but are alike in taking a value, with no file names and no fixed choices.
constexpr Option kLogServer{"--log-server",
                            Takes::Value,
                            "URL",
                            "send the runs on to the line's PostgreSQL log (the\n"
                            "password only in PGPASSWORD or ~/.pgpass); run and station:\n"
                            "default $IICADJ_LOG_SERVER",
                            "a connection string",
                            true,
                            true};
constexpr Option kHelp{"--help", Takes::Nothing, "", "this text"};
// A second option of its own rather than an alias, so each group that holds --help has to name
// this one as well. Being unlisted, it is not offered by completion.
constexpr Option kH{"-h", Takes::Nothing, "", "this text", "", false};
constexpr Option kVersion{"--version", Takes::Nothing, "", "the version"};

// --- run and station -------------------------------------------------------

constexpr Option kSerial{"--serial",
                         Takes::Value,
                         "TEXT",
                         "the unit's serial as scanned: its EDID's serial text (1-13\n"
                         "printable characters) and, from its trailing digits, its\n"
                         "serial number",
                         "one serial text",
                         true,
                         true};
// The upper limit is 2 to the power of 32 less 1, the largest value that fits the EDID's four-byte
// field. With --serial AB0012 alone the number comes from the trailing digits 0012; this option
// replaces that number and leaves the serial text as it is.
constexpr Option kSerialNumber{"--serial-number", Takes::Value, "N",
                               "\n"
                               "the EDID's 32-bit serial number instead of the digits",
                               "a number 0 to 4294967295"};
// Shared by the program, run and station, which is why the help has a part for the program alone.
// The option of the same name in the log commands and report, kRunsOfStation, picks runs by
// station instead of naming the bench.
constexpr Option kStation{"--station",
                          Takes::Value,
                          "NAME",
                          "the bench's name, for the record (default the host's\n"
                          "name; the program: with --log)",
                          "a name",
                          true,
                          true};
// The help starts with a line break, which puts its text on a line below the option. Several
// options with a long name and value word do the same, so keep the break when the wording is
// edited.
constexpr Option kOperator{"--operator",
                           Takes::Value,
                           "NAME",
                           "\n"
                           "who runs the bench, for the record (default $USER; the\n"
                           "program: with --log); station: signed in at its start,\n"
                           "without it the operator signs in on its screen",
                           "a name",
                           true,
                           true};
// The program's: the unit's serial for the session's record alone.
constexpr Option kProgramSerial{"--serial",
                                Takes::Value,
                                "TEXT",
                                "with --log: the serial of the unit on the bench, for\n"
                                "the session's record (its EDID is not stamped)",
                                "one serial text",
                                true,
                                true};
// Part of kLineOwn, so only run and station take it. The value is in seconds, unlike the
// microseconds of --bus-delay.
constexpr Option kTimeout{"--timeout", Takes::Value, "SECONDS",
                          "\n"
                          "how long a step waits for the monitor (default 10)",
                          "the seconds to wait"};
// Here the choices are the whole set the needs text names, so completion can offer each valid
// value: after --format j it offers json. A new format has to be added to help, needs and choices
// together.
constexpr Option kFormat{.name = "--format",
                         .takes = Takes::Value,
                         .meta = "FORMAT",
                         .help =
                             "\n"
                             "json (the default) or text, for people",
                         .needs = "json or text",
                         .choices = "json text"};
// Only station lists it. Because the command line wins over the file, a setting in FILE acts as a
// default that a single start can override.
constexpr Option kConfig{.name = "--config",
                         .takes = Takes::Value,
                         .meta = "FILE",
                         .help =
                             "station: its settings from FILE instead of\n"
                             "/etc/iicadj/station.conf; the command line wins over them",
                         .needs = "a file",
                         .file = true};
// A plain flag: its presence alone is the consent, and no later question guards the factory
// writes. It concerns the EDID read on an I2C bus.
constexpr Option kAnyMonitor{"--any-monitor", Takes::Nothing, "",
                             "go on when the EDID on an I2C bus names another model than\n"
                             "the work file's or cannot be read, the factory writes\n"
                             "without a question (without it such a unit is a bench\n"
                             "fault, status 3, before any step)"};
// Without a shell there are no pipes, redirections or variables in CMD: a | in it is handed to the
// command as a word. Whoever needs them has to name a script. The two kinds of failure differ: a
// status other than 0 fails the unit, while a command that cannot start or overruns its 10 s is a
// fault of the bench.
constexpr Option kBeforeUnit{"--before-unit",
                             Takes::Value,
                             "CMD",
                             "\n"
                             "the command asked before each unit's first step (the\n"
                             "line's MES: has it passed the operations before?), run\n"
                             "by its words without a shell, the unit's run line on its\n"
                             "input, the unit in IICADJ_SERIAL ...; a status other than\n"
                             "0 refuses the unit (a fail, nothing sent); one that cannot\n"
                             "be started or has not ended within 10 s is a bench fault",
                             "a command",
                             true,
                             true};
// Runs after the outcome is settled, so unlike --before-unit it cannot change the unit's result.
// The words of CMD are split in the same way, without a shell.
constexpr Option kOnResult{"--on-result",
                           Takes::Value,
                           "CMD",
                           "\n"
                           "the command told each unit's end (a label printer, the\n"
                           "MES), its run line on its input, as --before-unit; its\n"
                           "status and output are recorded, its failure said, never\n"
                           "the unit's",
                           "a command",
                           true,
                           true};
// Only run lists it, since station has an operator at the terminal. One value answers all
// questions of the recipe, so a recipe that needs yes to one question and no to another cannot be
// run with it.
constexpr Option kAnswer{.name = "--answer",
                         .takes = Takes::Value,
                         .meta = "ANSWER",
                         .help =
                             "run: yes or no, the answer to each of the recipe's\n"
                             "questions (ask), which nobody is at a terminal to give",
                         .needs = "yes or no",
                         .choices = "yes no"};

// --- balance -----------------------------------------------------------------

constexpr Option kTarget{"--target", Takes::Value, "X,Y[,CD]",
                         "the white to reach: its chromaticity and, when given, its\n"
                         "luminance in cd/m2 (e.g. 0.2831,0.2971,100: 9300 K)",
                         "X,Y or X,Y,CD"};
// With the help's target x of 0.2831 and the default of 0.002, an x from 0.2811 to 0.2851 is close
// enough. The option changes the distance in x and y only: the luminance keeps its 3 %, which is
// 97 to 103 for a target of 100 cd/m2.
constexpr Option kTolerance{"--tolerance", Takes::Value, "DXY",
                            "how far x and y may be from the target (default 0.002; the\n"
                            "luminance within 3 %)",
                            "a distance in x and y"};
// Has its own constant because the meaning differs from run's --serial: here the text is shown
// and, on the simulator, chooses the tube. Changing the help of one does not touch the others of
// that name.
constexpr Option kBalanceSerial{"--serial",
                                Takes::Value,
                                "TEXT",
                                "the unit's serial, shown on the screen (on the simulator it\n"
                                "chooses the tube)",
                                "one serial text",
                                true,
                                true};

// --- the read-back commands ------------------------------------------------

constexpr Option kForce{"--force", Takes::Nothing, "",
                        "restore a file saved from another monitor (EDID differs)"};

// --- log and report --------------------------------------------------------

constexpr Option kLogFile{.name = "--log",
                          .takes = Takes::Value,
                          .meta = "FILE",
                          .help =
                              "the bench's log (default $IICADJ_LOG, else\n"
                              "~/.local/state/iicadj/log.db)",
                          .needs = "a file",
                          .file = true};
// Used by the log commands through kLogChoice, beside --log. The password stays out of the URL
// because the arguments of a running process can commonly be read by other users of the machine.
constexpr Option kLineLog{"--log-server",
                          Takes::Value,
                          "URL",
                          "the line's log, e.g. postgresql://line@db.example/iicadj\n"
                          "(default $IICADJ_LOG_SERVER); the password only in\n"
                          "PGPASSWORD or ~/.pgpass, never in the URL",
                          "a connection string",
                          true,
                          true};
// The same option as kLineLog with a shorter help for report. The value kind must stay equal in
// both.
constexpr Option kReportLineLog{
    "--log-server",        Takes::Value, "URL", "the line's log (default $IICADJ_LOG_SERVER)",
    "a connection string", true,         true};
// The start is included and the end of --until is not, so periods that meet neither overlap nor
// leave a gap: --since yesterday --until today covers exactly yesterday. The written forms are UTC
// but the words mean local days, so the two can differ by the zone's offset.
constexpr Option kSince{
    "--since", Takes::Value, "TIME",
    "runs started at or after TIME (UTC: YYYY-MM-DD or\n"
    "YYYY-MM-DDTHH:MM[:SS]; or the start of a local day:\n"
    "today, yesterday, 7d for today and the 6 days before)",
    "a time, YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS] (UTC), or today, yesterday, 7d"};
// Accepts the same forms as --since, and its needs text repeats them, so a form added to one
// belongs in the other too. A run started exactly at TIME is left out.
constexpr Option kUntil{
    "--until", Takes::Value, "TIME", "runs started before TIME",
    "a time, YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS] (UTC), or today, yesterday, 7d"};
// A filter on recorded runs, so it matches what --station or its default, the host's name, put in
// the record when the run was made.
constexpr Option kRunsOfStation{"--station", Takes::Value, "NAME", "runs of one station",
                                "a name",    true,         true};
// The five outcomes stand three times, in help, needs and choices, and have to be kept alike. In
// choices blanks part them, so bench-fault with its hyphen stays one word for completion.
constexpr Option kOutcome{.name = "--outcome",
                          .takes = Takes::Value,
                          .meta = "OUTCOME",
                          .help =
                              "runs that ended so: pass, fail, bench-fault, interrupted,\n"
                              "unfinished",
                          .needs = "an outcome: pass, fail, bench-fault, interrupted or unfinished",
                          .choices = "pass fail bench-fault interrupted unfinished"};
// Shared by log stats, log sync and report, which is why the help says count or send. log list and
// log export do not take it.
constexpr Option kIncludeSimulated{"--include-simulated", Takes::Nothing, "",
                                   "\n"
                                   "count (or send) the simulated monitor's runs too (bus\n"
                                   "simulator or i2c-simulator: left out by default)"};
constexpr Option kMeasurements{"--measurements", Takes::Nothing, "",
                               "stats: per model and measurement, the count, mean,\n"
                               "standard deviation, limits and Cpk of the steps' results"};
constexpr Option kRetryRefused{"--retry-refused", Takes::Nothing, "",
                               "send again the runs the server refused before"};
// Narrows log list and log export to one unit. log show and report take the serial as an operand
// instead, so they do not list this option.
constexpr Option kRunsOfSerial{"--serial", Takes::Value, "SERIAL", "runs of one unit",
                               "a serial", true,         true};
constexpr Option kCsv{"--csv", Takes::Nothing, "", "export as CSV"};
constexpr Option kJson{"--json", Takes::Nothing, "", "export as JSON lines"};
// FILE may be a lone dash. The completion script does not mistake that for an option, because its
// pattern -?* asks for at least one character after the dash.
constexpr Option kOutput{.name = "-o",
                         .takes = Takes::Value,
                         .meta = "FILE",
                         .help =
                             "the page to write, whole (never over the log, the work or\n"
                             "model file, or a device); - for standard output",
                         .needs = "a file",
                         .file = true};
// Stands in for the SERIAL operand of report, which the command's entry still shows as its
// operand.
constexpr Option kLine{"--line", Takes::Nothing, "", "the line's page instead of a unit's"};
// Shares its name with balance's --target but is a percentage. That is allowed because the two
// never stand in one command and both take a value without file names or fixed choices.
constexpr Option kYieldTarget{"--target", Takes::Value, "PERCENT",
                              "the line's first-pass yield target (e.g. 95), drawn on\n"
                              "every yield figure; a figure below it said so",
                              "a percentage, 0 to 100"};
// One argument with commas between the times. These are local times, while a time written out for
// --since is UTC.
constexpr Option kShifts{"--shifts", Takes::Value, "TIMES",
                         "each shift's start, local time, earliest first (e.g.\n"
                         "06:00,14:00,22:00): the yield per shift",
                         "the shifts' starts, e.g. 06:00,14:00,22:00"};
constexpr Option kEvery{"--every", Takes::Value, "SECONDS",
                        "make the page again every SECONDS until stopped, the\n"
                        "browser told to load it again as often (a wall screen)",
                        "a period in seconds"};

using Options = std::vector<const Option*>;

// Joins option groups in the order written, and completion keeps that order when it lists a
// command's options. The left side is taken by value and grows, so the shared groups themselves
// stay unchanged. Duplicates are not removed: an option named in two joined groups would appear
// twice.
Options operator+(Options a, const Options& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The bus and its traces, as every command that opens one takes them.
const Options kBus = {&kLpt, &kI2c, &kSim, &kI2cSim, &kBusDelay, &kTrace, &kVcd};
// Goes to the commands that record what they do: the program, run and station. balance and the
// read-back commands leave it out, and so take no --log.
const Options kProductionLog = {&kLog, &kLogServer};
// The log commands and report use kLogHelp instead, which has no --version.
const Options kInfo = {&kHelp, &kH, &kVersion};
// What run and station have in common beyond the bus, the light and the log. An option added here
// reaches both; one meant for a single command, such as --answer or --config, belongs in that
// command's entry.
const Options kLineOwn = {&kStation,    &kOperator,   &kTimeout, &kFormat,
                          &kAnyMonitor, &kBeforeUnit, &kOnResult};
// The bench's light, for a recipe's pattern, white-balance and measure light.
const Options kLight = {&kColorimeter, &kPatternCommand};
// Filters shared by log list, log export, log stats and report, so that the same period and
// station select runs by the same options in each.
const Options kRunsOf = {&kSince, &kUntil, &kRunsOfStation};
const Options kLogChoice = {&kLogFile, &kLineLog};
const Options kLogHelp = {&kHelp, &kH};

// Place::First means the command word must come before any option; Place::Operand lets options
// stand ahead of it, as in iicadj --sim absent get 10. A subcommand carries its parent's words in
// its name, as in "log show", and the parent needs an entry too. The program's entry writes out
// the bus options rather than using kBus, so a new bus option must be added in both places. The
// groups above are built at start-up in order of definition, so they must stay above this table.
const std::vector<Command> kCommands = {
    {"", "", "", Place::First,
     Options{&kCheck, &kCheckWrite, &kColorimeter, &kPatternCommand, &kKeyTest, &kLpt, &kI2c,
             &kListBuses, &kSim, &kI2cSim, &kBusDelay, &kTrace, &kVcd} +
         kProductionLog + Options{&kProgramSerial, &kStation, &kOperator} + kInfo},
    {.name = "run",
     .operands = "RECIPE",
     .help = "one unit by the steps of RECIPE, without a terminal",
     .options = Options{&kSerial, &kSerialNumber} + kLineOwn + Options{&kAnswer} + kLight + kBus +
                kProductionLog + kInfo,
     .file_operands = true},
    // The recipe may come from the station file instead.
    {.name = "station",
     .operands = "[RECIPE]",
     .help = "the operator's loop in the terminal: a unit a serial",
     .options = Options{&kConfig} + kLineOwn + kLight + kBus + kProductionLog + kInfo,
     .file_operands = true},
    {"balance", "COLOUR", "a colour setting's white balance at the bench, on its screen",
     Place::First,
     Options{&kTarget, &kTolerance, &kBalanceSerial, &kColorimeter, &kPatternCommand} + kBus +
         kInfo},
    {"get", "CODE...",
     "Get VCP Feature of each code (hex, e.g. get 10 12): a line a\n"
     "code, its type, current value and maximum",
     Place::Operand, kBus + kInfo},
    {"caps", "", "the capabilities string as sent, then taken apart", Place::Operand, kBus + kInfo},
    {.name = "save",
     .operands = "FILE",
     .help = "every readable control and the EDID to FILE, written whole\n"
             "(- for standard output)",
     .place = Place::Operand,
     .options = kBus + kInfo,
     .file_operands = true},
    {.name = "restore",
     .operands = "FILE",
     .help = "the controls of FILE back, each read again and compared,\n"
             "then stored (VCP B0)",
     .place = Place::Operand,
     .options = Options{&kForce} + kBus + kInfo,
     .file_operands = true},
    {"log", "", "the production log read, exported and sent on", Place::First, kLogHelp, true},
    {"log show", "SERIAL", "every run of the unit, newest first, with its steps", Place::Operand,
     kLogChoice + kLogHelp},
    {"log list", "", "one line a run, newest first", Place::Operand,
     kLogChoice + kRunsOf + Options{&kOutcome, &kRunsOfSerial} + kLogHelp},
    {"log export", "",
     "every run with its steps: --csv one line a step, --json one\n"
     "object a run on a line of its own, the run line of `iicadj\n"
     "run`",
     Place::Operand,
     kLogChoice + kRunsOf + Options{&kOutcome, &kRunsOfSerial, &kCsv, &kJson} + kLogHelp},
    {"log stats", "",
     "units, first-pass yield per station and day, failing steps;\n"
     "with --measurements the figures of each measurement",
     Place::Operand, kLogChoice + kRunsOf + Options{&kIncludeSimulated, &kMeasurements} + kLogHelp},
    {"log sync", "", "send the bench's finished runs the server does not have yet", Place::Operand,
     kLogChoice + Options{&kIncludeSimulated, &kRetryRefused} + kLogHelp},
    {"log init-server", "URL",
     "\n"
     "make the line's tables on the server URL names, and the\n"
     "roles iicadj_bench and iicadj_reader for the logins of the\n"
     "benches and of the readers",
     Place::Operand, kLogHelp},
    {"report", "SERIAL", "a unit's page, or the line's (--line), to open in a browser",
     Place::First,
     Options{&kOutput, &kLine, &kLogFile, &kReportLineLog} + kRunsOf +
         Options{&kIncludeSimulated, &kYieldTarget, &kShifts, &kEvery} + kLogHelp},
};

}  // namespace

// The span looks into kCommands and stays valid while the program runs. The table is built during
// start-up, so it must not be asked for from another file's static initialiser, which may run
// earlier.
std::span<const Command> iicadj_commands() { return kCommands; }

// Compares the whole name, so a subcommand is asked for as "log show" and the program itself as
// the empty name. The reference points into the table, so nothing has to be kept or freed by the
// caller.
const Command& iicadj_command(std::string_view name) {
    for (const Command& c : kCommands)
        if (c.name == name) return c;
    // A missing name ends the process rather than returning an empty command, so a renamed entry
    // shows up at the first lookup of its old name. Text typed by a user must not be passed here
    // unchecked.
    std::abort();  // a name the code gives, not the user
}

}  // namespace app::cli

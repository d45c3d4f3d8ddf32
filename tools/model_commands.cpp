/*
 * Holds the table by which iicadj-model's command line is read and its completion script made.
 * Commands refer to their options by address, so an option shared by several, such as --help, is
 * defined once at namespace scope, where it lasts as long as the program. The entry with the empty
 * name stands for the tool called without a command, which main recognises by that empty name.
 */
#include "model_commands.h"

#include <vector>

namespace {

using app::cli::Command;
using app::cli::Option;
using app::cli::Place;
using app::cli::Takes;

constexpr Option kHelp{"--help", Takes::Nothing, "", "the usage"};
constexpr Option kH{"-h", Takes::Nothing, "", "the usage", "", false};
constexpr Option kVersion{"--version", Takes::Nothing, "", "the version"};
constexpr Option kOutput{.name = "-o",
                         .takes = Takes::Value,
                         .meta = "UNIT.bin",
                         .help = "the unit's EDID, 128 bytes",
                         .needs = "a file",
                         .file = true};
constexpr Option kSerial{
    "--serial",      Takes::Value, "TEXT", "the serial text (serial descriptor, tag 0xFF)",
    "a serial text", true,         true};
constexpr Option kSerialNumber{"--serial-number", Takes::Value, "N",
                               "the serial number (bytes 12-15)", "a number 0 to 4294967295"};
constexpr Option kWeek{"--week", Takes::Value, "W", "the week of manufacture (byte 16)",
                       "a number 0 to 54, or 255"};
constexpr Option kYear{"--year", Takes::Value, "Y", "the year of manufacture (byte 17)",
                       "a year such as 1999"};

// --name VALUE and --name=VALUE alike, a missing value refused with the
// option's name, as iicadj reads its own.
const std::vector<Command> kCommands = {
    {"", "", "", Place::First, {&kHelp, &kH, &kVersion}},
    {.name = "build",
     .operands = "TEXT MODEL.SFD",
     .help = "write the model file described by TEXT",
     .options = {&kHelp, &kH},
     .file_operands = true},
    {.name = "dump",
     .operands = "MODEL.SFD [TEXT]",
     .help = "write the description of a model file\n(to standard output without TEXT)",
     .options = {&kHelp, &kH},
     .file_operands = true},
    {.name = "stamp",
     .operands = "MODEL.SFD",
     .help = "write the model's EDID stamped for one unit",
     .options = {&kOutput, &kSerial, &kSerialNumber, &kWeek, &kYear, &kHelp, &kH},
     .file_operands = true},
};

}  // namespace

// The span points into the table, which lives until the program ends, so callers may keep it. The
// vector is filled at run time, before main: another file's static initializer must not call this,
// as it could run first.
std::span<const Command> model_commands() { return kCommands; }

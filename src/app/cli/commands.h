// The subcommand table of iicadj: the program itself (""), run, station, the
// read-back commands get, caps, save and restore, log show|list|export|stats|
// sync and report, each with its operands and every option it takes, as the
// argument reader (app/cli/arguments.h) reads them and the help texts show
// them. Options of the same name take a value alike in every command (a
// test holds it): the reader finds a command among the options by them.
#pragma once

#include <span>
#include <string_view>

#include "app/cli/arguments.h"

namespace app::cli {

std::span<const Command> iicadj_commands();

// The command of that name in iicadj_commands(); it must be there.
const Command& iicadj_command(std::string_view name);

}  // namespace app::cli

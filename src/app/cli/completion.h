// A program's bash completion, made from its command table (the one the
// argument reader reads by, app/cli/arguments.h), so that what the shell
// offers is what the program takes: the commands below the words typed
// (those that stand first only while no option has come, those that stand
// among the options while no operand has), the listed options of the command
// named, a fixed set of values after an option that takes one (`Option::
// choices`: --format json text), and file names after an option that names a
// file (`Option::file`) and for a command's file operands
// (`Command::file_operands`, as many as its operands say).
//
// The script is bash alone (no bash-completion helpers), for
// /usr/share/bash-completion/completions/PROGRAM, which bash-completion
// loads the first time PROGRAM is completed: a function _PROGRAM (dashes as
// underscores) over arrays that hold the table, and `complete -F`. It takes
// --name=VALUE as bash splits it at the "=" (COMP_WORDBREAKS) or whole.
// The build writes it (tools/bash_completion.cpp); it is never edited.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/cli/arguments.h"

namespace app::cli {

// The script for `program` ("iicadj", "iicadj-model") with `table`. A name
// in the table that bash would need quoted in a word, or options of one name
// that differ in what they offer, stop it: std::invalid_argument.
std::string bash_completion(std::string_view program, std::span<const Command> table);

}  // namespace app::cli

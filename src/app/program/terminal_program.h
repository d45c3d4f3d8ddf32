// The program itself: the system's screens (or the key test screen) in the
// terminal, on the bus the command line chooses, with its traces and, with
// --log, the program's log. The exit status: 1 when standard input is no
// terminal, or not the program's controlling one; 2 a bus or log that cannot
// be had, or a trace file that cannot be written; else the system's own.
// Messages the system held back while the screen was in use go to standard
// error once the terminal is given back.
#pragma once

#include "app/cli/options.h"
#include "platform/outward.h"

namespace app {

int run_program(const Options& options, pc::Clock& clock);

}  // namespace app

// `iicadj station RECIPE`: the operator's loop (line/station.h) in the
// terminal, on the bus the command line chooses, in the work folder as the
// program works. The screen goes to the controlling terminal (/dev/tty: the
// console, when systemd starts the station by the package's unit), so that
// standard output can carry each unit's lines, as `run` writes them, to a
// file, a pipe or the journal, each as it ends; when standard output is that
// terminal, the lines are written once the screen is gone. What the command
// line leaves out comes from the station file (app/production/station_file.h),
// read before this. The exit status: 0 the station was left with Esc; 2 a
// bad recipe, station file or command line, no model; 3 no port or bus; 1
// no terminal to show the screen on; 4 the log or standard output cannot be
// written; 128 + N ended by SIGINT, SIGTERM or SIGHUP (a unit under way
// stopped after its step and recorded as interrupted first).
#pragma once

#include <cstdio>

#include "app/cli/options.h"
#include "platform/outward.h"

namespace app {

int run_station(const Options& options, pc::Clock& clock, std::FILE* out, std::FILE* err);

}  // namespace app

// `iicadj log`: the production log read and sent on.
//   iicadj log show SERIAL            every run of a unit, newest first, whole
//   iicadj log list [FILTERS]         one line a run, newest first
//   iicadj log export --csv|--json [FILTERS]
//   iicadj log stats [FILTERS]        units, first-pass yield, failing steps
//   iicadj log sync                   the bench's waiting runs to the server
// on the bench's file (--log FILE, else the default of log/bench_log.h) or
// the line's server (--log-server URL, else IICADJ_LOG_SERVER). Exit status:
// 0 done, 1 nothing found (show) or runs still waiting (sync), 2 a bad
// command line, 3 the log cannot be read or the server reached.
#pragma once

#include <cstdio>
#include <string>

namespace app {

// `argv[0]` is "log". Reads the log; writes only in sync (the server, and
// the bench's marks of what was sent).
int log_main(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

std::string log_help_text();

}  // namespace app

// `iicadj report`: the production log as pages to open in a browser.
//   iicadj report SERIAL -o FILE.html            one unit's runs
//   iicadj report --line [FILTERS] -o FILE.html  the line's yield
// on the bench's file (--log FILE, else the default of log/bench_log.h) or
// the line's server (--log-server URL, else IICADJ_LOG_SERVER). Exit status:
// 0 written, 1 no run of the serial, 2 a bad command line, 3 the log cannot
// be read or the server reached, or the page cannot be written.
#pragma once

#include <cstdio>
#include <string>

namespace app {

// `argv[0]` is "report". Reads the log and the work file's model; writes
// only the page.
int report_main(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

std::string report_help_text();

}  // namespace app

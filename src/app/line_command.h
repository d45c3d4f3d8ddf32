// `iicadj run RECIPE`: one unit done by a recipe without a terminal, in the
// work folder as the program works (the model from MNT.WRK), on the bus the
// command line chooses. Its output, on `out`, is one JSON object a line, one
// a step as it ends and a last one for the run (`--format text`: lines for
// people); errors go to `err`. The exit status:
//   0  the unit passed every step
//   1  the unit failed a step (not acknowledged, read back different, the
//      monitor stopped answering after it had answered)
//   2  a bad recipe or command line (with the recipe's line and column), no
//      model, a serial the stamp or the recipe's pattern refuses: nothing
//      has gone to the bus
//   3  a bench fault: no port or bus, no monitor within the time-out
#pragma once

#include <cstdio>

#include "app/options.h"
#include "bus/i2c_dev.h"
#include "bus/ppdev.h"
#include "line/run.h"
#include "platform/outward.h"

namespace app {

// `system` and `i2c_system` replace the kernel's calls (tests); `today`
// (year, month, day) the calendar's date for the EDID's week and year.
struct LineBench {
    bus::PortSystem* system = nullptr;
    bus::I2cSystem* i2c_system = nullptr;
    int year = 0, month = 0, day = 0;  // 0: today, by the system's clock (UTC)
};

int run_line(const Options& options, pc::Clock& clock, std::FILE* out, std::FILE* err,
             const LineBench& bench = {});

// The JSON line of a step and of a whole run (no line end).
std::string step_json(const line::StepRecord& step);
std::string run_json(const line::RunRecord& run);

}  // namespace app

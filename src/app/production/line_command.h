// `iicadj run RECIPE`: one unit done by a recipe without a terminal, in the
// work folder as the program works (the model from MNT.WRK), on the bus the
// command line chooses. Its output, on `out`, is one JSON object a line
// (runrecord/run_json.h), one a step as it ends and a last one for the whole
// run (`--format text`: lines for people); errors go to `err`. The exit status:
//   0  the unit passed every step
//   1  the unit failed a step (not acknowledged, read back different, the
//      monitor stopped answering after it had answered)
//   2  a bad recipe or command line (with the recipe's line and column), no
//      model, a serial the stamp or the recipe's pattern refuses: nothing
//      has gone to the bus, the log and the trace files are untouched
//   3  a bench fault: no port or bus, no monitor within the time-out (no
//      adapter, a line held low, where the adapter's lines show it)
//   4  the production log cannot be written (app/production/line_log.h): refused before
//      anything goes to the bus, or the unit's record not whole; or standard
//      output cannot be written (a pipe closed early, a full disk, the
//      file-size limit): the unit stopped after its step, interrupted
//   128 + N  SIGINT, SIGTERM or SIGHUP during the unit: stopped after the step
//      under way, recorded as interrupted, then ended by the signal
//      (app/production/unit_stops.h)
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>

#include "app/bench/light_bench.h"
#include "app/bench/link.h"
#include "app/cli/options.h"
#include "app/production/unit_stops.h"
#include "bus/i2c_dev.h"
#include "bus/ppdev.h"
#include "line/bus_recorder.h"
#include "line/recipe.h"
#include "line/run.h"
#include "model/fileio.h"
#include "platform/outward.h"
#include "runrecord/run_record.h"

namespace app {

// `system` and `i2c_system` replace the kernel's calls (tests); (year,
// month, day) the calendar's date for the EDID's week and year, or `now`
// the time whose local date it is; `signals` the signals that stop a unit
// (none: the program's, by a terminal session's handlers;
// app/production/unit_stops.h).
struct LineBench {
    bus::PortSystem* system = nullptr;
    bus::I2cSystem* i2c_system = nullptr;
    // 0: the day it is at `now` (none: the system's clock) in the bench's
    // time zone (pc::local_day).
    int year = 0, month = 0, day = 0;
    std::optional<std::chrono::system_clock::time_point> now;
    UnitSignals* signals = nullptr;
};

int run_line(const Options& options, pc::Clock& clock, std::FILE* out, std::FILE* err,
             const LineBench& bench = {});

// What `run` and `station` share: the recipe read and parsed (or why not:
// "FILE:LINE:COLUMN: ..."), the model and the recipe's check against it
// (why they will not do, or nothing), the unit's date and time-out from the
// command line, and the run's observer attached to the link's bus.
std::variant<line::Recipe, std::string> load_recipe(const std::string& path);
// `front` says who runs it: the station's operator, or `run` (with
// --answer, an answer for each ask).
std::optional<std::string> model_refusal(const ModelLoad& load, line::Recipe& recipe,
                                         const Options& options, bool have_serial,
                                         line::FrontEnd front);
line::Unit unit_of(const Options& options, const LineBench& bench);
void attach_recorder(Link& link, line::BusRecorder& recorder);
// On a bus that may lead to another display than the unit (a message-level
// bus), why the unit there is not to be run: its EDID names another model
// than the work file's, or could not be read (the display there unknown).
// Nothing is read on the parallel-port adapter, and nothing is written
// anywhere.
std::optional<std::string> other_monitor();
// The bench's light for the unit of `serial` when `recipe` needs it (none
// when it does not): the colorimeter and what shows the fields the options
// choose (app/bench/light_bench.h), held in `held` for the unit's run, or
// the fault that makes the run a bench fault before its first step.
line::Light unit_light(const line::Recipe& recipe, const Options& options, Link& link,
                       pc::Clock& clock, const std::string& serial,
                       std::unique_ptr<LightBench>& held);
// A unit's run record as the command line begins it: the station and the
// operator (record_station, record_operator: else the host's name and
// $USER), the bus and the program's version.
runrecord::Run unit_record(const Options& options);

}  // namespace app

// The run record as JSON, one object a line: the one writer of `iicadj
// run`, `iicadj station` and `iicadj log export --json`, so that a run and
// its steps have the same fields, names and forms in each. The schema, and
// which of its fields a line's own scripts may rely on, is in
// src/log/README.md.
//
//   {"type":"step","run":ID,"seq":1,"step":"wait",...}       a step as it ends
//   {"type":"run","run":ID,"serial":...,"steps":[...],...}   a whole run
//
// ID is the run's id in the log, or null for a run the log never held (one
// refused before the bus).
#pragma once

#include <string>

#include "runrecord/run_record.h"

namespace runrecord {

// A step of `run` (its last, as it ends) as a line of its own.
std::string step_line(const Run& run, const Step& step);
// The whole run: its fields, every step, EEPROM block and control value.
std::string run_line(const Run& run);

}  // namespace runrecord

// The production log of `iicadj run` and `iicadj station`: each unit's run
// as the line records it (line/run.h) turned into the log's records
// (log/records.h) and written as it goes: the run as it starts, unfinished;
// each step as it ends, with its EEPROM blocks; the outcome last. A bench
// killed in the middle of a unit leaves it unfinished, never passed.
//
// A unit with no record is a lost unit: a log that cannot be opened refuses
// the command, one that cannot be written when a unit starts refuses that
// unit, before anything goes to the bus; a write that fails later turns the
// unit into a bench fault with runlog::kLogFaultStatus, never a pass.
#pragma once

#include <string>

#include "app/cli/options.h"
#include "line/run.h"
#include "log/bench_log.h"
#include "log/records.h"

namespace app {

class LineLog {
public:
    // The log --log names (else runlog::default_log_path()), sending to the
    // server --log-server names (else $IICADJ_LOG_SERVER). `front_end`:
    // "run" or "station". Throws runlog::Error, saying why, when the log
    // cannot be used.
    LineLog(const Options& options, const char* front_end);

    // A unit begins: `unit`'s serial, model, station, operator and bus, the
    // model file's digest (of `model_file`, in the work folder) and the
    // program's version, written as an unfinished run. Throws runlog::Error
    // when it cannot be written: the unit must not be run.
    void start(const line::RunRecord& unit, const std::string& model_file);
    // A step as it ends, with its blocks.
    void step(const line::StepRecord& step);
    // The unit's end written. When any of its record could not be written,
    // `unit` becomes a bench fault with kLogFaultStatus and the reason, and
    // that reason is returned (no program name, no line end); else empty.
    std::string finish(line::RunRecord& unit);

    const std::string& path() const { return log_.path(); }

private:
    runlog::BenchLog log_;
    std::string front_end_;
    runlog::Run run_;
    std::string error_;  // the first write that failed in this unit
};

// The line's step and run outcomes as the log's.
runlog::Step log_step(const line::StepRecord& step);
runlog::Outcome log_outcome(line::RunOutcome outcome);

}  // namespace app

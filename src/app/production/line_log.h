// The production log of `iicadj run` and `iicadj station`: each unit's run
// record (runrecord/run_record.h), as line/ fills it in, written as it goes:
// the run as it starts, unfinished; each step as it ends, with the EEPROM
// blocks it wrote; the controls' last values and the outcome last. A bench
// killed in the middle of a unit leaves it unfinished, never passed.
//
// A unit with no record is a lost unit: a log that cannot be opened refuses
// the command, one that cannot be written when a unit starts refuses that
// unit, before anything goes to the bus; a write that fails later turns the
// unit into a bench fault with runlog::kLogFaultStatus, never a pass.
#pragma once

#include <functional>
#include <string>

#include "app/cli/options.h"
#include "line/station.h"
#include "log/bench_log.h"
#include "runrecord/run_record.h"

namespace app {

class LineLog {
public:
    // The log --log names (else runlog::default_log_path()), sending to the
    // server --log-server names (else $IICADJ_LOG_SERVER). `front_end`:
    // "run" or "station". Throws runlog::Error, saying why, when the log
    // cannot be used.
    LineLog(const Options& options, const char* front_end);

    // A unit begins: `unit` (its serial, model, station, operator and bus)
    // gets the front end, the program's version and the model file's digest
    // (of `model_file`, in the work folder), then its id and start time as
    // the log writes it, unfinished. Throws runlog::Error when it cannot be
    // written: the unit must not be run.
    void start(runrecord::Run& unit, const std::string& model_file);
    // The step `unit` ended with (its last), and the EEPROM blocks it wrote.
    void step(const runrecord::Run& unit);
    // The unit's end written, with the controls' last values and the
    // commands run for it (its hooks). When any of its record could not be
    // written, `unit` becomes a bench fault with kLogFaultStatus and the
    // reason, and that reason is returned (no program name, no line end);
    // else empty. `told` (the unit's --on-result) is called once the unit's
    // outcome is settled, before its end is written, so that the hooks it
    // adds are in the run before a server can be sent it; only a record that
    // cannot be written after it changes the outcome it saw.
    std::string finish(runrecord::Run& unit, const std::function<void()>& told = {});

    const std::string& path() const { return log_.path(); }

    // The line's server as the bench's sender last found it (nothing without
    // a server): a login it refused, in words, and the runs waiting for it.
    // `settle`: first waits for the attempt that sends what ended last
    // (bounded by the sender's time-outs).
    line::ServerNews server_news(bool settle = false);
    bool has_server() { return log_.sender() != nullptr; }

private:
    runlog::BenchLog log_;
    std::string front_end_;
    // The hooks written so far, a write that failed remembered.
    void write_hooks(const runrecord::Run& unit);
    std::size_t blocks_ = 0;  // of the unit's EEPROM blocks, those written
    std::size_t hooks_ = 0;   // of its hooks, those written
    std::string error_;       // the first write that failed in this unit
    line::ServerNews news_;   // as the sender last told it
};

}  // namespace app

// The commands a line runs around each unit of `run` and `station`:
// --before-unit COMMAND before the unit's first step (a line's MES asked
// whether the unit has passed the operations before this one; a refusal
// ends the unit there, before anything goes to its bus) and --on-result
// COMMAND after its end (a label printer, the MES told the result; it never
// changes the unit's outcome).
//
// Each is started by its words, never through a shell; the unit reaches it
// only by its standard input, the unit's run line (runrecord/run_json.h) as
// it stands, and by its environment:
//   IICADJ_HOOK      before-unit or on-result
//   IICADJ_RUN       the run's id in the log
//   IICADJ_SERIAL    the unit's serial
//   IICADJ_MODEL     the work file's model
//   IICADJ_STATION   the bench's name
//   IICADJ_OPERATOR  who runs it
//   IICADJ_OUTCOME   on-result: pass, fail, bench-fault, interrupted
// What it writes on its standard output and error is kept in the unit's
// record (runrecord::Hook), the first kHookOutput bytes; one that has not
// ended within its time-out is asked to go (SIGTERM), killed a second later,
// and recorded as stopped.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "app/cli/options.h"
#include "runrecord/run_record.h"

namespace app {

inline constexpr std::chrono::milliseconds kHookTimeout{10000};
inline constexpr std::size_t kHookOutput = 4096;

// `words` run as `hook` for `run`, bounded by `timeout`: what became of it.
runrecord::Hook run_hook(const std::string& hook, const std::vector<std::string>& words,
                         const runrecord::Run& run,
                         std::chrono::milliseconds timeout = kHookTimeout);

// --before-unit for the unit just begun (none given: true). Its hook goes
// into the record; false when the unit ends here: refused (it ended with a
// status other than 0: a fail, status 1) or the command not to be had (not
// started, stopped at its time-out, ended by a signal: a bench fault, status
// 3), the run's outcome, exit status and reason set.
bool before_unit(const Options& options, runrecord::Run& run,
                 std::chrono::milliseconds timeout = kHookTimeout);

// --on-result for the unit just ended (none given: nothing): its hook goes
// into the record; what to say of it when it did not end with status 0
// ("on-result: exit status 1: no label printer"), else empty.
std::string on_result(const Options& options, runrecord::Run& run,
                      std::chrono::milliseconds timeout = kHookTimeout);

// Text from a command, as a record keeps it: each byte that begins no UTF-8
// sequence written as U+FFFD.
std::string utf8_or_replaced(std::string_view text);

}  // namespace app

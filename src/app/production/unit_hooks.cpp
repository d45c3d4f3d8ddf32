/*
 * Runs the command configured around a unit as a child process and turns what became of it into a
 * runrecord::Hook. before_unit and on_result are thin callers of run_hook: they add its result to
 * the run's hooks, and before_unit also settles the run's outcome when the unit may not go on. One
 * deadline, fixed when the hook starts, covers writing the run line, reading the output and
 * waiting for the end. The output is cut to its limit first and made valid UTF-8 after, so a
 * character split by the cut becomes a replacement mark.
 */
#include "app/production/unit_hooks.h"

#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "instrument/child_process.h"
#include "platform/utf8.h"
#include "runrecord/run_json.h"

namespace app {

namespace {

// For the record only: words holding blanks are not quoted, and the child is started from the
// separate words.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

// The last line of what a command wrote that is not blank.
std::string last_line(const std::string& output) {
    // The end is found first, so closing line breaks and blanks do not count as a line: "busy\nno
    // label\r\n" gives "no label". Output that is all blank gives an empty string.
    const std::size_t end = output.find_last_not_of("\r\n \t");
    if (end == std::string::npos) return {};
    const std::size_t begin = output.find_last_of("\r\n", end);
    const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
    return output.substr(from, end + 1 - from);
}

// Rounded up to whole seconds, so a short time-out is never said as 0 s: 1500 ms gives (1500 +
// 999) / 1000 = 2 s, 10000 ms gives 10 s.
std::string seconds(std::chrono::milliseconds ms) {
    return std::to_string((ms.count() + 999) / 1000) + " s";
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

std::string utf8_or_replaced(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::optional<std::size_t> fault = pc::utf8_fault(text);
        if (!fault) {
            out += text;
            break;
        }
        // The valid part before the fault is kept and one byte is replaced, then the search starts
        // again behind it. Each round removes at least one byte, so the loop ends.
        out += text.substr(0, *fault);
        out += "\xEF\xBF\xBD";
        text.remove_prefix(*fault + 1);
    }
    return out;
}

runrecord::Hook run_hook(const std::string& hook, const std::vector<std::string>& words,
                         const runrecord::Run& run, std::chrono::milliseconds timeout) {
    runrecord::Hook done;
    done.hook = hook;
    done.command = joined(words);
    done.ok = false;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> environment = {
        "IICADJ_HOOK=" + hook,           "IICADJ_RUN=" + run.id,
        "IICADJ_SERIAL=" + run.serial,   "IICADJ_MODEL=" + run.model,
        "IICADJ_STATION=" + run.station, "IICADJ_OPERATOR=" + run.operator_name};
    // A run still unfinished gets no IICADJ_OUTCOME at all, rather than an empty one.
    if (run.outcome != runrecord::Outcome::Unfinished)
        environment.push_back("IICADJ_OUTCOME=" + std::string(outcome_name(run.outcome)));
    auto started = instrument::ChildProcess::start(words, environment);
    if (auto* why = std::get_if<std::string>(&started)) {
        done.reason = "cannot be started: " + *why;
        done.milliseconds = milliseconds_since(start);
        return done;
    }
    std::unique_ptr<instrument::ChildProcess> process =
        std::move(std::get<std::unique_ptr<instrument::ChildProcess>>(started));
    std::string output;
    // Its input whole, then the end of it; a command that reads none of it
    // may still end well.
    const auto until = start + timeout;
    // Counted anew at each call against the one deadline, so a slow write leaves less time for
    // reading. It can be negative once the deadline has passed.
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
    };
    bool timed_out = false;
    // A failed write counts as a time-out only when no time is left; otherwise the command's
    // output and status still decide.
    if (!process->write(runrecord::run_line(run) + "\n", output, left()))
        timed_out = left().count() <= 0;
    process->close_input();
    // Its output to its end, all of it read (a command is never left
    // stalled on a full pipe), the first kHookOutput bytes kept.
    while (!timed_out) {
        if (left().count() <= 0) {
            timed_out = true;
            break;
        }
        if (process->read(output, left()) == instrument::ChildProcess::Got::Closed) break;
        // Cut inside the loop as well, so a command that writes without end does not make the
        // record's memory grow.
        if (output.size() > kHookOutput) output.resize(kHookOutput);
    }
    std::optional<int> status;
    // The last read may have used up the time, so a negative rest is raised to 0.
    if (!timed_out) status = process->wait(std::max(left(), std::chrono::milliseconds(0)));
    if (output.size() > kHookOutput) output.resize(kHookOutput);
    done.output = utf8_or_replaced(output);
    if (!status) {
        process.reset();  // asked to go, then killed
        done.reason = "did not end within " + seconds(timeout) + ": stopped";
        done.milliseconds = milliseconds_since(start);
        return done;
    }
    done.exit_status = *status;
    done.ok = *status == 0;
    if (!done.ok) {
        done.reason = instrument::ending_words(*status);
        if (const std::string last = last_line(done.output); !last.empty())
            done.reason += ": " + last.substr(0, 200);
    }
    done.milliseconds = milliseconds_since(start);
    return done;
}

bool before_unit(const Options& options, runrecord::Run& run, std::chrono::milliseconds timeout) {
    if (options.before_unit.empty()) return true;
    // The hook's run line is made before push_back adds the entry, so the command does not see
    // itself among the run's hooks.
    run.hooks.push_back(run_hook("before-unit", options.before_unit, run, timeout));
    const runrecord::Hook& hook = run.hooks.back();
    if (hook.ok) return true;
    // A refusal is the unit's (it has not passed the operations before);
    // a command that cannot answer is the bench's.
    const bool refused = hook.exit_status && *hook.exit_status < 128;
    run.outcome = refused ? runrecord::Outcome::Fail : runrecord::Outcome::BenchFault;
    run.exit_status = refused ? 1 : 3;
    run.reason = (refused ? "before-unit refused the unit: " : "before-unit: ") + hook.reason;
    return false;
}

std::string on_result(const Options& options, runrecord::Run& run,
                      std::chrono::milliseconds timeout) {
    if (options.on_result.empty()) return {};
    run.hooks.push_back(run_hook("on-result", options.on_result, run, timeout));
    const runrecord::Hook& hook = run.hooks.back();
    return hook.ok ? std::string() : "on-result: " + hook.reason;
}

}  // namespace app

// Which log a reading command reads, as `iicadj log` and `iicadj report`
// take it from their command lines: the bench's file (--log FILE, else the
// default of log/bench_log.h) or the line's server (--log-server URL, else
// IICADJ_LOG_SERVER), and the runs of --since, --until and --station.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "log/store.h"

namespace app {

struct LogChoice {
    std::string file, server;
    bool file_given = false, server_given = false;
};

// A time of --since or --until: a UTC date or time (runrecord::parse_utc),
// or the start of a local day: "today", "yesterday", "7d" (today and the
// six days before), as of `now_ms`. Nothing for other text.
std::optional<std::int64_t> run_time(const std::string& text, std::int64_t now_ms);

// Takes the value of --log, --log-server, --since, --until or --station
// into `choice` or `filter`; a refusal (no program name, no line end), or
// empty.
std::string take_log_option(const std::string& name, const std::string& value, LogChoice& choice,
                            runlog::RunFilter& filter);

// A --log-server that names a password is refused before anything else is
// done (the password is never printed), and without --log-server an
// IICADJ_LOG_SERVER that is not UTF-8: the reason on `err`, and true.
bool server_choice_refused(const LogChoice& choice, std::FILE* err);

// The log chosen, opened for reading; a bench's file that is read as it is
// (its folder may not be written) is said so on `err`. Throws runlog::Error.
std::unique_ptr<runlog::Store> open_chosen_log(const LogChoice& choice, std::FILE* err);

// The values a read of `log` found not to be what its tables say, on `err`
// (nothing when none).
void say_problems(const runlog::Store& log, std::FILE* err);

}  // namespace app

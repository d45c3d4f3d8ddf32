// A run's rows as the store writes them, shared by writing a run as it
// happens (write_runs.cpp) and importing whole runs (import_runs.cpp): the
// runs table's columns, a run's key by its id and each row's values; and
// the small helpers of the store's statements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log/database.h"
#include "log/values.h"
#include "runrecord/run_record.h"

namespace runlog {

inline constexpr const char* kRunColumns =
    "id, serial, model, model_sha256, station, operator_name, version, bus, front_end,"
    " started_at, ended_at, outcome, exit_status, failed_step, reason";
inline constexpr const char* kRunValues = "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?";

// The run of a text id, by its key, as the first value of a row that
// refers to it.
inline constexpr const char* kRunKey = "(SELECT key FROM runs WHERE id = ?)";

inline constexpr const char* kHookColumns =
    "hooks (run, seq, hook, command, exit_status, ok, output, milliseconds, reason)";

// A row's values, in the order of its columns, the run's id first.
std::vector<Param> header_params(const runrecord::Run& run);
std::vector<Param> measurement_params(const std::string& run_id, int step_seq,
                                      const runrecord::Measurement& m);
std::vector<Param> hook_params(const std::string& run_id, int seq, const runrecord::Hook& h);

// An EEPROM block's read-back as the log keeps it: nothing when it is the
// bytes sent.
Param read_back_param(const runrecord::EepromBlock& b);

// A value that may be none, NULL for none.
Param optional_int(const std::optional<int>& value);
Param optional_time(const std::optional<std::int64_t>& ms);

// A count the database gives.
int count_of(const Value& value);

// "?, ?, ?" for `n` values.
std::string placeholders(std::size_t n);

}  // namespace runlog

// The production log's records: a run of one unit (or one session of the
// interactive program), its steps, its EEPROM blocks and the final values of
// the controls it set. Plain values: whoever runs a unit fills them in, a
// store keeps them, the read side gives them back.
//
// Times are UTC, in milliseconds since the Unix epoch; the stores keep them
// as ISO 8601 text ("2026-12-26T03:04:05.678Z"), which sorts as it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runrecord {

using Bytes = std::vector<std::uint8_t>;

// What became of a run. A run is written as Unfinished when it starts and
// gets its outcome when it ends: a run that stays Unfinished was cut short
// (the bench killed, the power lost).
enum class Outcome { Unfinished, Pass, Fail, BenchFault };

std::string_view outcome_name(Outcome outcome);  // "unfinished", "pass", "fail", "bench-fault"
std::optional<Outcome> outcome_from_name(std::string_view name);

// One operation on the monitor, in the order of the run.
struct Step {
    int seq = 0;       // 1, 2, ... within the run
    std::string step;  // what it did, e.g. "preset start", "write edid"
    Bytes sent;        // the frame sent, address byte first
    Bytes read;        // the bytes read back
    bool acknowledged = true;
    int retries = 0;
    std::optional<int> verify_count;  // bytes that differed on verify, if verified
    double milliseconds = 0;
    bool ok = true;      // false: the step failed the unit (or the bench)
    std::string reason;  // why it failed, empty when it did not
};

// One block written into the monitor's EEPROM and read back.
struct EepromBlock {
    int seq = 0;        // 1, 2, ... within the run
    std::string block;  // "edid", "id"
    Bytes sent;
    Bytes read_back;
    int differing = 0;  // bytes of read_back that differ from sent
};

// The value a control was left at.
struct ControlValue {
    int seq = 0;          // 1, 2, ... within the run
    std::string mode;     // the display mode of a geometry control, else empty
    std::string control;  // its name as the screens show it
    int value = 0;
};

struct Run {
    std::string id;  // unique (new_run_id)
    std::string serial;
    std::string model;         // the model's name, e.g. "CM1795.DAT"
    std::string model_sha256;  // of the model file, lower-case hex
    std::string station;
    std::string operator_name;
    std::string version;    // of iicadj
    std::string bus;        // "sim", "lpt /dev/parport0", "i2c /dev/i2c-3" ...
    std::string front_end;  // "run", "station", "program"
    std::int64_t started_ms = 0;
    std::optional<std::int64_t> ended_ms;
    Outcome outcome = Outcome::Unfinished;
    std::optional<int> exit_status;
    std::string failed_step;  // the first step that failed, empty if none
    std::vector<Step> steps;
    std::vector<EepromBlock> eeprom;
    std::vector<ControlValue> controls;
};

// A new run id: 128 random bits as a version-4 UUID in lower-case hex.
std::string new_run_id();

// The time now on the system's clock, UTC, in ms since the epoch.
std::int64_t utc_now_ms();

// "2026-12-26T03:04:05.678Z" and back. parse_utc takes that form and the
// shorter ones a technician types: "2026-12-26", "2026-12-26T03:04",
// "2026-12-26 03:04:05" (a blank for the T, the Z optional, always UTC);
// nothing for any other text or a date that does not exist.
std::string utc_text(std::int64_t ms);
std::optional<std::int64_t> parse_utc(std::string_view text);

// Bytes as "6E 51 84 03" and back (nothing for text that is not that).
std::string hex_bytes(const Bytes& bytes);
std::optional<Bytes> bytes_from_hex(std::string_view text);

}  // namespace runrecord

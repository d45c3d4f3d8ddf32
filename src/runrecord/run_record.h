// The run record: one unit's run (or one session of the interactive
// program), its steps, the EEPROM blocks it wrote and the final values of
// the controls it set. One record from start to end: line/ (and the
// program's log) fill it in as the unit goes, the log keeps it as it is,
// and every output (the JSON lines of `run` and `station`, `log export`,
// `log show`, the pages) is written from it.
//
// Times are UTC, in milliseconds since the Unix epoch; their text is ISO
// 8601 with milliseconds ("2026-12-26T03:04:05.678Z"), which sorts as it
// reads. Bytes are written as upper-case hex with blanks ("6E 51 84 03").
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
// (the bench killed, the power lost). BadRecipe is a run refused before
// anything went to the bus (a bad recipe or command line, no model, a
// serial the recipe or the EDID refuses): it is no unit's, and the log
// never holds one. Interrupted is a run cut short for good, with the
// reason: stopped before its end by the bench itself (a signal to it, its
// standard output gone), or left Unfinished by a process of the bench that
// is gone (the log finds it so when a later run starts or `log sync` runs).
enum class Outcome { Unfinished, Pass, Fail, BenchFault, BadRecipe, Interrupted };

// "unfinished", "pass", "fail", "bench-fault", "bad-recipe", "interrupted"
std::string_view outcome_name(Outcome outcome);
std::optional<Outcome> outcome_from_name(std::string_view name);

// A measurement's limits: it fails below `low` or above `high` (each
// inclusive; one not given: no limit that side), and is marginal within them
// but outside the inner window [inner_low, inner_high] (a recipe's
// `within 195..205 inner 198..202`; an inner bound not given is the limit's).
struct Limits {
    std::optional<double> low, high;
    std::optional<double> inner_low, inner_high;
    bool any() const { return low || high; }
    bool has_inner() const { return inner_low || inner_high; }
    bool operator==(const Limits&) const = default;
};

// What a measurement came to: within its limits (or it has none), within
// them but outside the inner window, outside them.
enum class Verdict { Pass, Marginal, Fail };

// "pass", "marginal", "fail"
std::string_view verdict_name(Verdict verdict);
std::optional<Verdict> verdict_from_name(std::string_view name);

// Where `value` stands against `limits` (a value that is no number fails
// any limit).
Verdict judge(double value, const Limits& limits);

// A named number a step took, with its unit, its limits and its outcome:
// a control read back, bytes that read back different, a colorimeter's
// reading, a value a white balance sent.
struct Measurement {
    int seq = 0;       // 1, 2, ... within its step
    std::string name;  // "R-DRIVE", "colour 1 x", "edid-write differing"
    double value = 0;
    std::string unit;  // "" (a control's value, x and y, a count), "bytes", "cd/m2"
    Limits limits;
    Verdict outcome = Verdict::Pass;
    // One of the readings and values a step went through on its way (a
    // white balance's), not a result of the unit: recorded, never judged,
    // and left out of the figures per model.
    bool intermediate = false;
};

// A measurement judged against its limits: its outcome set.
Measurement measured(std::string name, double value, std::string unit, const Limits& limits = {},
                     bool intermediate = false);

// A number as the texts give it: up to six significant digits ("0.2831",
// "195", "70.0312"), never an exponent for the figures a step measures;
// "no number" for NaN.
std::string number_text(double value);
// The limits in words: "195 to 205", "at least 195", "at most 0", with
// " inner 198 to 202" after them when there is an inner window; "" none.
std::string limits_text(const Limits& limits, std::string_view unit = "");
// Why a measurement outside its limits fails: "below its limit 195 (limits
// 195 to 205)", "above its limit 0 bytes"; "" when it is within them.
std::string outside_text(const Measurement& measurement);

// One operation on the monitor, in the order of the run.
struct Step {
    int seq = 0;  // 1, 2, ... within the run
    // What it did: a recipe's step as the recipe writes it ("preset-start",
    // "geometry 1 H-POSI 120"), the program's in its words ("preset start",
    // "write edid").
    std::string step;
    // The last frame the step wrote, address byte first (an EEPROM write's:
    // the read request that asks for the block back; the block's own bytes
    // are its EepromBlock's), and every byte its reads returned.
    Bytes sent;
    Bytes read;
    bool acknowledged = true;  // the last frame's every byte
    int retries = 0;           // the same frame sent again
    // The try of the step's last standard request (Get VCP Feature) that
    // the display answered, 1 the first; none for a step without one, or
    // when no try was answered.
    std::optional<int> answered_try;
    std::optional<int> verify_count;  // bytes read back different, if it verified any
    double milliseconds = 0;          // from the step's start to its end
    bool ok = true;      // false: the step failed the unit (or the bench: the run's outcome)
    std::string reason;  // why it failed, empty when it did not
    std::vector<Measurement> measurements;  // what it measured, in order
};

// One block written into the monitor's EEPROM and read back.
struct EepromBlock {
    int seq = 0;        // 1, 2, ... within the run
    std::string block;  // "edid" (128 bytes), "id" (the manufacturer ID, 16)
    Bytes sent;         // the block's bytes as written
    Bytes read_back;
    int differing = 0;  // bytes of read_back that differ from sent
};

// The value a control was left at.
struct ControlValue {
    int seq = 0;  // 1, 2, ... within the run
    // A recipe's: the display mode of a geometry control ("mode 2"), the
    // colour setting of a drive control ("colour 3"), else empty.
    std::string mode;
    std::string control;  // its name as the bars show it ("H-POSI"), or "code 10"
    int value = 0;
};

// A command the bench ran for the unit, outside the recipe: `--before-unit`
// (a line's MES asked whether the unit may be done here, before its first
// step; a refusal ends the unit there) and `--on-result` (after the unit's
// end, with its run line: a label printer, the MES told). Neither changes a
// step; only a refusal before the unit changes its outcome.
struct Hook {
    std::string hook;     // "before-unit", "on-result"
    std::string command;  // its words as the bench names it
    // How it ended: its exit status, 128 + the signal that ended it; none
    // when it could not be started or was stopped at its time-out.
    std::optional<int> exit_status;
    bool ok = true;      // it ran and ended with status 0
    std::string output;  // its standard output and error, the first 4 KiB, UTF-8
    double milliseconds = 0;
    std::string reason;  // why it is not ok, in words; empty when it is
};

struct Run {
    std::string id;  // unique (new_run_id)
    std::string serial;
    std::string model;         // the model's name, e.g. "CM1795.DAT"
    std::string model_sha256;  // of the model file, lower-case hex
    std::string station;
    std::string operator_name;
    std::string version;  // of iicadj
    // "simulator", "i2c-simulator" (the I2C test adapter), or the device:
    // "/dev/parport0", "/dev/i2c-3"
    std::string bus;
    std::string front_end;  // "run", "station", "program"
    std::int64_t started_ms = 0;
    std::optional<std::int64_t> ended_ms;
    Outcome outcome = Outcome::Unfinished;
    std::optional<int> exit_status;
    std::string failed_step;  // the first step that failed, empty if none
    // Why it did not pass: its failed step and that step's reason
    // (failure_reason), or why it was refused or cut short before a step
    // failed. Empty for a pass.
    std::string reason;
    std::vector<Step> steps;
    std::vector<EepromBlock> eeprom;
    std::vector<ControlValue> controls;
    std::vector<Hook> hooks;  // in the order they ran
};

// The first step that failed and its reason, "edid-write: 1 byte read
// back different"; empty when none failed, and for a run that passed (a
// step's try that failed and was tried again failed nothing).
const Step* failed(const Run& run);
std::string failure_reason(const Run& run);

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

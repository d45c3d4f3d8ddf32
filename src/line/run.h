// A recipe run on one unit: each step by the system function its screen or
// dialog calls, on the machine installed (a headless one), and what came of
// it as plain records a caller prints or hands to a log.
//
// The waits of the system's functions (wait_monitor, repeat_vcp) last until
// the monitor answers or Esc is pressed; a run bounds each step by its time-
// out instead, with a key source that presses Esc once the step has lasted
// that long (StepKeys). The report after an EEPROM write waits for a key:
// the key source gives Enter at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bus/lines.h"
#include "line/recipe.h"
#include "model/edid_stamp.h"
#include "platform/outward.h"

namespace line {

// --- What a run produces ----------------------------------------------------

// A transfer as the bus carried it: the address byte as on the wire (0x6E
// write, 0x6F read, 0xA0/0xA1 the EDID EEPROM), the bytes after it, and
// whether all were acknowledged (a read: its address; a message-level bus:
// the transfer went through).
struct BusTransfer {
    std::uint8_t address = 0;
    std::vector<std::uint8_t> bytes;
    bool acknowledged = false;
    bool read() const { return address & 1; }
};

// One EEPROM block written and read back.
struct EepromBlock {
    std::string block;               // "edid" or "id"
    std::vector<std::uint8_t> sent;  // the block's bytes as sent (128 or 16)
    std::vector<std::uint8_t> read;  // the bytes read back
    int differing = 0;               // bytes read back different
};

enum class StepOutcome { Passed, Failed, BenchFault, NotRun };

struct StepRecord {
    int sequence = 0;  // 1-based, in the order run
    std::string step;  // as the recipe writes it
    int line = 0;      // of the recipe
    StepOutcome outcome = StepOutcome::NotRun;
    std::string reason;  // why it failed, or empty
    // The step's last command frame written (address first), the bytes its
    // reads returned, and whether its last try went through acknowledged.
    std::vector<std::uint8_t> sent;
    std::vector<std::uint8_t> read;
    bool acknowledged = false;
    int retries = 0;                     // tries beyond the first
    std::optional<int> verify;           // EEPROM steps: bytes read back different
    std::vector<EepromBlock> blocks;     // EEPROM steps
    std::vector<BusTransfer> transfers;  // everything the step put on the bus
    double milliseconds = 0;             // on the run's clock
};

enum class RunOutcome { Passed, Failed, BenchFault, BadRecipe };

// The exit status of a run: 0 passed, 1 the unit failed a step, 2 a bad
// recipe or command line, 3 a bench fault.
int exit_status(RunOutcome outcome);
const char* outcome_name(RunOutcome outcome);  // "pass", "fail", "bench-fault", "bad-recipe"
const char* outcome_name(StepOutcome outcome);

struct RunRecord {
    std::string serial;               // as scanned
    std::uint32_t serial_number = 0;  // in the EDID
    std::string model;                // the work file's name
    std::string station, operator_name;
    std::string bus;             // "simulator", "/dev/parport0", "/dev/i2c-3"
    std::string started, ended;  // UTC, ISO 8601
    RunOutcome outcome = RunOutcome::Passed;
    int status = 0;
    std::string reason;  // the failing step's, or the run's
    std::vector<StepRecord> steps;
};

// --- What a run is given ----------------------------------------------------

// The transfers a bus observer saw since the last take.
class BusWatch {
public:
    virtual ~BusWatch() = default;
    virtual std::vector<BusTransfer> take() = 0;
};

// Keys for a run: Esc once the step's deadline has passed, Enter to a wait
// for a key that must end, nothing else. Between runs (the station's serial
// and its wait for the next unit) the operator's keys when there are some.
class StepKeys : public pc::KeySource {
public:
    explicit StepKeys(const pc::Clock& clock, pc::KeySource* operator_keys = nullptr)
        : clock_(clock), operator_(operator_keys) {}
    void set_deadline(std::chrono::microseconds at) { deadline_ = at; }
    // run_recipe's: while a unit runs the operator's keys wait unread.
    void set_running(bool running) { running_ = running; }
    std::optional<std::uint16_t> next_key(
        std::optional<std::chrono::milliseconds> timeout) override;
    std::optional<std::uint16_t> typed_meanwhile() override;
    bool pressed_esc() const { return pressed_esc_; }
    void clear() { pressed_esc_ = false; }

private:
    const pc::Clock& clock_;
    pc::KeySource* operator_;
    std::chrono::microseconds deadline_{0};
    bool running_ = false;
    bool pressed_esc_ = false;
};

struct Unit {
    std::optional<std::string> serial;
    std::optional<std::uint32_t> serial_number;
    int week = 0, year = 1990, this_year = 1990;  // of manufacture; for the stamp's check
    std::chrono::milliseconds timeout{10'000};    // a step's wait for the monitor
};

// The unit's EDID: the EDID of `model` stamped for `unit`, or why not.
std::variant<ddc::Edid, std::string> unit_edid(const SFD& model, const Unit& unit);

// Runs `recipe` (checked) on the installed machine. Ends at the first step
// that fails; after a failure nothing more goes to the bus. The record's
// run fields beyond steps, outcome, status and reason are the caller's.
// `done` is told each step as it ends.
RunRecord run_recipe(const Recipe& recipe, const Unit& unit, const pc::Clock& clock, StepKeys& keys,
                     BusWatch& watch, const std::function<void(const StepRecord&)>& done = {});

}  // namespace line

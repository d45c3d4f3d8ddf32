// A recipe run on one unit: each step by the system function its screen or
// dialog calls, on the machine installed (a headless one), recorded as it
// goes in the run record (runrecord/run_record.h) that the log keeps and
// every output writes.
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
#include "runrecord/run_record.h"

namespace line {

// --- What the bus carried, and how a run ends -------------------------------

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

// The exit status of a run: 0 passed, 1 the unit failed a step, 2 a bad
// recipe or command line, 3 a bench fault.
int exit_status(runrecord::Outcome outcome);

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

// The unit's EDID: the EDID of `model` stamped for `unit`, its serial
// number made as `recipe` says (unless the unit's own is given), or why not.
std::variant<ddc::Edid, std::string> unit_edid(const SFD& model, const Recipe& recipe,
                                               const Unit& unit);

// Runs `recipe` (checked) on the installed machine into `run`: each step
// as it ends, with the EEPROM blocks it wrote and read back (`done` is told
// of the step once both are in `run`), then the outcome, exit status,
// failed step and reason. Ends at the first step that fails; after a
// failure nothing more goes to the bus. The run's other fields (its id, the
// unit's serial, the bench, the times) are the caller's.
void run_recipe(const Recipe& recipe, const Unit& unit, const pc::Clock& clock, StepKeys& keys,
                BusWatch& watch, runrecord::Run& run,
                const std::function<void(const runrecord::Step&)>& done = {});

}  // namespace line

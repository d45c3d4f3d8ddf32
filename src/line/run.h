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
#include "instrument/instrument.h"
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

// Why a unit stops before its end, and the exit status that says so.
struct Stop {
    std::string reason;  // "SIGTERM", "standard output cannot be written: Broken pipe"
    int status = 0;
};

// What stops a unit before its end: a signal to the bench, its output gone.
// A unit asks between its steps and its waits ask on every look at the keys;
// whatever the bus carries at that moment (a message, an EEPROM block's
// messages and their read-back) ends first.
class Interruption {
public:
    virtual ~Interruption() = default;
    virtual std::optional<Stop> stop() = 0;
};

// Keys for a run: Esc once the step's deadline has passed or the unit must
// stop, Enter to a wait for a key that must end, nothing else.
//
// The operator's keys (the station's), when there are some, follow one rule:
// the station takes them only when it waits for them (the serial, Esc while
// the unit is unplugged), whole and in order, from the key source itself
// (never through the machine's 15-key buffer, which would cut a long scan);
// a key typed while a unit runs, Esc included, is dropped, with a tone for
// each burst of them, and nothing stops the unit.
class StepKeys : public pc::KeySource {
public:
    // `tone` sounds for keys dropped (none: silently).
    explicit StepKeys(const pc::Clock& clock, pc::KeySource* operator_keys = nullptr,
                      pc::Speaker* tone = nullptr)
        : clock_(clock), operator_(operator_keys), tone_(tone) {}
    void set_deadline(std::chrono::microseconds at) { deadline_ = at; }
    // run_recipe's: while a unit runs the operator's keys are dropped.
    void set_running(bool running);
    // While a unit runs, the operator's turn (an adjustment screen, a
    // question): the operator's keys go through, and a stop presses Esc.
    void set_operator_turn(bool turn) { operator_turn_ = turn; }
    // The clean-up after `finally`: a stop no longer cuts its waits short,
    // only their time-outs do.
    void set_cleaning_up(bool cleaning_up) { cleaning_up_ = cleaning_up; }
    void set_interruption(Interruption* interruption) { interruption_ = interruption; }
    // Why the unit must stop: the interruption's, or the operator's terminal
    // gone while the unit ran. Nothing while it may go on.
    std::optional<Stop> stop();

    std::optional<std::uint16_t> next_key(
        std::optional<std::chrono::milliseconds> timeout) override;
    std::optional<std::uint16_t> typed_meanwhile() override;
    bool pressed_esc() const { return pressed_esc_; }
    void clear() { pressed_esc_ = false; }

    // After a unit: drops what the operator typed while it ran, to the last
    // key (one still being decoded, a lone Esc, comes within `settle`); the
    // count of keys dropped since the unit began.
    int drop_typed(std::chrono::milliseconds settle);
    // After a unit, on the machine these keys are the keyboard of: takes out
    // of its buffer an Esc that a step's deadline or a stop left there, which
    // is no key of what comes next (nothing is read from the key source).
    void drain_machine();

    // Keys dropped within this long of the last one are one burst: one tone.
    static constexpr std::chrono::milliseconds kBurst{500};
    static constexpr unsigned kToneHz = 880;

private:
    // Takes what the operator has typed by now and drops it.
    void drop_operator_keys();
    // A key of the operator's on their turn: Esc once the unit must stop.
    std::optional<std::uint16_t> operator_key(std::optional<std::chrono::milliseconds> timeout);
    void dropped();

    const pc::Clock& clock_;
    pc::KeySource* operator_;
    pc::Speaker* tone_;
    Interruption* interruption_ = nullptr;
    std::optional<Stop> terminal_gone_;
    std::chrono::microseconds deadline_{0};
    bool running_ = false;
    bool operator_turn_ = false;
    bool cleaning_up_ = false;
    bool pressed_esc_ = false;
    bool draining_ = false;  // drain_machine: no key of ours
    int dropped_ = 0;
    std::optional<std::chrono::microseconds> last_drop_;
};

// The bench's light, for the steps that read it (white-balance, measure
// light) or put a field on the monitor (pattern): the colorimeter and what
// shows the field (the caller's, which outlive the run), or why the bench
// cannot have them (a bench fault, in words a technician acts on).
struct Light {
    instrument::Colorimeter* meter = nullptr;
    instrument::Pattern* pattern = nullptr;  // none: nothing puts a field up
    std::string fault;
};

// What a recipe needs of the bench's light: a colorimeter (white-balance,
// measure light), something that shows a field (pattern).
bool needs_meter(const Recipe& recipe);
bool needs_pattern(const Recipe& recipe);

// The operator at the station, for the steps done by hand (align, ask) and
// the delays a station shows.
class AtStation {
public:
    virtual ~AtStation() = default;
    // Runs `screen` (an adjustment screen of align/) with the operator's
    // keys, then shows the station again.
    virtual void hand_over(const std::function<void()>& screen) = 0;
    // The operator's answer to `question`, Y (true) or N; nothing on Esc or
    // when the unit must stop.
    virtual std::optional<bool> ask(const std::string& question) = 0;
    // A delay's whole seconds left, as they pass (0: it is over).
    virtual void count_down(int seconds_left) = 0;
};

struct Unit {
    std::optional<std::string> serial;
    std::optional<std::uint32_t> serial_number;
    int week = 0, year = 1990, this_year = 1990;  // of manufacture; for the stamp's check
    std::chrono::milliseconds timeout{10'000};    // a step's wait for the monitor
    Light light;                                  // for the unit's steps of light
    AtStation* station = nullptr;                 // the operator, at the station
    std::optional<bool> answer;                   // run --answer: every ask's
};

// The unit's EDID: the EDID of `model` stamped for `unit`, its serial
// number made as `recipe` says (unless the unit's own is given), or why not.
std::variant<ddc::Edid, std::string> unit_edid(const SFD& model, const Recipe& recipe,
                                               const Unit& unit);

// Runs `recipe` (checked) on the installed machine into `run`: each step
// as it ends, with the EEPROM blocks it wrote and read back and the control
// it set (`done` is told of the step once all are in `run`), then the
// outcome, exit status, failed step and reason. A control is kept by the
// name its bar shows, with the display mode of a geometry control
// ("mode 1") or the colour setting of a drive control ("colour 2"), a
// verify step's the last the run chose, at the last value the monitor took
// (a white balance's drives with their colour setting). Each step records
// what it measured (runrecord::Measurement), judged against the recipe's
// limits or its own; a measurement outside them fails the step, with the
// measurement, its limits and unit in the reason. Ends at the first step
// that fails; after a failure nothing more goes to the bus. The run's other
// fields (its id, the unit's serial, the bench, the times) are the caller's.
//
// A recipe that needs the bench's light the unit's Light cannot give (no
// colorimeter, nothing to show a field, or its fault) ends before its first
// step as a bench fault, nothing sent. A white balance (colour/
// white_balance.h) that cannot reach its target fails the unit with the
// solver's reason; the colorimeter's, the pattern's or the monitor's fault
// during it is the bench's.
//
// A step given `retry N` that fails is run again, up to N times: each try
// a step of the run, the failure of a try run again saying "(try 1 of 3)";
// the last try's outcome is the step's. A stop is never tried again.
//
// The steps after `finally` run once the others end, however they ended (a
// pass, a failure, a bench fault, a stop), each whatever the one before it
// did; a stop no longer cuts their waits short. One that fails is recorded
// and turns a pass into a bench fault; a failure or stop before keeps its
// outcome and reason.
//
// An align step waits for the monitor (its time-out, as every wait), then
// hands the adjustment screen to the operator (unit.station): each control's
// value at the screen's end a measurement, against the step's limits. An
// ask takes the operator's answer, or unit.answer where nobody is at the
// station. A delay passes, a second at a time, shown by the station.
//
// A stop (keys.stop()) ends the run after the step under way: its waits cut
// short (Esc), an EEPROM block written whole and read back. The run is
// Interrupted with the stop's exit status; its reason is the step cut short's
// ("wait 10: cut short: SIGTERM"), else interruption_text.
void run_recipe(const Recipe& recipe, const Unit& unit, const pc::Clock& clock, StepKeys& keys,
                BusWatch& watch, runrecord::Run& run,
                const std::function<void(const runrecord::Step&)>& done = {});

// "interrupted (SIGTERM) after step 3, edid-write" (or "before its first
// step"), of `run` as the stop left it.
std::string interruption_text(const runrecord::Run& run, const Stop& stop);

}  // namespace line

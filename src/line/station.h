// The operator's station: an 80x25 screen in the program's own frames and
// colours, on the installed machine (with the terminal), that takes a unit
// at a time:
//   1. the serial, scanned or typed (a barcode scanner types it and Enter);
//      one that fails the recipe's pattern, that the EDID refuses, or that
//      is the one of the unit that passed just before is refused on the
//      screen with a tone (the serial of a unit that did not pass, again, is
//      its retest: a run of the same unit);
//   2. the recipe run on the unit (line/run.h), each step shown as it ends;
//      an align step's adjustment screen over the steps, the operator's
//      keys its own until its Esc or Enter; an ask's question on the keys'
//      row, Y or N its answer (Esc: none, the unit fails); a delay's
//      seconds left there;
//   3. a large PASS or FAIL, with the failing step and its reason;
//   4. a wait until the monitor stops answering (unplugged), then the next
//      serial.
// Before the first serial the operator signs in (a badge scanned, or a
// name typed, and Enter) unless the setup names one; F2 at the serial signs
// the next one in, at a shift's end (Esc there keeps the one signed in). A
// sign-in begins a shift: the header counts its units (every unit run, a
// retest too) and its first-pass yield (of the units judged since, pass or
// fail, the share whose first such run passed), and each unit's record
// names the operator signed in.
// Esc leaves between units: at the serial, or while the station waits for
// the unit to be unplugged. Keys typed while a unit runs, Esc included, are
// dropped with a tone (StepKeys), and said dropped once it is done: nothing
// stops an EEPROM write half done, and a serial is taken only when the
// station asks for one, for the unit then on the bench (one scanned ahead
// would go with whichever unit is plugged in next, a failed one back for its
// retest as well). Keys other than Esc while the station waits for the
// unplug are dropped with the tone too. A scan is read whole, however long,
// up to its Enter.
//
//  row 1      title: << IIC ADJUSTMENT  STATION :  <model> >>
//  row 2      the operator signed in, the shift's units and first-pass yield
//  rows 3-5   the serial (or the operator signing in), and a refusal beside it
//  rows 6-21  the steps (the last 14), or the large PASS or FAIL (with, above
//             it, what the monitor is when it is no unit: the simulator; below,
//             an --on-result command that failed)
//  rows 22-24 the keys that act
//  row 25     the line's server's news: a login refused, the runs waiting
#pragma once

#include <functional>
#include <string>

#include "line/recipe.h"
#include "line/run.h"

namespace line {

// The line's server as the bench's log last found it: a login it refused
// (in words, no password) and the finished runs it does not have yet.
struct ServerNews {
    std::string refused;  // empty: not refused
    int waiting = 0;
    bool operator==(const ServerNews&) const = default;
};

struct StationSetup {
    std::string model;  // the work file's name, for the title
    // The unit's date and the time-out, as run takes them; the serial is
    // the operator's.
    Unit unit;
    // Wait for each unit to be unplugged before the next serial: a bench
    // has somebody to unplug it; the simulated monitor has not.
    bool wait_unplug = true;
    // What the result names above the large PASS or FAIL when the monitor is
    // no unit ("SIMULATED MONITOR"), so that nobody takes it for one; empty
    // on a real bus.
    std::string not_a_unit;
    // Who runs the station from its start (UTF-8); empty: the operator signs
    // in on the screen before the first serial.
    std::string operator_name;
    // Told of a unit before anything goes to its bus (its serial, and the
    // operator signed in): the run record the unit is run into, with the
    // caller's fields (its id, the bench, the start), e.g. as the log has
    // begun it; none: a record with the serial and the operator alone. Then
    // told of each of its steps as it ends. An exception from either ends
    // the station there, out of station_loop.
    std::function<runrecord::Run(const std::string& serial, const std::string& operator_name)>
        unit_starting;
    // Asked of the unit, its record begun, before its first step: false ends
    // it there, its outcome, exit status and reason set by the callback (the
    // line's MES refused it, the monitor on the bus is another's); none: the
    // steps run.
    std::function<bool(runrecord::Run&)> before_unit;
    std::function<void(const runrecord::Run&, const runrecord::Step&)> step_done;
    // The bench's light for the unit of a serial (the simulated tube is the
    // serial's), asked before its run when the recipe needs one; none: the
    // unit's Light as `unit` gives it.
    std::function<Light(const std::string& serial)> light;
    // The line's server, when the log sends to one: asked at once, never
    // waited for. Its news shows on the last row while it lasts (a login
    // refused, the runs waiting), kept up to date while the station waits
    // for a serial.
    std::function<ServerNews()> server;
};

// Runs units until Esc, or until one is stopped before its end (the keys'
// stop(): a signal, the output or the terminal gone), then returns that
// stop; `unit_done` is told each unit's record before the screen shows its
// result, which shows the record as `unit_done` leaves it.
std::optional<Stop> station_loop(const Recipe& recipe, const StationSetup& setup,
                                 const pc::Clock& clock, StepKeys& keys, BusWatch& watch,
                                 const std::function<void(runrecord::Run&)>& unit_done);

// The longest serial the station takes: a scan is read whole to its Enter,
// and one longer than this refused whole, never cut.
inline constexpr std::size_t kLongestSerial = 128;
// The longest operator's name or badge, in characters.
inline constexpr std::size_t kLongestOperator = 64;

// The texts of the screen.
inline constexpr const char* kStationTitle = "<< IIC ADJUSTMENT  STATION :  {}  >>";
inline constexpr const char* kSerialPrompt = "SERIAL : ";
inline constexpr const char* kPatternRefused = "Not this model's serial";
inline constexpr const char* kTwiceRefused = "Passed just now: next unit";
inline constexpr const char* kRetest = "Retest";
inline constexpr const char* kKeysDropped = "Typed during the unit: dropped";
inline constexpr const char* kTooLong = "Longer than a serial: scan again";
inline constexpr const char* kWaitingUnit = "Waiting for the monitor ...";
inline constexpr const char* kUnplugUnit = "Unplug the unit";
inline constexpr const char* kSerialKeys =
    "   Serial : scan, or type and Enter     Operator : F2     Quit : Esc   ";
inline constexpr const char* kOperatorPrompt = "OPERATOR : ";
inline constexpr const char* kSignInKeys =
    "   Operator : scan the badge, or type the name and Enter   Quit : Esc   ";
inline constexpr const char* kChangeKeys =
    "   Operator : scan the badge, or type the name and Enter   Back : Esc   ";
inline constexpr const char* kNameTooLong = "Longer than a name: scan again";
inline constexpr const char* kSignedIn = "Signed in";
// Row 2: the operator on the left, the shift's figures on the right.
inline constexpr const char* kOperatorStatus = " OPERATOR : {}";
inline constexpr const char* kShiftStatus = "UNITS : {}    FIRST PASS YIELD : {} ";
inline constexpr const char* kNoYield = "-";
inline constexpr const char* kRunKeys =
    "   Running the recipe: keys typed now are dropped, with a tone        ";
inline constexpr const char* kServerRefused =
    " The log server refused the login: the runs wait on this bench ({} waiting) ";
inline constexpr const char* kServerWaiting = " Log server: {} run(s) waiting to be sent ";
inline constexpr const char* kAlignKeys =
    "   Align by hand: the screen's keys; Esc or Enter returns here        ";
inline constexpr const char* kAskKeys = "Y : yes   N : no";
inline constexpr const char* kDelayKeys = "   Waiting: {} s left (keys typed now are dropped)";
inline constexpr const char* kUnplugKeys =
    "   Unplug the unit for the next serial                   Quit : Esc   ";

}  // namespace line

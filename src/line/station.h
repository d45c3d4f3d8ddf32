// The operator's station: an 80x25 screen in the program's own frames and
// colours, on the installed machine (with the terminal), that takes a unit
// at a time:
//   1. the serial, scanned or typed (a barcode scanner types it and Enter);
//      one that fails the recipe's pattern, that the EDID refuses, or that
//      is the one scanned just before is refused on the screen with a tone;
//   2. the recipe run on the unit (line/run.h), each step shown as it ends;
//   3. a large PASS or FAIL, with the failing step and its reason;
//   4. a wait until the monitor stops answering (unplugged), then the next
//      serial.
// Esc leaves between units: at the serial, or while the station waits for
// the unit to be unplugged; keys typed while a unit runs are dropped, so
// nothing stops an EEPROM write half done.
//
//  row 1      title: << IIC ADJUSTMENT  STATION :  <model> >>
//  rows 3-5   the serial, and a refusal beside it
//  rows 6-21  the steps (the last 14), or the large PASS or FAIL
//  rows 22-24 the keys that act
#pragma once

#include <functional>
#include <string>

#include "line/recipe.h"
#include "line/run.h"

namespace line {

struct StationSetup {
    std::string model;  // the work file's name, for the title
    // The unit's date and the time-out, as run takes them; the serial is
    // the operator's.
    Unit unit;
    // Wait for each unit to be unplugged before the next serial: a bench
    // has somebody to unplug it; the simulated monitor has not.
    bool wait_unplug = true;
    // Told of a unit before anything goes to its bus (its serial): the run
    // record the unit is run into, with the caller's fields (its id, the
    // bench, the start), e.g. as the log has begun it; none: a record with
    // the serial alone. Then told of each of its steps as it ends. An
    // exception from either ends the station there, out of station_loop.
    std::function<runrecord::Run(const std::string& serial)> unit_starting;
    std::function<void(const runrecord::Run&, const runrecord::Step&)> step_done;
};

// Runs units until Esc; `unit_done` is told each unit's record before the
// screen shows its result, which shows the record as `unit_done` leaves it.
void station_loop(const Recipe& recipe, const StationSetup& setup, const pc::Clock& clock,
                  StepKeys& keys, BusWatch& watch,
                  const std::function<void(runrecord::Run&)>& unit_done);

// The texts of the screen.
inline constexpr const char* kStationTitle = "<< IIC ADJUSTMENT  STATION :  {}  >>";
inline constexpr const char* kSerialPrompt = "SERIAL : ";
inline constexpr const char* kPatternRefused = "Not this model's serial";
inline constexpr const char* kTwiceRefused = "Scanned twice: next unit";
inline constexpr const char* kWaitingUnit = "Waiting for the monitor ...";
inline constexpr const char* kUnplugUnit = "Unplug the unit";
inline constexpr const char* kSerialKeys =
    "   Serial : scan, or type and Enter                      Quit : Esc   ";
inline constexpr const char* kRunKeys =
    "   Running the recipe: keys wait until the unit is done               ";
inline constexpr const char* kUnplugKeys =
    "   Unplug the unit for the next serial                   Quit : Esc   ";

}  // namespace line

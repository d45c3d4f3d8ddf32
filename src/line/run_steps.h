// The steps of a run, each kind's body apart from the driver (run.cpp) that
// tries them, records them and ends the run: the steps on the bus that read
// something back (verify, measure, the EEPROM's) in run_bus_steps.cpp, the
// steps of light in run_light_steps.cpp, the operator's (align, ask, delay)
// in run_operator_steps.cpp. The record's helpers they share are run.cpp's.
// Internal to line/.
#pragma once

#include <optional>
#include <string>

#include "ddc/edid.h"
#include "line/recipe.h"
#include "line/run.h"
#include "runrecord/run_record.h"

namespace line::steps {

// One try of step `s`, as the driver hands it to the step's body: what the
// body works with, by the names the driver gives them.
struct StepTry {
    // The run's.
    const Recipe& recipe;
    const Unit& unit;
    const pc::Clock& clock;
    StepKeys& keys;
    runrecord::Run& run;
    const Light& light;  // the unit's
    // What the run keeps from one step to the next: the unit's EDID once
    // stamped, the display mode and colour setting it chose last, the field
    // it showed last.
    std::optional<ddc::Edid>& edid;
    std::string& mode;
    std::string& colour;
    std::string& field;
    // The try's: the step, whether it is of the clean-up, its record as it
    // goes, the EEPROM block it sent, whether it passed and, where the step
    // knows, how its failure ends the run.
    const Step& s;
    bool cleanup;
    runrecord::Step& step;
    std::optional<runrecord::EepromBlock>& block;
    bool& ok;
    std::optional<runrecord::Outcome>& ends;

    // The steps on the bus that read back (run_bus_steps.cpp).
    void run_verify();
    void run_measure();
    void run_eeprom_write();  // edid-write, id-write
    void run_edid_read();
    // The unit's EDID stamped into `edid`; false, the step failed with the
    // reason, when the unit's serial or date cannot be stamped.
    bool stamp_edid();
    // The name a control's measurement goes by: after the display mode or
    // colour setting the run chose last for it.
    std::string measured_as(int k) const;

    // The steps of light (run_light_steps.cpp).
    void run_pattern();
    void run_measure_light();
    void run_white_balance();

    // The operator's steps (run_operator_steps.cpp).
    void run_align();  // the four align steps
    void run_ask();
    void run_delay();
};

// The record's helpers (run.cpp).

// The control of adjustment index `k` is a geometry control, a drive control.
bool is_geometry(int k);
bool is_drive(int k);

// The value the control of adjustment index `k` was left at, with the
// display mode of a geometry control ("mode 2") or the colour setting of a
// drive control ("colour 3"): a control set again keeps its place and takes
// the new value.
void keep_control(runrecord::Run& run, const std::string& mode, int k, int value);

// A measurement of the step, numbered in it.
runrecord::Measurement& add(runrecord::Step& step, runrecord::Measurement m);

// The reasons of the step's failed measurements, "; " between them.
std::string failed_measurements(const runrecord::Step& step);

}  // namespace line::steps

// A recipe: the steps a bench runs on every unit of a model, in a text file a
// technician writes, one step a line:
//
//   # CM1795: a whole unit               '#' starts a comment
//   model CM1795.DAT                     the work file's model it is for
//   serial-pattern 7A1K[0-9]{5}          a serial the station accepts
//   serial-number digits                 the EDID's number: the serial's
//                                        trailing digits (or none: 0)
//   wait 10                              the monitor answers within 10 s
//   preset-start                         factory command 0xE0 0
//   geometry 1 H-POSI 130                a display mode's geometry control
//   geometry-store                       0xEA 0
//   tilt 63                              TILT
//   tilt-store                           0xEC 0
//   drive 1 R-DRIVE 200                  a colour setting's drive control
//   drive-store 1                        0xEB with the colour number
//   luminance CONTRAST 210               CONTRAST, BRIGHTNESS or ABL
//   luminance-store                      0xEC 0
//   edid-write                           the unit's stamped EDID, verified
//   id-write                             the manufacturer ID, verified
//   edid-read                            the EDID read back at 0x50
//   verify R-DRIVE 200                   set, read back by Get VCP, compare
//   verify R-DRIVE 200 within 195..205   ... held against limits of its own
//   measure H-SIZE 140..160              read back by Get VCP, held against limits
//   pattern white                        the field shown: white, or grey 20
//   white-balance 1 x=0.2831 y=0.2971 luminance=100 tolerance=0.002
//                                        colour setting 1 balanced by its light
//   measure light                        one reading of the field shown
//   align geometry 1 H-SIZE 140..160     the geometry screen of mode 1 for
//                                        the operator at the station, each
//                                        control's final value held against
//                                        its limits if given
//   align tilt, align drive 1,           the tilt, colour drive and
//   align luminance CONTRAST 200..       luminance screens likewise
//   ask "Raster centred and free of moiré?"
//                                        Y or N at the station (N fails)
//   delay 120                            120 s pass (a warm-up), counted down
//   retry 2 wait 10                      a step tried again, twice at most,
//                                        when it fails
//   finally                              the steps after it run however the
//                                        ones before ended
//   preset-exit                          0xE2 0
//   user-clear                           0xE4 1 (the user modes erased)
//   eeprom-clear                         0xE4 0 (the whole EEPROM erased)
//
// A verify step names a control of any screen (geometry, tilt, drive,
// luminance) or its code, and a value: the value is set as the screens set
// it for the model (the factory Set VCP, or the standard one on a standard
// DDC/CI model), then read back with Get VCP Feature and compared.
//
// Limits. A step that reads something records it as a measurement
// (runrecord::Measurement) held against limits: verify the value read back
// (its limit the value set), measure a control read back, the EEPROM steps
// the bytes read back different (at most 0). A recipe gives its own after
// `within` (verify, edid-write, id-write, edid-read) or, for measure, after
// the control:
//   LOW..HIGH    both          ..HIGH  at most HIGH     LOW..  at least LOW
// each a decimal number (a minus allowed), inclusive, and then, for a
// marginal band inside them, `inner LOW..HIGH` (a bound left out is the
// limit's): `verify R-DRIVE 200 within 195..205 inner 198..202` passes 199,
// passes 196 as marginal, fails 194. measure light takes limits for each of
// its figures, `x=0.281..0.285 y=0.295..0.299 luminance=95..`. A measurement
// outside its limits fails the step, a marginal one passes it.
//
// A step goes to the bus as its screen or dialog sends it. The language is
// our own rather than TOML (for which Debian has C++ readers: toml++,
// toml11, cpptoml): a recipe is a list of steps in order, which one line a
// step says most plainly, where TOML would make each an [[step]] table of
// keys.
// Keywords and control names are read without regard to case. A control is
// named as its bar shows it (SUB CONTRAST, R-DRIVE) or by the model's code
// for it (0x16); numbers are decimal or hexadecimal after 0x.
//
// The operator. An align step opens the adjustment screen its menu opens,
// for the mode or colour setting it names, with the operator's keys; the
// screen's Esc or Enter ends the step, whose measurements are the values
// every control of the screen was left at (`mode 1 H-SIZE`, `colour 2
// R-DRIVE`, `TILT`, `CONTRAST`), each held against the limits the step gives
// for it (CONTROL LOW..HIGH, any number of them). An ask step's question is
// in double quotes, answered Y (1) or N (0): the measurement is the
// question, its limit 1. Both need somebody at the station; `run` takes an
// ask's answer from its command line (--answer) and has no align.
//
// Clean-up. The steps after `finally` run once the steps before it end, by
// a pass, a failure, a bench fault or a stop: a unit is never left in
// factory mode by `preset-exit` there. A step of them that fails is
// recorded, the others still run; it turns a pass into a bench fault.
//
// Reading a recipe (parse_recipe) knows only the language; checking it
// (check_recipe) holds it against the model: ranges, display modes, colour
// settings, codes, and what needs a serial. Both happen before anything goes
// to the bus; an error names its 1-based line and column.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "colour/white_balance.h"
#include "instrument/instrument.h"
#include "model/fileio.h"
#include "runrecord/run_record.h"

namespace line {

enum class StepKind {
    Wait,
    PresetStart,
    PresetExit,
    UserClear,
    EepromClear,
    Geometry,
    GeometryStore,
    Tilt,
    TiltStore,
    Drive,
    DriveStore,
    Luminance,
    LuminanceStore,
    EdidWrite,
    IdWrite,
    EdidRead,
    Verify,
    Measure,       // a control read back
    MeasureLight,  // the colorimeter's reading
    Pattern,
    WhiteBalance,
    AlignGeometry,  // the operator at an adjustment screen
    AlignTilt,
    AlignDrive,
    AlignLuminance,
    Ask,    // a question, Y or N
    Delay,  // time passes
};

// The step's keyword as a recipe writes it ("preset-start").
const char* step_keyword(StepKind kind);

// Where in the recipe a part of a step stands (1-based).
struct Place {
    int line = 0;
    int column = 0;
};

struct Step {
    StepKind kind = StepKind::Wait;
    Place at;            // the keyword
    std::string text;    // the step as written, blanks squeezed, no comment
    double seconds = 0;  // Wait: at most this long; 0: the run's time-out
    int mode = 0;        // Geometry: the display mode, 1-30
    int colour = 0;      // Drive, DriveStore: the colour setting
    Place number_at;     // where the mode or colour stands
    // Geometry, Drive, Luminance, Verify: the control as written (a name, or a
    // code when `code` is set), and its value; Tilt: the value.
    std::string control_name;
    std::optional<int> code;
    Place control_at;
    int value = 0;
    Place value_at;
    // Set by check_recipe: the control's adjustment index (Tilt: 21).
    int control = -1;
    // Verify, Measure and the EEPROM steps: the recipe's limits, where they
    // stand (their first number); none: the step's own.
    std::optional<runrecord::Limits> limits;
    Place limits_at;
    // MeasureLight: the limits of x, y and the luminance (Y), each if given.
    std::array<std::optional<runrecord::Limits>, 3> light_limits;
    // Pattern: the field to show.
    instrument::Field field;
    // WhiteBalance: the colour setting (colour, number_at) and its white.
    colour::Target target;
    // The align steps: the limits of the screen's controls, each control's
    // adjustment index set by check_recipe from its name or code.
    struct ControlLimits {
        std::string name;
        std::optional<int> code;
        Place at;
        int control = -1;
        runrecord::Limits limits;
    };
    std::vector<ControlLimits> align_limits;
    // Ask: the question, as written between its quotes.
    std::string question;
    // `retry N` before the step: tried again up to this many times when it
    // fails.
    int retries = 0;
};

// How the EDID's serial number (bytes 12-15) is made from a unit's serial
// when --serial-number gives none.
enum class SerialNumber {
    Digits,  // the value of the serial text's trailing digits (0 without)
    None,    // 0, "no serial number": the serial text alone tells units apart
};

struct Recipe {
    std::string model;  // `model NAME`, or empty: any model
    Place model_at;
    // `serial-pattern`: a POSIX extended regular expression the whole serial
    // must match, or empty.
    std::string serial_pattern;
    // `serial-number digits|none`; Digits when the recipe does not say.
    SerialNumber serial_number = SerialNumber::Digits;
    Place serial_number_at;  // line 0: not said
    std::vector<Step> steps;
    // The first step after `finally` (steps.size(): none after it, or no
    // `finally`).
    std::size_t cleanup = 0;
    Place cleanup_at;  // line 0: no `finally`
    // The steps before `finally`, and after it.
    std::span<const Step> main_steps() const {
        return std::span<const Step>(steps).first(cleanup_at.line ? cleanup : steps.size());
    }
    std::span<const Step> cleanup_steps() const {
        return std::span<const Step>(steps).subspan(cleanup_at.line ? cleanup : steps.size());
    }
};

// Who runs the recipe, as the check holds it against them: somebody at the
// station (align and ask steps), or `run` with an answer for each ask.
struct FrontEnd {
    bool operator_present = false;
    bool answers = false;  // `run --answer`
};

struct RecipeError {
    Place at;
    std::string message;
};

// "LINE:COLUMN: MESSAGE"
std::string describe(const RecipeError& error);

std::variant<Recipe, RecipeError> parse_recipe(std::string_view text);

// Holds `recipe` against `model` (named `model_name` by the work file) and
// fills in each step's control, or says what is wrong: a step for a model
// other than the one the work file names, a value outside 0 to the
// control's maximum, a display mode the model lacks (no geometry offsets and
// no mode data: the sample's modes 19-30), a colour setting outside 1 to the
// model's highest, a code no control of the step's group has, an EEPROM
// step that stamps or compares the unit's EDID when no serial is given.
// A step that needs somebody at the station (align, and ask without an
// answer given) is refused when `front` has nobody.
std::optional<RecipeError> check_recipe(Recipe& recipe, const SFD& model,
                                        std::string_view model_name, bool have_serial,
                                        FrontEnd front = {});

// Whether the model has display mode `mode` (see check_recipe).
bool model_has_mode(const SFD& model, int mode);

// Whether `serial` matches the recipe's pattern, whole (any serial when the
// recipe gives none).
bool serial_fits(const Recipe& recipe, const std::string& serial);

// The name of the control of adjustment index `k` as its bar shows it
// ("H-POSI", "SUB CONTRAST"), without the title's blanks.
std::string control_name(int k);

}  // namespace line

// White balance: a colour setting's drives moved, reading by reading, until
// a colorimeter held against the monitor reads the target white, then the
// setting stored as the colour drive screen stores it.
//
// Every value goes to the monitor by the system's own functions, as the
// colour drive screen sends it (set_vcp on a factory model, set_vcp_standard
// on a standard DDC/CI model, each followed by the pause a value needs), and
// the store is the screen's: 0xEB with the colour number, or the standard
// save VCP B0 = 01. The controls start where the monitor has them: on a
// standard model as Get VCP Feature reports them, on a factory model from
// the values the program holds (adjdat, the middle of the range where it
// holds none), sent before the first reading. The values end in adjdat, so
// the colour drive screen goes on from them.
//
// The solver: a reading's XYZ is split into the three guns' luminances by
// the P22 phosphors' chromaticities (the split is exact where the tube's
// phosphors are P22's, and moving the guns' split to the target's moves the
// XYZ to the target's whatever they are); each gun then has a step of its
// own, in the light model's form: a gun's luminance is (a v + b)^2.4 of
// its control v, so u = luminance^(1/2.4) is a straight line in v. The
// first step takes the line through 0 (a drive); each gun's line is then
// the secant through its last two readings (a diagonal Broyden update),
// which the next steps follow. Values are whole, within the controls'
// ranges. Without a luminance target the first reading's luminance is kept,
// and lowered as far as the weakest gun needs; with one, a gun that cannot
// give its share at its maximum ends the balance with the reason.
//
// On a standard DDC/CI model it is a two-point balance: the drives (gains)
// at white, then the black levels at a grey of 20 %, where the guns' cut-off
// shows, then white read again and the drives set once more if it moved.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "instrument/instrument.h"
#include "platform/outward.h"

namespace colour {

struct Target {
    double x = 0, y = 0;
    // In cd/m2 at white; none: the first reading's (lowered as far as the
    // weakest gun needs).
    std::optional<double> luminance;
    double tolerance = 0.002;           // |x - target x| and |y - target y|
    double luminance_tolerance = 0.03;  // |Y - target Y| / target Y
};

enum class Stage { Drives, BlackLevels };

// The adjustment indices each stage moves: R-, G-, B-DRIVE; R-, G-, B-BIAS.
inline constexpr std::array<int, 3> kDriveIndices{13, 14, 15};
inline constexpr std::array<int, 3> kBiasIndices{17, 18, 19};
// The grey the black levels are balanced at, in percent of white.
inline constexpr int kLowLightPercent = 20;
// Between the last value sent and a reading: the video stage and the
// phosphors settle (ArgyllCMS allows a display 200 ms as well).
inline constexpr unsigned kSettleMs = 200;

struct BalanceReading {
    Stage stage = Stage::Drives;
    instrument::Field field;
    instrument::Reading reading;
    double target_luminance = 0;  // what this reading is held against
    double dx = 0, dy = 0;        // reading - target
    double dY = 0;                // (Y - target Y) / target Y
    bool luminance_checked = false;
    bool within = false;
    std::array<int, 3> values{};  // the stage's three controls at the reading
    // The distance from the target in xy.
    double distance() const;
};

// A value sent: an adjustment index (-1 for the store) with its code.
struct SentValue {
    int index = -1;
    unsigned char code = 0;
    unsigned value = 0;
    bool acknowledged = false;
};

struct Balance {
    enum class Outcome {
        Balanced,         // within the tolerance, and stored
        NotReached,       // the unit cannot be brought there: `reason`
        Stopped,          // the caller stopped it (Esc): values left as sent
        InstrumentFault,  // the colorimeter gave no reading: `reason`
        PatternFault,     // the field could not be shown: `reason`
        MonitorFault,     // the monitor did not report a control: `reason`
    };
    Outcome outcome = Outcome::NotReached;
    std::string reason;
    std::vector<BalanceReading> readings;
    std::vector<SentValue> sent;
    std::array<int, 3> drives{-1, -1, -1};
    std::array<int, 3> black_levels{-1, -1, -1};  // a two-point balance's
    std::array<unsigned, 3> drive_maxima{};
    bool two_point = false;
    bool stored = false;
    // A standard model whose capabilities list no save: the values are set
    // but may not be kept.
    bool not_kept = false;
    // The luminance the balance ended at when it had no target of its own
    // and the weakest gun lowered it (else none).
    std::optional<double> lowered_to;
    std::chrono::microseconds took{0};
};

struct BalanceRequest {
    int colour = 1;  // the colour setting: the number the store sends
    Target target;
    instrument::Colorimeter* meter = nullptr;
    instrument::Pattern* pattern = nullptr;  // nullptr: the field is up already
    int max_readings = 12;                   // a stage's
    // Told of the balance so far after each reading and each value sent;
    // false stops it there (the values stay as sent, nothing is stored).
    std::function<bool(const Balance&)> progress;
};

// Why the current model cannot balance colour setting `colour`, or empty:
// a colour number outside its settings (1 to FDATA.ADJ_Data[2][24]; a
// standard model has one), a drive the model has no code or range for.
std::string balance_refusal(int colour);

// Why a white at chromaticity x, y cannot be aimed at, or empty: one outside
// the triangle of the P22 phosphors (or on its edge), which no mix of the
// three guns makes.
std::string target_refusal(double x, double y);

// Balances on the installed machine, the monitor answering (the caller has
// waited for it); `clock` is the machine's, for the time it took.
Balance white_balance(const BalanceRequest& request, const pc::Clock& clock);

// The three guns' luminances in a reading's XYZ, by the P22 phosphors'
// chromaticities: red, green, blue.
std::array<double, 3> guns_of(const instrument::Xyz& xyz);

// A control's name as the bars show it, without the blanks: "R-DRIVE".
std::string control_name(int index);
// "red", "green", "blue".
const char* gun_name(int gun);

}  // namespace colour

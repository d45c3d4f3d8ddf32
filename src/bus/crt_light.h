// The light of the simulated monitor: a colour CRT's face, as a colorimeter
// held against it sees it, from the values the monitor's controls hold.
//
// Where the model comes from:
//   - The gun's transfer is the gain-offset-gamma (GOG) model of CRT
//     colorimetry (Berns, Motta and Gorzynski, "CRT colorimetry", Color
//     Research and Application 18, 1993; Berns, "Methods for characterizing
//     CRT displays", Displays 16, 1996): the luminance of a gun is
//     Lmax * (gain * v + offset)^gamma for a video level v from 0 to 1, and
//     none where gain * v + offset is below 0 (the gun cut off). Here the
//     gain is the gun's drive times the contrast (and the sub contrast where
//     the model has one), the offset the brightness and the gun's bias
//     (cut-off), each 0 at the middle of its range; gamma is about 2.4, a
//     little different from tube to tube (2.3 to 2.5).
//   - The three guns add (the channel independence those papers measured on
//     CRTs), each with the chromaticity of its phosphor: P22 (red 0.625,
//     0.340; green 0.280, 0.595; blue 0.155, 0.070), each tube's a few
//     thousandths off.
//   - A tube made today gives 300 cd/m2 of D65 white with every drive and
//     the contrast at their maximum. A tube ages gun by gun (cathode
//     emission, phosphor burn): each gun's light is the design's times a
//     factor drawn from the tube's serial, so a unit is the same tube every
//     time (Tube::of).
//   - The weak-gun fault leaves that gun half the light its age gives.
//
// It reads the controls through the monitor's accessors (standard_value,
// control); which code is which control, and its maximum, comes from the
// model (LightControls). A control the bus never set is at its power-on
// value: the standard one's share of its maximum, or the middle.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "bus/monitor.h"

namespace bus {

struct Tristimulus {
    double X = 0, Y = 0, Z = 0;  // cd/m2
};

// The controls the light depends on: code (0: the model has none) and
// maximum each.
struct LightControl {
    std::uint8_t code = 0;
    unsigned maximum = 255;
};
struct LightControls {
    std::array<LightControl, 3> drive;  // red, green, blue gain
    std::array<LightControl, 3> bias;   // red, green, blue cut-off
    LightControl contrast;
    LightControl brightness;
    LightControl sub_contrast;
};
// The simulated monitor's own standard controls: gains 16 18 1A, black
// levels 6C 6E 70, contrast 12, brightness 10 (their maxima its own).
LightControls standard_light_controls();

// One tube: its guns' age, its gamma and its phosphors.
struct Tube {
    std::array<double, 3> age{1.0, 1.0, 1.0};  // the design's light times this
    double gamma = 2.4;
    // Chromaticity x, y of each phosphor.
    std::array<std::array<double, 2>, 3> phosphor{{{0.625, 0.340}, {0.280, 0.595}, {0.155, 0.070}}};
    // The tube of a unit with `serial`: each gun aged by a factor from
    // 1 - spread to 1 + spread, the gamma and the phosphors off by a little,
    // all drawn from the serial (the same every time).
    static Tube of(std::string_view serial, double spread = 0.3);
};

class CrtLight {
public:
    // Reads `monitor`'s controls as `controls` name them (both outlive it).
    CrtLight(const Monitor& monitor, LightControls controls, Tube tube);

    // The field the monitor shows: a video level from 0 (black) to 1 (white).
    void show(double level) { level_ = level < 0 ? 0 : level > 1 ? 1 : level; }
    double level() const { return level_; }

    // The light of the field now, and each gun's share of its luminance.
    Tristimulus light() const;
    std::array<double, 3> gun_luminance() const;

    const Tube& tube() const { return tube_; }
    // The weak-gun fault: gun 0, 1 or 2 gives half its light; -1 none.
    void weaken(int gun) { weak_ = gun; }

    // A tube made today: 300 cd/m2 of D65 white at full drive and contrast.
    static constexpr double kDesignWhite = 300.0;

private:
    double fraction(const LightControl& control) const;

    const Monitor& monitor_;
    LightControls controls_;
    Tube tube_;
    double level_ = 1.0;
    int weak_ = -1;
};

}  // namespace bus

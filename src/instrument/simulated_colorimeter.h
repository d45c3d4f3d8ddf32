// The simulated bench's light: the simulated monitor's tube
// (bus/crt_light.h), a colorimeter held against it, and the field the
// monitor shows, bound to the simulated monitor (the simulator's or the test
// I2C adapter's).
//
// The colorimeter is a good tristimulus one, as a technician's i1Display or
// Spyder is on a CRT: its readings scatter about the light by 0.0005 in x and
// y and 0.5 % in Y (one standard deviation; ten times as much with the
// noisy-meter fault), drawn from the unit's serial, so a run is the same
// every time. It integrates adaptively, longer on a darker field: 0.3 s plus
// 10 s times 1 cd/m2 over the field's luminance, at most 6 s, spent on the
// clock (the virtual one in tests).
#pragma once

#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "bus/crt_light.h"
#include "bus/faults.h"
#include "instrument/instrument.h"
#include "platform/outward.h"

namespace instrument {

class SimulatedBench {
public:
    // The tube of a unit with `serial` (bus::Tube::of) behind `monitor`'s
    // controls as `controls` name them, with the weak-gun and noisy-meter
    // faults of `faults`; its readings timed on `clock`. All outlive it.
    SimulatedBench(const bus::Monitor& monitor, const bus::LightControls& controls,
                   std::string_view serial, const bus::Faults& faults, pc::Clock& clock);
    // A tube of one's own (the benchmark's).
    SimulatedBench(const bus::Monitor& monitor, const bus::LightControls& controls,
                   const bus::Tube& tube, std::string_view serial, const bus::Faults& faults,
                   pc::Clock& clock);

    Colorimeter& colorimeter() { return *meter_; }
    Pattern& pattern() { return *pattern_; }
    bus::CrtLight& light() { return light_; }

    static constexpr double kXyRepeatability = 0.0005;
    static constexpr double kLuminanceRepeatability = 0.005;

private:
    bus::CrtLight light_;
    std::unique_ptr<Colorimeter> meter_;
    std::unique_ptr<Pattern> pattern_;
};

}  // namespace instrument

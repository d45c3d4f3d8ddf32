// The bench's light: the colorimeter the command line chooses and what puts
// the field on the monitor, built for the current model (FDATA, as loaded).
//
//   --colorimeter spotread[:OPTIONS]   ArgyllCMS's spotread (instrument/spotread.h)
//   --colorimeter sim                  the simulated monitor's light and meter
//                                      (instrument/simulated_colorimeter.h)
//   neither                            the simulated one on the simulator (--sim,
//                                      --i2c-sim); none on a real bus
//   --pattern-command CMD              the field by CMD (instrument/pattern_command.h);
//                                      without it the simulated monitor's own, or
//                                      nobody (the caller asks the technician)
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "app/bench/link.h"
#include "app/cli/options.h"
#include "instrument/instrument.h"
#include "instrument/simulated_colorimeter.h"
#include "platform/outward.h"

namespace app {

struct LightBench {
    instrument::Colorimeter* meter = nullptr;
    instrument::Pattern* pattern = nullptr;  // nullptr: nobody puts the field up
    // The simulated monitor's light, when the meter is the simulated one.
    instrument::SimulatedBench* simulated() { return simulated_.get(); }

    std::unique_ptr<instrument::SimulatedBench> simulated_;
    std::unique_ptr<instrument::Colorimeter> own_meter_;
    std::unique_ptr<instrument::Pattern> own_pattern_;
};

// The light of the bench for the unit `serial` (the simulated tube's), on
// `link`'s monitor, timed by `clock` (all outlive it); or why it cannot be
// had, in words a technician acts on (no program name, no line end): a bench
// fault. Without `meter` only what shows the fields (no colorimeter is
// opened or asked for).
std::variant<std::unique_ptr<LightBench>, std::string> open_light(const Options& options,
                                                                  Link& link, pc::Clock& clock,
                                                                  const std::string& serial,
                                                                  bool meter = true);

// The simulated light's controls for the current model: its codes and
// maxima of R-, G-, B-DRIVE and -BIAS, CONTRAST, BRIGHTNESS and SUB
// CONTRAST; a standard model's are the simulated monitor's own.
bus::LightControls model_light_controls();

}  // namespace app

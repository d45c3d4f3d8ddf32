// What the white balance's tests share: a model whose colour controls are
// the sample's (the standard codes, 3 colour settings), or a standard one,
// on the test machine with the simulated bench's light on its monitor.
#pragma once

#include <memory>
#include <string>

#include "app/bench/light_bench.h"
#include "bus/faults.h"
#include "instrument/simulated_colorimeter.h"
#include "model/fileio.h"
#include "support/harness.h"

namespace colour_kit {

// The sample model's colour controls: CONTRAST 12, BRIGHTNESS 10, R- G- B-
// DRIVE 16 18 1A, SUB CONTRAST F2 (127), R- G- B-BIAS 6C 6E 70, colour
// settings 1-3.
inline SFD factory_record() {
    SFD r{};
    const int codes[][3] = {{10, 0x12, 255}, {11, 0x10, 255}, {13, 0x16, 255}, {14, 0x18, 255},
                            {15, 0x1A, 255}, {16, 0xF2, 127}, {17, 0x6C, 255}, {18, 0x6E, 255},
                            {19, 0x70, 255}, {24, 0x14, 3}};
    for (const auto& c : codes) {
        r.ADJ_Data[0][c[0]] = static_cast<std::uint8_t>(c[1]);
        r.ADJ_Data[2][c[0]] = static_cast<std::uint8_t>(c[2]);
    }
    return r;
}

struct Bench {
    explicit Bench(const bus::Faults& faults = {}, bool standard = false,
                   const std::string& serial = "7A1K40322")
        : t(faults) {
        FDATA = standard ? standard_record() : factory_record();
        standard_model = standard;
        light = std::make_unique<instrument::SimulatedBench>(
            t.monitor(), app::model_light_controls(), serial, faults, t.clock);
    }
    test::TestMachine t;
    std::unique_ptr<instrument::SimulatedBench> light;
};

}  // namespace colour_kit

// The simulated colorimeter on the simulated monitor's tube: its scatter is
// the repeatability it claims (ten times that with the noisy-meter fault),
// it integrates longer on a darker field on the clock, and the simulated
// pattern changes what it reads.
#include "instrument/simulated_colorimeter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/harness.h"

namespace {

struct Scatter {
    double x = 0, y = 0, Y = 0;  // standard deviations; Y's relative
};

Scatter scatter_of(const bus::Faults& faults, int n = 400) {
    test::TestMachine t;
    instrument::SimulatedBench bench(t.monitor(), bus::standard_light_controls(), "7A1K40322",
                                     faults, t.clock);
    const bus::Tristimulus truth = bench.light().light();
    const instrument::Yxy real = instrument::yxy_of({truth.X, truth.Y, truth.Z});
    double sx = 0, sy = 0, sY = 0;
    for (int i = 0; i < n; ++i) {
        const auto r = std::get<instrument::Reading>(bench.colorimeter().read());
        sx += std::pow(r.yxy.x - real.x, 2);
        sy += std::pow(r.yxy.y - real.y, 2);
        sY += std::pow(r.yxy.Y / real.Y - 1, 2);
    }
    return {std::sqrt(sx / n), std::sqrt(sy / n), std::sqrt(sY / n)};
}

TEST(SimulatedColorimeter, ScattersByItsRepeatability) {
    const Scatter good = scatter_of({});
    EXPECT_NEAR(good.x, 0.0005, 0.0001);
    EXPECT_NEAR(good.y, 0.0005, 0.0001);
    EXPECT_NEAR(good.Y, 0.005, 0.001);
    bus::Faults noisy;
    noisy.noisy_meter = true;
    const Scatter bad = scatter_of(noisy);
    EXPECT_NEAR(bad.x, 0.005, 0.001);
    EXPECT_NEAR(bad.Y, 0.05, 0.01);
}

TEST(SimulatedColorimeter, IntegratesLongerOnADarkerFieldOnTheClock) {
    test::TestMachine t;
    instrument::SimulatedBench bench(t.monitor(), bus::standard_light_controls(), "7A1K40322", {},
                                     t.clock);
    auto timed = [&](const instrument::Field& field) {
        EXPECT_EQ(bench.pattern().show(field), "");
        const auto before = t.clock.now();
        const auto r = std::get<instrument::Reading>(bench.colorimeter().read());
        EXPECT_EQ(t.clock.now() - before, r.integration);
        return r;
    };
    const instrument::Reading white = timed(instrument::Field::white());
    const instrument::Reading grey = timed(instrument::Field::grey(20));
    EXPECT_GT(white.yxy.Y, 20 * grey.yxy.Y);  // 0.2^2.4 of white, about 2 %
    EXPECT_GE(white.integration, std::chrono::milliseconds(300));
    EXPECT_GT(grey.integration, 3 * white.integration);
    EXPECT_LE(grey.integration, std::chrono::seconds(6));
}

}  // namespace

// The light of the simulated monitor's tube: the design's white, the guns'
// gamma and cut-off, the controls read from the monitor as the bus set them,
// each tube aged by its serial.
#include "bus/crt_light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "link/ddcci.h"
#include "support/harness.h"

namespace {

struct Tube : testing::Test {
    // Full drives and contrast, brightness and black levels at the middle of
    // their ranges: the design's white.
    void full_white() {
        for (unsigned char code : {0x16, 0x18, 0x1A}) set_vcp_standard(code, 255);
        set_vcp_standard(0x12, 100);
        set_vcp_standard(0x10, 50);
        for (unsigned char code : {0x6C, 0x6E, 0x70}) set_vcp_standard(code, 128);
    }
    double x() const {
        const bus::Tristimulus l = light.light();
        return l.X / (l.X + l.Y + l.Z);
    }
    double y() const {
        const bus::Tristimulus l = light.light();
        return l.Y / (l.X + l.Y + l.Z);
    }
    test::TestMachine t;
    bus::CrtLight light{t.monitor(), bus::standard_light_controls(), bus::Tube{}};
};

TEST_F(Tube, ANewTubeGivesTheDesignsD65White) {
    full_white();
    EXPECT_NEAR(light.light().Y, bus::CrtLight::kDesignWhite, 1.5);
    EXPECT_NEAR(x(), 0.3127, 0.0005);
    EXPECT_NEAR(y(), 0.3290, 0.0005);
}

// Each gun follows its drive and the field's level through the gamma; the
// guns add.
TEST_F(Tube, TheGunsFollowTheirDriveThroughTheGamma) {
    full_white();
    const auto full = light.gun_luminance();
    light.show(0.5);
    const auto half = light.gun_luminance();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(half[i] / full[i], std::pow(0.5, 2.4), 0.003) << i;
    light.show(1.0);
    set_vcp_standard(0x1A, 128);  // blue at about half
    const auto less_blue = light.gun_luminance();
    EXPECT_NEAR(less_blue[2] / full[2], std::pow(128.0 / 255, 2.4), 0.003);
    EXPECT_DOUBLE_EQ(less_blue[0], full[0]);
    EXPECT_NEAR(light.light().Y, less_blue[0] + less_blue[1] + less_blue[2], 1e-9);
}

// Black is black at the middle of brightness and bias; a gun's bias raised
// lifts its own light alone off cut-off.
TEST_F(Tube, BiasAndBrightnessMoveTheCutOff) {
    full_white();
    set_vcp_standard(0x6C, 127);
    set_vcp_standard(0x6E, 127);
    set_vcp_standard(0x70, 127);
    light.show(0.0);
    EXPECT_EQ(light.light().Y, 0.0);
    set_vcp_standard(0x6C, 255);
    const auto lifted = light.gun_luminance();
    EXPECT_GT(lifted[0], 0.0);
    EXPECT_EQ(lifted[1], 0.0);
    EXPECT_EQ(lifted[2], 0.0);
    set_vcp_standard(0x10, 100);  // brightness lifts all three
    for (double g : light.gun_luminance()) EXPECT_GT(g, 0.0);
}

// The weak-gun fault halves that gun's light.
TEST_F(Tube, AWeakGunGivesHalfItsLight) {
    full_white();
    const auto before = light.gun_luminance();
    light.weaken(1);
    const auto after = light.gun_luminance();
    EXPECT_DOUBLE_EQ(after[1], before[1] * 0.5);
    EXPECT_DOUBLE_EQ(after[0], before[0]);
}

TEST(TubeOfSerial, IsTheSameTubeEveryTimeAndAgedWithinTheSpread) {
    const bus::Tube a = bus::Tube::of("7A1K40322");
    const bus::Tube again = bus::Tube::of("7A1K40322");
    EXPECT_EQ(a.age, again.age);
    EXPECT_EQ(a.gamma, again.gamma);
    EXPECT_EQ(a.phosphor, again.phosphor);
    std::set<double> reds;
    for (int n = 0; n < 200; ++n) {
        const bus::Tube t = bus::Tube::of("7A1K" + std::to_string(40000 + n));
        for (double age : t.age) {
            EXPECT_GE(age, 0.7);
            EXPECT_LE(age, 1.3);
        }
        EXPECT_GE(t.gamma, 2.3);
        EXPECT_LE(t.gamma, 2.5);
        EXPECT_NEAR(t.phosphor[2][1], 0.070, 0.003);
        reds.insert(t.age[0]);
    }
    EXPECT_EQ(reds.size(), 200u);  // each its own
    const bus::Tube fresh = bus::Tube::of("7A1K40322", 0.0);
    EXPECT_EQ(fresh.age, (std::array<double, 3>{1.0, 1.0, 1.0}));
}

}  // namespace

// The white balance on the simulated monitor's tube and colorimeter, on the
// virtual clock: it reaches its targets in a few readings, within the
// controls' ranges, and stores as the colour drive screen stores; a weak gun
// ends it with the reason a technician acts on; a standard model is balanced
// at two points.
#include "colour/white_balance.h"

#include <gtest/gtest.h>

#include "bus/faults.h"

#include <cmath>

#include "align/bars.h"
#include "colour_kit.h"

namespace {

using colour::Balance;
using colour_kit::Bench;

colour::Balance balance(Bench& b, colour::Target target, int colour_setting = 1) {
    colour::BalanceRequest request;
    request.colour = colour_setting;
    request.target = target;
    request.meter = &b.light->colorimeter();
    request.pattern = &b.light->pattern();
    colour::Balance result;
    const test::RunResult run =
        b.t.run([&] { result = colour::white_balance(request, b.t.clock); });
    EXPECT_EQ(run.end, test::End::Returned) << run;
    return result;
}

// The truth of the tube at the end, without the meter's scatter.
instrument::Yxy light_of(Bench& b) {
    const bus::Tristimulus t = b.light->light().light();
    return instrument::yxy_of({t.X, t.Y, t.Z});
}

colour::Target target(double x, double y, std::optional<double> luminance = std::nullopt) {
    colour::Target t;
    t.x = x;
    t.y = y;
    t.luminance = luminance;
    return t;
}

// Tubes of several serials, at 9300 K and 6500 K, with and without a
// luminance: balanced in a few readings, the light itself (not only the
// last reading) within the tolerance, every value sent within its range, the
// monitor holding the drives, the colour store sent once with the colour
// number, and the drives left in adjdat for the colour drive screen.
TEST(WhiteBalance, ReachesTheTargetWithinTheControlsAndStoresTheSetting) {
    struct Case {
        const char* serial;
        colour::Target target;
    };
    for (const Case& c :
         {Case{"7A1K40322", target(0.2831, 0.2971, 70)},
          Case{"7A1K40323", target(0.3127, 0.3290, 80)}, Case{"7A1K99999", target(0.2831, 0.2971)},
          Case{"SN-1", target(0.3000, 0.3150, 60)}}) {
        SCOPED_TRACE(c.serial);
        Bench b({}, false, c.serial);
        const Balance r = balance(b, c.target, 2);
        ASSERT_EQ(r.outcome, Balance::Outcome::Balanced) << r.reason;
        EXPECT_LE(r.readings.size(), 6u);
        EXPECT_TRUE(r.readings.back().within);
        const instrument::Yxy light = light_of(b);
        EXPECT_NEAR(light.x, c.target.x, c.target.tolerance);
        EXPECT_NEAR(light.y, c.target.y, c.target.tolerance);
        if (c.target.luminance) {
            EXPECT_NEAR(light.Y / *c.target.luminance, 1.0, 0.03);
        }
        for (const colour::SentValue& s : r.sent) {
            if (s.index < 0) continue;
            EXPECT_LE(s.value, 255u);
            EXPECT_TRUE(s.acknowledged);
        }
        const std::uint8_t codes[3] = {0x16, 0x18, 0x1A};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(b.t.monitor().control(codes[i]), r.drives[i]) << i;
            EXPECT_EQ(adjdat[13 + i], r.drives[i]) << i;
        }
        EXPECT_EQ(b.t.monitor().factory().colour_stores, 1);
        EXPECT_EQ(b.t.monitor().factory().last_colour, 2);
        EXPECT_TRUE(r.stored);
        EXPECT_EQ(r.sent.back().code, 0xEB);
        // Each reading took its integration time and more on the clock.
        EXPECT_GT(r.took, r.readings.size() * std::chrono::milliseconds(300));
    }
}

// A value goes to the monitor only after the one before has had its pause,
// and the drives start where the program holds them.
TEST(WhiteBalance, StartsFromTheProgramsValuesOnAFactoryModel) {
    Bench b;
    adjdat[13] = 150;  // R-DRIVE, as the colour drive screen left it; the others none
    const Balance r = balance(b, target(0.2831, 0.2971, 70));
    ASSERT_GE(r.sent.size(), 3u);
    EXPECT_EQ(r.sent[0].value, 150u);
    EXPECT_EQ(r.sent[1].value, 127u);  // the middle of 0-255
    EXPECT_EQ(r.readings.front().values, (std::array<int, 3>{150, 127, 127}));
}

// Blue too weak for the luminance asked: the balance ends with the drive at
// its maximum and the reason; nothing is stored. Without a luminance of its
// own the same tube is balanced at the white its blue gun can give.
TEST(WhiteBalance, AWeakGunFailsWithTheReasonOrLowersTheWhite) {
    bus::Faults weak;
    weak.weak_gun = 2;
    {
        Bench b(weak);
        const Balance r = balance(b, target(0.2831, 0.2971, 120));
        ASSERT_EQ(r.outcome, Balance::Outcome::NotReached);
        EXPECT_TRUE(r.reason.starts_with("B-DRIVE at its maximum 255: blue ")) << r.reason;
        EXPECT_TRUE(r.reason.ends_with(" % short of the target; the blue gun is weak")) << r.reason;
        EXPECT_EQ(r.drives[2], 255);
        // How far short: the blue the target needs (blue gives 11.3 % of
        // 9300 K white on P22) against what the gun gives at its maximum.
        const int said = std::stoi(r.reason.substr(r.reason.find("blue ") + 5));
        const double needed = 120 * 0.1128;
        EXPECT_NEAR(said, (1 - b.light->light().gun_luminance()[2] / needed) * 100, 6);
        EXPECT_EQ(b.t.monitor().factory().colour_stores, 0);
        EXPECT_FALSE(r.stored);
        EXPECT_LE(r.readings.size(), 4u);
    }
    {
        Bench b(weak);
        adjdat[13] = adjdat[14] = adjdat[15] = 250;  // a bright white to begin with
        const Balance r = balance(b, target(0.2831, 0.2971));
        ASSERT_EQ(r.outcome, Balance::Outcome::Balanced) << r.reason;
        ASSERT_TRUE(r.lowered_to);
        EXPECT_LT(*r.lowered_to, r.readings.front().reading.yxy.Y);
    }
}

// Asked for more light than any gun gives, every drive ends at its maximum:
// the reason names the gun furthest short, the weak one, not red for being
// the first.
TEST(WhiteBalance, AllGunsShortNameTheGunFurthestShort) {
    for (int gun : {1, 2}) {
        SCOPED_TRACE(gun);
        bus::Faults weak;
        weak.weak_gun = gun;
        Bench b(weak);
        const Balance r = balance(b, target(0.2831, 0.2971, 400));
        ASSERT_EQ(r.outcome, Balance::Outcome::NotReached);
        EXPECT_EQ(r.drives, (std::array<int, 3>{255, 255, 255}));
        const char* names[3] = {"red", "green", "blue"};
        EXPECT_TRUE(r.reason.ends_with(std::string("; the ") + names[gun] + " gun is weak"))
            << r.reason;
    }
}

// A standard model: drives at white, black levels at a grey of 20 %, white
// again; stored by the standard save once.
TEST(WhiteBalance, AStandardModelIsBalancedAtTwoPoints) {
    Bench b({}, true);
    const Balance r = balance(b, target(0.2831, 0.2971, 60));
    ASSERT_EQ(r.outcome, Balance::Outcome::Balanced) << r.reason;
    EXPECT_TRUE(r.two_point);
    bool grey = false;
    for (const colour::BalanceReading& reading : r.readings)
        grey = grey ||
               (reading.stage == colour::Stage::BlackLevels &&
                reading.field.kind == instrument::Field::Kind::Grey && reading.field.percent == 20);
    EXPECT_TRUE(grey);
    EXPECT_EQ(r.readings.back().stage, colour::Stage::Drives);
    EXPECT_TRUE(r.readings.back().within);
    const std::uint8_t biases[3] = {0x6C, 0x6E, 0x70};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(b.t.monitor().standard_value(biases[i]), r.black_levels[i]) << i;
    EXPECT_EQ(b.t.monitor().standard_stores(), 1);
    EXPECT_EQ(b.t.monitor().factory().colour_stores, 0);
    EXPECT_LE(r.readings.size(), 12u);
}

// A standard model is stored as the screens store it: by the save its
// capabilities list (here Save Current Settings, command 0C), and where they
// list none, not at all, which the balance says.
TEST(WhiteBalance, AStandardModelIsStoredByTheSaveItsCapabilitiesList) {
    {
        Bench b({}, true);
        const Balance r = balance(b, target(0.2831, 0.2971, 60));
        ASSERT_EQ(r.outcome, Balance::Outcome::Balanced) << r.reason;
        EXPECT_TRUE(r.stored);
        EXPECT_FALSE(r.not_kept);
        ASSERT_FALSE(r.sent.empty());
        EXPECT_EQ(r.sent.back().code, 0x0C);
        EXPECT_EQ(b.t.monitor().standard_stores(), 1);
    }
    {
        Bench b(std::get<bus::Faults>(bus::parse_faults("caps-shape=garbage")), true);
        const Balance r = balance(b, target(0.2831, 0.2971, 60));
        ASSERT_EQ(r.outcome, Balance::Outcome::Balanced) << r.reason;
        EXPECT_FALSE(r.stored);
        EXPECT_TRUE(r.not_kept);
        EXPECT_EQ(b.t.monitor().standard_stores(), 0);
    }
}

// Stopped after its first reading: the values stay as sent, nothing stored.
TEST(WhiteBalance, StoppedByItsCallerStoresNothing) {
    Bench b;
    colour::BalanceRequest request;
    request.target = target(0.2831, 0.2971, 70);
    request.meter = &b.light->colorimeter();
    request.progress = [](const Balance& so_far) { return so_far.readings.empty(); };
    Balance r;
    b.t.run([&] { r = colour::white_balance(request, b.t.clock); });
    EXPECT_EQ(r.outcome, Balance::Outcome::Stopped);
    EXPECT_EQ(r.readings.size(), 1u);
    EXPECT_EQ(b.t.monitor().factory().colour_stores, 0);
    EXPECT_EQ(b.t.monitor().control(0x16), 127);
}

// A colorimeter that gives no reading ends the balance with its reason.
TEST(WhiteBalance, AnInstrumentFaultEndsIt) {
    struct Failing : instrument::Colorimeter {
        std::string name() const override { return "failing"; }
        instrument::Result read() override { return instrument::Fault{"the meter is dark"}; }
    } failing;
    Bench b;
    colour::BalanceRequest request;
    request.target = target(0.2831, 0.2971);
    request.meter = &failing;
    Balance r;
    b.t.run([&] { r = colour::white_balance(request, b.t.clock); });
    EXPECT_EQ(r.outcome, Balance::Outcome::InstrumentFault);
    EXPECT_EQ(r.reason, "the meter is dark");
    EXPECT_EQ(b.t.monitor().factory().colour_stores, 0);
}

TEST(WhiteBalance, RefusesAColourSettingTheModelHasNot) {
    Bench b;
    EXPECT_EQ(colour::balance_refusal(1), "");
    EXPECT_EQ(colour::balance_refusal(3), "");
    EXPECT_EQ(colour::balance_refusal(4), "the model's colour settings are 1 to 3");
    EXPECT_EQ(colour::balance_refusal(0), "the model's colour settings are 1 to 3");
    FDATA.ADJ_Data[0][14] = 0;
    EXPECT_EQ(colour::balance_refusal(1), "the model has no G-DRIVE to balance with");
    FDATA = standard_record();
    standard_model = true;
    EXPECT_EQ(colour::balance_refusal(2), "the model has one colour setting: 1");
}

}  // namespace

// The restorer's balance screen on the test machine: its frames, title,
// target and readings, the outcome and the key that leaves; Esc stopping the
// balance with the values left as sent; the technician asked for the field
// when nothing puts it up.
#include "colour/balance_screen.h"

#include <gtest/gtest.h>

#include "colour_kit.h"
#include "platform/keys.h"
#include "support/screen_kit.h"

namespace {

using colour::Balance;
using colour_kit::Bench;
using namespace std::chrono_literals;

constexpr std::uint16_t kEsc = 27, kEnter = 13;

colour::BalanceRequest request_for(Bench& b, bool with_pattern = true) {
    colour::BalanceRequest r;
    r.colour = 1;
    r.target.x = 0.2831;
    r.target.y = 0.2971;
    r.target.luminance = 70;
    r.meter = &b.light->colorimeter();
    r.pattern = with_pattern ? &b.light->pattern() : nullptr;
    return r;
}

const colour::BalanceScreen kScreen{"CM1795.DAT", "7A1K40322", "the simulated colorimeter"};

TEST(BalanceScreen, ShowsTheTargetEachReadingAndTheOutcomeInTheProgramsFrames) {
    Bench b;
    // The key that leaves, once the balance is over (a key typed while it
    // runs is read and dropped, all but Esc).
    b.t.keys.type_after(100s, kEnter);
    Balance result;
    const test::RunResult run =
        b.t.run([&] { result = colour::balance_screen(request_for(b), kScreen, b.t.clock); });
    ASSERT_EQ(run.end, test::End::Returned) << run;
    ASSERT_EQ(result.outcome, Balance::Outcome::Balanced) << result.reason;
    EXPECT_EQ(b.t.keys.remaining(), 0u);

    test::Painter p;
    for (int row = 1; row <= 25; ++row) p.put(1, row, std::string(80, ' '), 0x77);
    p.put(19, 1, "<< IIC ADJUSTMENT  BALANCE :  CM1795.DAT  >>", 0x75);
    p.frame(1, 3, 80, 6, 0x1F);
    p.frame(1, 7, 80, 21, 0x1F);
    p.frame(1, 22, 80, 24, 0x1F);
    EXPECT_TRUE(test::same_cells(b.t, p.cells, 1, 1, 80, 1));
    for (int row : {3, 6, 7, 21, 22, 24})
        EXPECT_TRUE(test::same_cells(b.t, p.cells, 1, row, 80, row)) << row;
    EXPECT_TRUE(test::same_cells(b.t, p.cells, 1, 4, 1, 24));
    EXPECT_TRUE(test::same_cells(b.t, p.cells, 80, 4, 80, 24));

    EXPECT_EQ(b.t.text(3, 4, 76),
              " COLOUR 1   TARGET  x 0.2831  y 0.2971  Y 70.0 cd/m2   WITHIN 0.0020, 3 %   ");
    EXPECT_EQ(b.t.text(3, 5, 60).substr(0, 57),
              " METER  the simulated colorimeter   UNIT  7A1K40322      ");
    EXPECT_EQ(b.t.text(3, 8, 71), colour::kBalanceHeading);
    // A row a reading, the last (within the tolerance) in green.
    const std::size_t n = result.readings.size();
    EXPECT_EQ(b.t.text(3, 9, 10), "  1  white");
    EXPECT_EQ(b.t.text(3, 8 + static_cast<int>(n), 5), "  " + std::to_string(n) + "  ");
    EXPECT_EQ(b.t.attr(10, 8 + static_cast<int>(n)), 0x1A);
    EXPECT_EQ(b.t.attr(10, 9), 0x1F);
    EXPECT_TRUE(b.t.text(3, 19, 76).starts_with(" DRIVES  R " + std::to_string(result.drives[0])));
    EXPECT_TRUE(b.t.text(3, 20, 76).starts_with(" BALANCED, stored in colour setting 1:"));
    EXPECT_EQ(b.t.attr(4, 20), 0x1A);
    EXPECT_EQ(b.t.text(3, 23, 70), colour::kLeaveKeys);
}

// Esc while the balance runs: it stops after the reading under way, nothing
// is stored, the values stay as sent, and the screen says so.
TEST(BalanceScreen, EscStopsWithTheValuesLeftAsSent) {
    Bench b;
    b.t.keys.type_after(300ms, kEsc);  // during the first reading's integration
    b.t.keys.type(kEnter);
    Balance result;
    b.t.run([&] { result = colour::balance_screen(request_for(b), kScreen, b.t.clock); });
    EXPECT_EQ(result.outcome, Balance::Outcome::Stopped);
    EXPECT_EQ(result.readings.size(), 1u);
    EXPECT_EQ(b.t.monitor().factory().colour_stores, 0);
    EXPECT_EQ(b.t.monitor().control(0x16), result.drives[0]);
    EXPECT_TRUE(b.t.text(3, 20, 76).starts_with(
        " STOPPED: the values are left as they were sent, nothing is stored"));
    EXPECT_EQ(b.t.attr(4, 20), 0x1E);
}

// The program ended in the middle of the balance (the terminal hung up:
// an exception out of the screen): the caller still has the readings taken
// and the values sent, as stopped; ended at the key that leaves, the
// balance as it ended.
TEST(BalanceScreen, WhatWasDoneOutlivesAnEndInTheMiddle) {
    struct HangsUp : instrument::Colorimeter {
        instrument::Colorimeter& meter;
        int readings = 0;
        explicit HangsUp(instrument::Colorimeter& m) : meter(m) {}
        std::string name() const override { return meter.name(); }
        instrument::Result read() override {
            if (++readings == 2) throw pc::ProgramExit{129};
            return meter.read();
        }
    };
    {
        Bench b;
        HangsUp meter(b.light->colorimeter());
        colour::BalanceRequest request = request_for(b);
        request.meter = &meter;
        Balance so_far;
        colour::BalanceScreen screen = kScreen;
        screen.so_far = &so_far;
        const test::RunResult run =
            b.t.run([&] { colour::balance_screen(request, screen, b.t.clock); });
        EXPECT_EQ(run.end, test::End::Exited) << run;
        EXPECT_EQ(so_far.outcome, Balance::Outcome::Stopped);
        ASSERT_EQ(so_far.readings.size(), 1u);
        EXPECT_FALSE(so_far.sent.empty());
    }
    {
        Bench b;  // no key to leave with: the screen ends at its last wait
        Balance so_far;
        colour::BalanceScreen screen = kScreen;
        screen.so_far = &so_far;
        const test::RunResult run =
            b.t.run([&] { colour::balance_screen(request_for(b), screen, b.t.clock); });
        EXPECT_NE(run.end, test::End::Returned) << run;
        EXPECT_EQ(so_far.outcome, Balance::Outcome::Balanced) << so_far.reason;
        EXPECT_TRUE(so_far.stored);
    }
}

// Nothing puts the field up: the screen asks for it, Enter goes on, Esc
// stops there.
TEST(BalanceScreen, AsksTheTechnicianForTheFieldWithoutAPattern) {
    {
        Bench b;
        // White is up a second later (after the wait for the monitor, which
        // reads the keys for Esc).
        b.t.keys.type_after(1s, kEnter);
        b.t.keys.type_after(100s, kEnter);  // leave
        Balance result;
        b.t.run(
            [&] { result = colour::balance_screen(request_for(b, false), kScreen, b.t.clock); });
        EXPECT_EQ(result.outcome, Balance::Outcome::Balanced) << result.reason;
    }
    {
        Bench b;
        b.t.keys.type_after(1s, kEsc);
        b.t.keys.type_after(1s, kEnter);
        Balance result;
        b.t.run(
            [&] { result = colour::balance_screen(request_for(b, false), kScreen, b.t.clock); });
        EXPECT_EQ(result.outcome, Balance::Outcome::Stopped);
        EXPECT_TRUE(result.readings.empty());
    }
}

TEST(BalanceScreen, TheAskForTheFieldIsOnTheScreen) {
    Bench b;
    Balance result;
    // No key: the run stops at the question, which is on the screen.
    const test::RunResult run = b.t.run(
        [&] { result = colour::balance_screen(request_for(b, false), kScreen, b.t.clock); });
    EXPECT_EQ(run.end, test::End::Stopped);
    EXPECT_TRUE(b.t.text(3, 20, 76).starts_with(" Put white up on the monitor, then Enter"));
    EXPECT_EQ(b.t.text(3, 23, 72), colour::kShowFieldKeys);  // 72 wide
}

}  // namespace

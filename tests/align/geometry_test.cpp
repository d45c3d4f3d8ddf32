// The geometry and tilt screens on the simulated monitor: the mode prompt,
// seeding, the screen drawn, what is sent on every pass, Enter and Esc.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "align/dataout.h"
#include "align_kit.h"
#include "model/fileio.h"
#include "platform/keys.h"
#include "platform/machine.h"

namespace {

using namespace pc::key;
using test::code_of;
using test::milliseconds;
using test::Sent;

struct Geometry : testing::Test, test::ScreenMachine {};

std::uint16_t ch(char c) { return from_ascii(c); }

TEST_F(Geometry, EscAtTheModePromptLeavesAtOnce) {
    mode_no = 4;
    t.type({kEsc});
    run(fos_adj);
    EXPECT_TRUE(t.monitor().record().empty());
    EXPECT_EQ(mode_no, 4);
    EXPECT_TRUE(area_cleared());
    // The prompt's cells left of the area are put back (the work area's frame).
    EXPECT_EQ(t.text(1, 18, 1), "║");
    EXPECT_EQ(t.attr(30, 18), 0x71);
}

TEST(GeometryEntry, ModesWithoutValuesAreRefusedAsEscIs) {
    // 31 has no row; 65535 comes back from the entry as -1, 65536 as 0.
    for (const char* typed : {"31", "99", "65535", "65536", "0"}) {
        test::ScreenMachine f;
        mode_no = 1;
        f.t.type({kBackspace});
        f.t.type_text(typed);
        f.t.type({kEnter});
        f.run(fos_adj);
        EXPECT_TRUE(f.t.monitor().record().empty()) << typed;
        EXPECT_EQ(mode_no, 1) << typed;
        EXPECT_TRUE(f.area_cleared()) << typed;
    }
}

TEST_F(Geometry, Mode1IsRow0AndTheScreenShowsSixBars) {
    adjport[0] = 2;
    adjportold[0] = 2;
    t.type({kEnter});  // the default, mode 1
    t.type({kEsc});
    hooked.before = [&](int n) {
        if (n != 1) return;  // the screen waits for its first key
        EXPECT_TRUE(framed(33, 6, 77, 21, 44, "<< FOS  ADJUSTMENT >>"));
        const char* titles[6] = {" H-POSI ", " H-SIZE ", " V-POSI ",
                                 " V-SIZE ", " S_PCC ",  " TRAPEZOID "};
        const char* values[6] = {"100", "110", "120", "130", "140", "150"};
        for (int p = 0; p < 6; ++p) {
            int row = 9 + 2 * p;
            EXPECT_EQ(t.text(53, row - 1, static_cast<int>(std::string(titles[p]).size())),
                      titles[p]);
            EXPECT_EQ(value_at(row), values[p]);
            // The selected bar (position 2) bright, its value and title
            // blinking; the others white on blue under black-on-cyan titles.
            EXPECT_EQ(t.attr(43, row), p == 2 ? 0x1F : 0x17) << p;
            EXPECT_EQ(t.attr(38, row), p == 2 ? 0x9F : 0x17) << p;
            EXPECT_EQ(t.attr(53, row - 1), p == 2 ? 0x9F : 0x30) << p;
        }
    };
    run(fos_adj);
    EXPECT_EQ(mode_no, 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(adjdat[i], FDATA.Cal_Mnt[0][i]);
    EXPECT_EQ(sent(), (std::vector<Sent>{{code_of(2), 120}}));
    EXPECT_TRUE(area_cleared());
}

TEST_F(Geometry, Mode2AddsRow1AndEnterKeepsNothingButSendsTheStore) {
    t.type({kBackspace, ch('2'), kEnter});
    t.type({kRight, kEnter});  // H-POSI 101 -> 102
    run(fos_adj);
    EXPECT_EQ(mode_no, 2);
    const int seeded[6] = {101, 108, 123, 126, 145, 144};
    EXPECT_EQ(adjdat[0], 102);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(adjdat[i], seeded[i]);
    const std::int16_t row0[6] = {100, 110, 120, 130, 140, 150};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(FDATA.Cal_Mnt[0][i], row0[i]);
    EXPECT_EQ(sent().back(), (Sent{0xEA, 0}));
    EXPECT_EQ(t.monitor().factory().geometry_stores, 1);
}

TEST_F(Geometry, Mode1VSizePlus3AndEnterKeepsTheValuesInRow0) {
    t.type({kEnter, kDown, kDown, kDown, kRight, kRight, kRight, kEnter});
    run(fos_adj);
    const std::int16_t row0[6] = {100, 110, 120, 133, 140, 150};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(FDATA.Cal_Mnt[0][i], row0[i]) << i;
    std::vector<Sent> s = sent();
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[s.size() - 2], (Sent{code_of(3), 133}));
    EXPECT_EQ(s.back(), (Sent{0xEA, 0}));
    // Its 5 ms, then the monitor's 150 ms to store.
    std::vector<milliseconds> tail(t.clock.sleeps.end() - 2, t.clock.sleeps.end());
    EXPECT_EQ(tail, (std::vector<milliseconds>{milliseconds(5), milliseconds(150)}));
    // Row 0 is the base of every mode: mode 2 now seeds from it.
    EXPECT_EQ(t.monitor().control(code_of(3)), 133);
    t.type({kBackspace, ch('2'), kEnter, kEsc});
    run(fos_adj);
    EXPECT_EQ(adjdat[3], 129);
}

TEST_F(Geometry, EscAfterChangesKeepsNothingAndStoresNothing) {
    t.type({kEnter, kPgUp, kRight, kEsc});
    run(fos_adj);
    EXPECT_EQ(FDATA.Cal_Mnt[0][0], 100);
    EXPECT_EQ(t.monitor().factory().geometry_stores, 0);
    EXPECT_EQ(sent().back(), (Sent{code_of(0), 111}));
    EXPECT_EQ(t.monitor().control(code_of(0)), 111);  // the monitor keeps the last value
}

TEST_F(Geometry, EveryPassSendsTheSelectedControlsValue) {
    // Right, Down, a key without meaning, Up: every key value is a pass,
    // the 0 of each extended key included.
    t.type({kEnter, kRight, kDown, ch('a'), kUp, kEsc});
    run(fos_adj);
    EXPECT_EQ(sent(), (std::vector<Sent>{{code_of(0), 100},
                                         {code_of(0), 100},
                                         {code_of(0), 101},
                                         {code_of(0), 101},
                                         {code_of(1), 110},
                                         {code_of(1), 110},
                                         {code_of(1), 110},
                                         {code_of(0), 101}}));
    // Each message with its 5 ms and the 30 ms after it.
    std::vector<milliseconds> sleeps = t.clock.sleeps;
    std::vector<milliseconds> expected{milliseconds(5)};  // the presence check
    for (int i = 0; i < 8; ++i) {
        expected.push_back(milliseconds(5));
        expected.push_back(milliseconds(30));
    }
    EXPECT_EQ(sleeps, expected);
}

TEST_F(Geometry, AValueAboveTheMaximumIsSentAsItsLowByte) {
    FDATA.Cal_Mnt[0][0] = 300;  // seeded unlimited
    t.type({kEnter, kLeft, kEsc});
    run(fos_adj);
    EXPECT_EQ(sent(),
              (std::vector<Sent>{
                  {code_of(0), 300 & 0xFF}, {code_of(0), 300 & 0xFF}, {code_of(0), 299 & 0xFF}}));
}

TEST_F(Geometry, ReopeningSelectsTheBarLeftSelected) {
    t.type({kEnter, kDown, kDown, kEsc});
    run(fos_adj);
    EXPECT_EQ(adjport[0], 2);
    std::size_t before = sent().size();
    t.type({kEnter, kEsc});
    run(fos_adj);
    ASSERT_EQ(sent().size(), before + 1);
    EXPECT_EQ(sent().back(), (Sent{code_of(2), 120}));
}

// When the selection arrives at p, the two bars next to it are drawn again
// unselected and p itself bright; no other bar is drawn.
TEST(GeometrySelection, TheBarsNextToTheNewSelectionAreRedrawn) {
    struct Case {
        int from;
        std::uint16_t key;
        int to;
        std::vector<int> redrawn;
    };
    const Case cases[] = {
        {5, kDown, 0, {0, 1, 5}}, {0, kDown, 1, {0, 1, 2}}, {1, kDown, 2, {1, 2, 3}},
        {2, kDown, 3, {2, 3, 4}}, {3, kDown, 4, {3, 4, 5}}, {4, kDown, 5, {0, 4, 5}},
        {1, kUp, 0, {0, 1, 5}},   {0, kUp, 5, {0, 4, 5}},   {5, kUp, 4, {3, 4, 5}},
    };
    for (const Case& c : cases) {
        test::ScreenMachine f;
        adjport[0] = adjportold[0] = c.from;
        f.t.type({kEnter, c.key, kEsc});
        // Marked before the arrow, looked at before Esc.
        std::vector<bool> drawn = f.run_watching_titles(fos_adj, 6, 1);
        for (int p = 0; p < 6; ++p) {
            bool expected = std::find(c.redrawn.begin(), c.redrawn.end(), p) != c.redrawn.end();
            EXPECT_EQ(drawn[p], expected) << "from " << c.from << " to " << c.to << ": bar " << p;
        }
        EXPECT_EQ(adjport[0], c.to);
        EXPECT_EQ(adjportold[0], c.to);
    }
}

struct Tilt : testing::Test, test::ScreenMachine {};

TEST_F(Tilt, HalfTheMaximumIsSentBeforeAnythingIsDrawn) {
    FDATA.ADJ_Data[2][21] = 255;
    adjdat[21] = 200;  // from an earlier visit: not kept
    // At every pause: what the monitor had by then, and whether the frame
    // was drawn.
    struct Shown {
        std::size_t messages;
        bool frame;
    };
    std::vector<Shown> shown;
    test::WatchedClock watch(t.clock, [&] {
        shown.push_back({sent().size(), t.ch(33, 15) == 0xC9});
    });
    t.machine.devices().clock = &watch;
    t.type({kEsc});
    run(tilt_adj);
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent().front(), (Sent{code_of(21), 127}));
    bool sent_undrawn = false;
    for (const Shown& s : shown) {
        if (s.frame) {
            EXPECT_GE(s.messages, 1u);
        }
        sent_undrawn = sent_undrawn || (s.messages == 1 && !s.frame);
    }
    EXPECT_TRUE(sent_undrawn);
}

TEST_F(Tilt, TheScreenAndItsBar) {
    FDATA.ADJ_Data[2][21] = 127;
    t.type({kEsc});
    hooked.before = [&](int) {
        EXPECT_TRUE(framed(33, 15, 78, 21, 46, "<< TILT ADJUSTMENT >>"));
        EXPECT_EQ(t.text(53, 17, 6), " TILT ");
        EXPECT_EQ(t.attr(53, 17), 0x30);
        EXPECT_EQ(value_at(18), " 63");
        EXPECT_EQ(t.attr(43, 18), 0x1F);
    };
    run(tilt_adj);
    EXPECT_TRUE(area_cleared());
}

TEST_F(Tilt, TheValueIsSentAfterEveryKeyAndEnterStores) {
    t.type({kRight, ch('a'), kLeft, kLeft, kEnter});
    run(tilt_adj);
    const int c = code_of(21);
    EXPECT_EQ(sent(), (std::vector<Sent>{{c, 127},
                                         {c, 127},
                                         {c, 128},
                                         {c, 128},
                                         {c, 128},
                                         {c, 127},
                                         {c, 127},
                                         {c, 126},
                                         {c, 126},
                                         {0xEC, 0}}));
    EXPECT_EQ(t.monitor().factory().stores, 1);
    std::vector<milliseconds> tail(t.clock.sleeps.end() - 4, t.clock.sleeps.end());
    EXPECT_EQ(tail, (std::vector<milliseconds>{milliseconds(5), milliseconds(30), milliseconds(5),
                                               milliseconds(150)}));
    EXPECT_TRUE(area_cleared());
}

TEST_F(Tilt, EscIsSentAsAKeyTooButStoresNothing) {
    t.type({kPgUp, kEsc});
    run(tilt_adj);
    const int c = code_of(21);
    EXPECT_EQ(sent(), (std::vector<Sent>{{c, 127}, {c, 127}, {c, 137}, {c, 137}}));
    EXPECT_EQ(t.monitor().factory().stores, 0);
}

// A key held down outruns the screen (two passes of 35 ms an arrow): what
// comes while the keyboard buffer holds 15 keys is dropped with a tone, so
// the bar stops soon after the key is released.
TEST_F(Tilt, SixteenKeysTypedWhileTheScreenIsBusyGiveFifteenStepsAndOneTone) {
    for (int i = 0; i < 16; ++i) t.type_after(milliseconds(1), kRight);  // during the first send
    t.type_after(milliseconds(2000), kEsc);
    run(tilt_adj);
    EXPECT_EQ(adjdat[21], 127 + 15);
    EXPECT_EQ(sent().back(), (Sent{code_of(21), 127 + 15}));
    ASSERT_EQ(t.speaker.tones.size(), 1u);
    EXPECT_LT(t.speaker.tones[0].start, milliseconds(100));
}

// Right held down at the keyboard's fastest repeat (30 a second) for 5 s,
// whatever the repeats' phase against the screen's passes: the buffer
// fills while the screen works, and once the key is let go the bar moves
// on for at most a second, each key it still moves for a step.
TEST(TiltHeldKey, MovesTheBarOnForASecondAtMostAfterItIsLetGo) {
    // When the value last changed, by the virtual clock.
    struct Watch : pc::Presenter {
        explicit Watch(const test::VirtualClock& clock) : clock(clock) {}
        int video_mode() override { return 3; }
        void begin() override {}
        void present(const pc::ScreenImage&) override {
            if (adjdat[21] != value) {
                value = adjdat[21];
                changed_at = clock.now();
            }
        }
        const test::VirtualClock& clock;
        int value = -1;
        std::chrono::microseconds changed_at{0};
    };
    constexpr int kRepeats = 150;
    // A pass is 35 ms, an arrow two: every phase of the repeats against
    // them.
    for (int phase = 0; phase < 70; ++phase) {
        test::ScreenMachine f;
        Watch watch(f.t.clock);
        f.t.machine.devices().presenter = &watch;
        std::chrono::milliseconds let_go{0};  // the last repeat
        for (int i = 0; i < kRepeats; ++i) {
            const std::chrono::milliseconds at{phase + i * 1000 / 30};
            f.t.type_after(at - let_go, kRight);
            let_go = at;
        }
        f.t.type_after(milliseconds(5000), kEsc);
        f.run(tilt_adj);
        const int steps = adjdat[21] - 127;
        EXPECT_GT(watch.changed_at, let_go) << phase;
        EXPECT_LE(watch.changed_at - let_go, std::chrono::milliseconds(1000)) << phase;
        // The keys the screen could not keep up with were dropped, each with
        // a tone; the rest each moved the bar a step.
        EXPECT_LT(steps, kRepeats) << phase;
        EXPECT_EQ(steps + static_cast<int>(f.t.speaker.tones.size()), kRepeats) << phase;
    }
}

}  // namespace

// Every adjustment screen under a monitor that answers late, one that does
// not answer until Esc, one that NACKs every message, and an adapter pulled
// out while the screen is open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "align/dataout.h"
#include "align_kit.h"
#include "platform/cp437.h"
#include "platform/keys.h"
#include "support/cable.h"

namespace {

using namespace pc::key;
using test::milliseconds;

struct ScreenCase {
    const char* name;
    void (*screen)();
    bool prompt;              // asks for a number first (Enter takes the default)
    int frame_row;            // 1-based top row of its frame
    int nacked_sends;         // messages for: open, Right, Esc
    int sends_before_unplug;  // messages for: open, Right
};

const ScreenCase kScreens[] = {
    {"geometry", fos_adj, true, 6, 3, 3},
    {"tilt", tilt_adj, false, 15, 4, 3},
    {"drive", drive_adj, true, 6, 1, 1},
    {"luminance", luminance_adj, false, 6, 1, 1},
};

// Every frame the program shows: the help line, and whether the screen's
// frame is on it.
struct Watcher : pc::Presenter {
    Watcher(const pc::Clock& c, int row) : clock(c), frame_row(row) {}
    int video_mode() override { return 3; }
    void begin() override {}
    void present(const pc::ScreenImage& image) override {
        std::string help;
        for (int c = 0; c < pc::kColumns; ++c)
            help += pc::cp437_utf8(image.cells[23 * 160 + c * 2]);
        shown.push_back({clock.now(), help, image.cells[(frame_row - 1) * 160 + 32 * 2] == 0xC9});
    }
    struct Shown {
        std::chrono::microseconds at;
        std::string help;
        bool frame;
    };
    const pc::Clock& clock;
    int frame_row;
    std::vector<Shown> shown;
};

struct Faulty : testing::TestWithParam<ScreenCase> {};

void type_open(test::TestMachine& t, const ScreenCase& c) {
    if (c.prompt) t.type({kEnter});
}

TEST_P(Faulty, ALateMonitorIsWaitedForWithAHintThenTheScreenOpens) {
    const ScreenCase& c = GetParam();
    test::ScreenMachine f(test::faults([](bus::Faults& x) { x.late = 30; }));  // ~1.65 s
    Watcher watch(f.t.clock, c.frame_row);
    f.t.machine.devices().presenter = &watch;
    std::string help_before = f.t.text(24);
    type_open(f.t, c);
    // Keys typed after the wait has ended.
    f.t.type_after(milliseconds(2500), kRight);
    f.t.type_after(milliseconds(100), kEsc);
    f.run(c.screen);
    bool hinted = false;
    for (const auto& s : watch.shown) {
        if (s.help.find("Waiting for the monitor") == std::string::npos) continue;
        hinted = true;
        EXPECT_FALSE(s.frame) << "drawn while waiting";
        EXPECT_GE(s.at, milliseconds(1000));
    }
    EXPECT_TRUE(hinted);
    EXPECT_EQ(f.presence_checks(), 31);
    EXPECT_FALSE(f.sent().empty());
    EXPECT_EQ(f.t.text(24), help_before);
    EXPECT_TRUE(f.area_cleared());
}

TEST_P(Faulty, EscLeavesTheWaitHavingDrawnAndSentNothing) {
    const ScreenCase& c = GetParam();
    test::ScreenMachine f(test::faults([](bus::Faults& x) { x.absent = true; }));
    Watcher watch(f.t.clock, c.frame_row);
    f.t.machine.devices().presenter = &watch;
    std::string help_before = f.t.text(24);
    type_open(f.t, c);
    f.t.type_after(milliseconds(1500), kEsc);
    f.run(c.screen);
    EXPECT_EQ(f.messages(), 0);
    EXPECT_GT(f.presence_checks(), 20);
    for (const auto& s : watch.shown) EXPECT_FALSE(s.frame);
    EXPECT_EQ(f.t.text(24), help_before);
    EXPECT_TRUE(f.area_cleared());
    EXPECT_EQ(f.t.keys.remaining(), 0u);
}

TEST_P(Faulty, AMonitorThatNacksEveryMessageLeavesTheScreenGoingWithNothingRepeated) {
    const ScreenCase& c = GetParam();
    test::ScreenMachine f(test::faults([](bus::Faults& x) { x.nack_byte = 4; }));
    type_open(f.t, c);
    f.t.type({kRight, kRight, kEsc});
    f.run(c.screen);
    // One more Right than the counts of the table: two messages more on the
    // screens that send on every pass, one more on the others.
    int extra = c.nacked_sends > 1 ? 2 : 1;
    EXPECT_EQ(f.messages(), c.nacked_sends + extra);
    EXPECT_EQ(f.acted(), 0);  // none acknowledged throughout: none acted on
    EXPECT_EQ(f.t.keys.remaining(), 0u);
    EXPECT_TRUE(f.area_cleared());
}

TEST_P(Faulty, AnAdapterPulledOutHangsNothingAndEscStillLeaves) {
    const ScreenCase& c = GetParam();
    test::ScreenMachine f;
    test::Cable unplugged(f.t.sim, f.t.clock);
    unplugged.pull(test::Cable::Out::Adapter, std::chrono::seconds(1), std::chrono::hours(1));
    f.t.machine.devices().ports = &unplugged;
    type_open(f.t, c);
    f.t.type({kRight});
    f.t.type_after(milliseconds(2000), kRight);  // after the adapter is gone
    f.t.type_after(milliseconds(100), kPgUp);
    f.t.type_after(milliseconds(100), kEsc);
    f.run(c.screen);
    EXPECT_EQ(f.messages(), c.sends_before_unplug);
    EXPECT_EQ(f.t.keys.remaining(), 0u);
    EXPECT_LT(f.t.clock.now(), std::chrono::seconds(3));
    EXPECT_TRUE(f.area_cleared());
}

INSTANTIATE_TEST_SUITE_P(Screens, Faulty, testing::ValuesIn(kScreens),
                         [](const testing::TestParamInfo<ScreenCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

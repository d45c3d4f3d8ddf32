// The factory command dialogs and the exit dialog: their layout, the keys
// that confirm or decline, the command repeated until the monitor takes it,
// Esc out of the waits, the erase report, the cleared area, the exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "align/dialogs.h"
#include "link/lptport.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "support/harness.h"

namespace {

using namespace pc::key;
using test::End;
using test::milliseconds;
using Bytes = std::vector<std::uint8_t>;

// Where a dialog draws (1-based) and what it sends.
struct Box {
    int left, top, right, bottom;
};
struct Text {
    int column, row;
    const char* text;
    int end() const { return column + static_cast<int>(std::string(text).size()) - 1; }
};
struct Shape {
    const char* name;
    void (*dialog)();
    Box outer, inner;
    Text title, question, key_line;
    int clear_top;    // the area cleared: columns 17-64, rows clear_top-21
    int code, value;  // code -1: sends nothing
};

const Shape kShapes[] = {
    {"adj_start",
     adj_start,
     {18, 12, 64, 21},
     {21, 14, 61, 16},
     {34, 12, "<< ADJUST START >>"},
     {23, 15, " Do you want to Start auto adjust ? "},
     {21, 18, "'Y' Key : You can start to adjust !!"},
     6,
     0xE0,
     0},
    {"adj_exit",
     adj_exit,
     {18, 12, 64, 21},
     {21, 14, 61, 16},
     {34, 12, "<< ADJUST EXIT >>"},
     {23, 15, " Do you want to Quit auto adjust  ? "},
     {21, 18, "'Y' Key : will Quit auto adjust !!"},
     6,
     0xE2,
     0},
    {"user_clr",
     user_clr,
     {18, 12, 64, 21},
     {21, 14, 61, 16},
     {34, 12, "<< USER MODE CLEAR >>"},
     {23, 15, " Do you want to Erase user Modes ? "},
     {21, 18, "'Y' Key : will Erase user Modes !!"},
     6,
     0xE4,
     1},
    {"eeprom_clr",
     eeprom_clr,
     {18, 11, 64, 21},
     {24, 13, 58, 15},
     {31, 11, "<< EEPROM ALL CLEAR >>"},
     {26, 14, " Do you want to clear EEPROM ?"},
     {22, 17, " 'Y' KEY:All EEPROM will be erased !!!"},
     9,
     0xE4,
     0},
    {"exit_main",
     exit_main,
     {18, 12, 64, 20},
     {21, 14, 61, 16},
     {32, 12, "<< EXIT ADJUSTMENT >>"},
     {26, 15, "Do you want to Exit Adjustment ?"},
     {26, 18, "'Y' Key : Exit Adjustment !!"},
     6,
     -1,
     0},
};
const Shape& kExitMain = kShapes[4];

// One dialog on a machine of its own, the work area marked so that every
// cell the dialog clears or leaves alone shows.
struct Desk {
    explicit Desk(const bus::Faults& f = {}) : t(f) {
        video_seg = pc::video_memory(pc::kColourSegment);
        for (int i = 0; i < pc::kVideoBytes; i += 2) {
            video_seg[i] = '.';
            video_seg[i + 1] = 0x71;
        }
    }
    test::RunResult run(void (*dialog)(), std::initializer_list<std::uint16_t> keys = {}) {
        t.type(keys);
        return t.run(dialog);
    }
    // The set-control messages the monitor saw, as bytes, and how many it
    // acted on.
    std::vector<Bytes> commands() {
        std::vector<Bytes> out;
        for (const bus::Record& r : t.monitor().record())
            if (r.message) out.push_back(test::values(r.transfer));
        return out;
    }
    int acted() {
        int n = 0;
        for (const bus::Record& r : t.monitor().record()) n += r.acted;
        return n;
    }
    // The dialog's area is blank light grey and nothing around it changed.
    ::testing::AssertionResult cleared(const Shape& s) const {
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column) {
                // The exit dialog's help line stays (the main loop redraws it).
                if (row == 24 && s.dialog == exit_main) continue;
                bool inside = column >= 17 && column <= 64 && row >= s.clear_top && row <= 21;
                std::uint8_t ch = t.ch(column, row), attr = t.attr(column, row);
                bool ok = inside ? ch == ' ' && (attr & 0x70) == 0x70 : ch == '.' && attr == 0x71;
                if (!ok)
                    return ::testing::AssertionFailure()
                           << "(" << column << ", " << row << ") "
                           << (inside ? "not cleared" : "changed") << "\n"
                           << t.dump();
            }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult shows_dialog(const Shape& s) const {
        auto fail = [this](const char* what) {
            return ::testing::AssertionFailure() << what << "\n" << t.dump();
        };
        auto framed = [this](const Box& b, std::uint8_t attribute) {
            return t.shows(b.left, b.top, {"╔"}) && t.shows(b.right, b.top, {"╗"}) &&
                   t.shows(b.left, b.bottom, {"╚"}) && t.shows(b.right, b.bottom, {"╝"}) &&
                   t.attrs(b.left, b.top, b.left, b.bottom, attribute) &&
                   t.attrs(b.left, b.bottom, b.right, b.bottom, attribute);
        };
        auto written = [this](const Text& x, std::uint8_t attribute) {
            return t.shows(x.column, x.row, {x.text}) &&
                   t.attrs(x.column, x.row, x.end(), x.row, attribute);
        };
        if (!framed(s.outer, 0x1F) || !t.shows(s.outer.left - 1, s.outer.top, {"."}) ||
            !t.shows(s.outer.right + 1, s.outer.bottom, {"."}))
            return fail("outer box");
        if (!written(s.title, 0x9B) || !t.shows(s.title.end() + 1, s.title.row, {"═"}))
            return fail("title");
        if (!framed(s.inner, 0x7F)) return fail("inner box");
        // Black on the inner box's light grey; after it the inner box's colours.
        if (!written(s.question, 0x70) || !t.attrs(s.question.end() + 1, s.question.row,
                                                   s.question.end() + 1, s.question.row, 0x7F))
            return fail("question");
        if (!written(s.key_line, 0x1F)) return fail("key line");
        return ::testing::AssertionSuccess();
    }

    test::TestMachine t;
};

Bytes set_control(int code, int value) {
    return {0x6E,
            0x50,
            0x84,
            0x03,
            std::uint8_t(code),
            0x00,
            std::uint8_t(value),
            std::uint8_t(0xB9 ^ code ^ value)};
}

TEST(Dialogs, EachDrawsItsBoxesAndTextsThenWaitsForAKeySendingNothing) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(s.name);
        Desk d;
        auto run = d.run(s.dialog);
        ASSERT_EQ(run.end, End::Stopped) << run;
        EXPECT_TRUE(d.shows_dialog(s));
        EXPECT_TRUE(d.t.monitor().record().empty());
    }
}

TEST(Dialogs, YesSendsTheCommandNoAndEscSendNothingOtherKeysKeepWaiting) {
    struct Keys {
        std::vector<std::uint16_t> keys;
        bool confirms;
    };
    const Keys cases[] = {
        {{from_ascii('Y')}, true},
        {{from_ascii('y')}, true},
        {{shift_f(6)}, true},  // 0, then scan code 0x59
        {{kUp, from_ascii('x'), kEnter, kF10, from_ascii('Y')}, true},
        {{from_ascii('N')}, false},
        {{from_ascii('n')}, false},
        {{kEsc}, false},
        {{kDown, from_ascii('q'), kEsc}, false},
    };
    for (int i = 0; i < 4; ++i) {
        const Shape& s = kShapes[i];
        for (const Keys& c : cases) {
            SCOPED_TRACE(std::string(s.name) + " after " + std::to_string(c.keys.size()) +
                         " key(s), the last " + std::to_string(c.keys.back()));
            Desk d;
            for (auto key : c.keys) d.t.type({key});
            auto run = d.t.run(s.dialog);
            ASSERT_EQ(run.end, End::Returned) << run;
            EXPECT_EQ(d.t.keys.remaining(), 0u);
            if (c.confirms) {
                EXPECT_EQ(d.commands(), std::vector<Bytes>{set_control(s.code, s.value)});
                EXPECT_EQ(d.acted(), 1);
            } else {
                EXPECT_TRUE(d.t.monitor().record().empty());
            }
            EXPECT_TRUE(d.cleared(s));
        }
    }
}

TEST(Dialogs, KeysThatDoNotAnswerLeaveTheDialogWaiting) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(s.name);
        Desk d;
        // N is no answer to the exit dialog.
        auto run = d.run(s.dialog, {kUp, kLeft, from_ascii('x'), kEnter, kSpace, kF10,
                                    &s == &kExitMain ? from_ascii('n') : kHome});
        ASSERT_EQ(run.end, End::Stopped) << run;
        EXPECT_TRUE(d.shows_dialog(s));
        EXPECT_TRUE(d.t.monitor().record().empty());
    }
}

// What each factory command did to the simulated monitor.
TEST(Dialogs, TheMonitorTellsTheFourCommandsApart) {
    Desk d;
    d.t.type({from_ascii('y'), from_ascii('y'), from_ascii('y'), from_ascii('y')});
    for (void (*dialog)() : {adj_start, user_clr, eeprom_clr, adj_exit})
        ASSERT_EQ(d.t.run(dialog).end, End::Returned);
    const bus::FactoryState& f = d.t.monitor().factory();
    EXPECT_EQ(f.preset_starts, 1);
    EXPECT_EQ(f.user_mode_clears, 1);
    EXPECT_EQ(f.eeprom_clears, 1);
    EXPECT_EQ(f.preset_exits, 1);
    EXPECT_FALSE(f.preset_mode);
}

TEST(Dialogs, ACommandTheMonitorRefusesIsSentAgainAtOnceUntilItIsTaken) {
    for (int i = 0; i < 4; ++i) {
        const Shape& s = kShapes[i];
        SCOPED_TRACE(s.name);
        // The monitor answers from its third address byte on, and refuses
        // the opcode of the first two messages.
        Desk d(test::faults([](bus::Faults& f) {
            f.late = 2;
            f.nack_byte = 3;
            f.nack_count = 2;
        }));
        auto run = d.run(s.dialog, {from_ascii('Y')});
        ASSERT_EQ(run.end, End::Returned) << run;
        // A refused byte stays out of the checksum.
        Bytes refused = set_control(s.code, s.value);
        refused.back() ^= 0x03;
        EXPECT_EQ(d.commands(),
                  (std::vector<Bytes>{refused, refused, set_control(s.code, s.value)}));
        EXPECT_EQ(d.acted(), 1);
        // Two silent presence checks 50 ms apart, the one answered, then
        // three tries with only their own 5 ms after each.
        std::vector<milliseconds> pauses{milliseconds(5),  milliseconds(50), milliseconds(5),
                                         milliseconds(50), milliseconds(5),  milliseconds(5),
                                         milliseconds(5),  milliseconds(5)};
        if (s.dialog == eeprom_clr) pauses.insert(pauses.end(), 2, milliseconds(100));
        EXPECT_EQ(d.t.clock.sleeps, pauses);
        EXPECT_TRUE(d.cleared(s));
    }
}

TEST(Dialogs, EscOutOfTheWaitOrTheRepetitionLeavesWithTheAreaCleared) {
    struct Fault {
        const char* name;
        bus::Faults faults;
    };
    const Fault faults[] = {
        {"absent", test::faults([](bus::Faults& f) { f.absent = true; })},
        {"refuses every command", test::faults([](bus::Faults& f) { f.nack_byte = 4; })},
    };
    for (int i = 0; i < 4; ++i)
        for (const Fault& fault : faults) {
            const Shape& s = kShapes[i];
            SCOPED_TRACE(std::string(s.name) + ", " + fault.name);
            Desk d(fault.faults);
            d.t.type({from_ascii('Y')});
            d.t.type_after(milliseconds(300), kEsc);
            auto run = d.t.run(s.dialog);
            ASSERT_EQ(run.end, End::Returned) << run;
            EXPECT_EQ(d.acted(), 0);
            EXPECT_TRUE(d.cleared(s));
            // Esc counts at the next look at the keyboard, after one poll
            // or try at most.
            EXPECT_LT(d.t.clock.now(), milliseconds(300 + 55));
            // The help line is as it was: no waiting hint left behind.
            EXPECT_EQ(d.t.text(24).find("Waiting"), std::string::npos);
        }
}

// Remembers the erase report's row and when each frame was shown.
struct ReportWatcher : pc::Presenter {
    explicit ReportWatcher(test::TestMachine& m) : t(m) {}
    int video_mode() override { return 3; }
    void begin() override {}
    void present(const pc::ScreenImage&) override {
        shown.push_back({t.clock.now(), t.text(25, 20, 35)});
    }
    struct Shown {
        std::chrono::microseconds at;
        std::string row;
    };
    test::TestMachine& t;
    std::vector<Shown> shown;
};

TEST(Dialogs, TheEraseReportShowsFor100msBeforeTheAreaIsCleared) {
    Desk d;
    ReportWatcher watcher(d.t);
    d.t.machine.devices().presenter = &watcher;
    auto run = d.run(eeprom_clr, {from_ascii('Y')});
    ASSERT_EQ(run.end, End::Returned) << run;
    // The presence check, the command, then 100 ms before and 100 ms with the
    // report.
    EXPECT_EQ(d.t.clock.sleeps, (std::vector<milliseconds>{milliseconds(5), milliseconds(5),
                                                           milliseconds(100), milliseconds(100)}));
    const std::string report = " All data in EEPROM are erased !!!!";
    std::vector<std::chrono::microseconds> with_report;
    for (const auto& s : watcher.shown)
        if (s.row == report) with_report.push_back(s.at);
    ASSERT_EQ(with_report.size(), 1u);
    EXPECT_EQ(with_report[0], std::chrono::milliseconds(110));  // shown, then 100 ms
    EXPECT_TRUE(d.cleared(kShapes[3]));
}

TEST(Dialogs, TheEraseReportIsYellowOnBlueInsideTheDialog) {
    Desk d;
    // A clock limit ends the run in the 100 ms with the report.
    d.t.clock.limit = std::chrono::milliseconds(150);
    auto run = d.run(eeprom_clr, {from_ascii('Y')});
    ASSERT_EQ(run.end, End::Stopped) << run;
    EXPECT_TRUE(d.t.shows(25, 20, {" All data in EEPROM are erased !!!!"}));
    EXPECT_TRUE(d.t.attrs(25, 20, 59, 20, 0x1E));
    EXPECT_TRUE(d.shows_dialog(kShapes[3]));
}

TEST(ExitDialog, ShowsItsHelpLineEscReturnsAndYEndsWithStatus1OnABlackScreen) {
    {
        Desk d;
        ASSERT_EQ(d.run(exit_main).end, End::Stopped);
        EXPECT_TRUE(d.t.shows(5, 24, {"Exit : 'Y' key"}));
        EXPECT_TRUE(d.t.shows(58, 24, {"Quit :  Esc key"}));
        EXPECT_EQ(d.t.attr(5, 24), 0x3E);
        EXPECT_EQ(d.t.attr(12, 24), 0x3A);
    }
    {
        Desk d;
        auto run = d.run(exit_main, {from_ascii('N'), kEsc});
        ASSERT_EQ(run.end, End::Returned) << run;
        EXPECT_TRUE(d.cleared(kExitMain));
        EXPECT_TRUE(d.t.monitor().record().empty());
    }
    for (std::uint16_t yes : {from_ascii('Y'), from_ascii('y'), shift_f(6)}) {
        Desk d;
        auto run = d.run(exit_main, {yes});
        ASSERT_EQ(run.end, End::Exited) << run;
        EXPECT_EQ(run.status, 1);
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column) {
                ASSERT_EQ(d.t.ch(column, row), ' ') << column << ", " << row;
                ASSERT_EQ(d.t.attr(column, row) & 0x70, 0) << column << ", " << row;
            }
        EXPECT_EQ(d.t.machine.cursor_start, 8);
        EXPECT_EQ(d.t.machine.cursor_end, 9);
        EXPECT_TRUE(d.t.monitor().record().empty());
    }
}

}  // namespace

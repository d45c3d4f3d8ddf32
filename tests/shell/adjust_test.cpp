// Start-up and the main loop: the video-mode check, the menus built, the
// first screen cell by cell, the refusal paths, and the dispatch of every
// pull-down item.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "model/fileio.h"

#include "platform/global_state.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "scenario.h"
#include "screen/screen.h"
#include "shell/adjust.h"
#include "shell/menu.h"
#include "support/work_dir.h"

namespace {

using namespace pc::key;
using test::Cells;
using test::k;
using test::Painter;
using test::TestMachine;

const char* const kBarItems[6] = {" DIST. ADJ ", " COLOR ADJ ", "  COMMAND  ",
                                  "   EDIT    ", "  EEPROM   ", "   EXIT    "};

Cells first_screen(const std::string& name) {
    Painter p;
    p.put(1, 1, std::string(6, '\xB2') + std::string(6, '\xB1') + std::string(5, '\xB0'), 0x71);
    p.put(18, 1, "<< IIC ADJUSTMENT  PROGRAM :              >>", 0x75);
    p.put(62, 1, std::string(5, '\xB0') + std::string(6, '\xB1') + std::string(7, '\xB2'), 0x71);
    std::string field = name.size() < 12 ? std::string(12 - name.size(), ' ') + name : name;
    p.put(46, 1, field, 0x75);
    p.frame(1, 2, 79, 4, 0x1F);
    for (int m = 0; m < 6; ++m) p.put(13 * m + 3, 3, kBarItems[m], m == 0 ? 0xAF : 0x1F);
    p.frame(1, 5, 79, 22, 0x71);
    p.frame(1, 23, 79, 25, 0x1B);
    p.put(3, 24, std::string(76, ' '), 0x3B);
    p.put(5, 24, "MENU Move :", 0x3E);
    p.put(57, 24, "MENU Select :", 0x3E);
    p.put(18, 24, "Arrow or Space", 0x3A);
    p.put(71, 24, "Enter", 0x3A);
    return p.cells;
}

TEST(FirstScreen, EveryCellWithTheModelName) {
    const std::string names[] = {"", "KX4", "KX4-7QF-1234", "ABCDEFGHIJKLMN",
                                 "ABCDEFGHIJKLMNOPQRSTUV"};
    for (const auto& name : names) {
        TestMachine t;
        auto result = test::run_program(t, {}, name);
        ASSERT_EQ(result.end, test::End::Stopped) << result;
        EXPECT_TRUE(test::same_cells(t, first_screen(name), 1, 1, 80, 25)) << "name " << name;
        EXPECT_GT(t.machine.cursor_start, t.machine.cursor_end);  // hidden
    }
}

TEST(FirstScreen, LongNameRunsOverTheTitle) {
    // The painter's field logic checked once by hand: 12 characters leave the
    // two blanks before ">>", 14 reach them, 22 cover the shading.
    TestMachine t;
    test::run_program(t, {}, "ABCDEFGHIJKL");
    EXPECT_EQ(t.text(45, 1, 17), ":ABCDEFGHIJKL  >>");
    TestMachine t2;
    test::run_program(t2, {}, "ABCDEFGHIJKLMNOPQRSTUV");
    EXPECT_EQ(t2.text(46, 1, 22), "ABCDEFGHIJKLMNOPQRSTUV");
    EXPECT_EQ(t2.attr(67, 1), 0x75);
    EXPECT_EQ(t2.text(68, 1, 12), "▒▒▒▒▒▓▓▓▓▓▓▓");
}

// A model file shorter than the record is said in a box before the menus
// come up; once a key has taken it, the first screen is as ever. A whole one
// says nothing.
TEST(StartUp, AShortModelFileIsSaidBeforeTheMenus) {
    for (std::size_t size : {std::size_t{0}, std::size_t{10}, kSfdBytes}) {
        test::WorkDir dir;
        dir.write("MNT.WRK", "CM1795.DAT\n");
        dir.write("CM1795.SFD", std::string(size, '\x01'));
        const bool too_short = size < kSfdBytes;
        if (too_short) {
            TestMachine waiting;
            ASSERT_EQ(waiting.run([] { system_main(); }).end, test::End::Stopped) << size;
            EXPECT_EQ(waiting.text(21, 11, 22), " Model File Too Short ") << size;
            EXPECT_NE(waiting.text(18, 1, 2), "<<") << "the menu bar is up already";
        }
        TestMachine t;
        if (too_short) t.type({k('x')});
        ASSERT_EQ(t.run([] { system_main(); }).end, test::End::Stopped) << size;
        EXPECT_EQ(t.keys.remaining(), 0u);
        EXPECT_TRUE(test::same_cells(t, first_screen("CM1795.DAT"), 1, 1, 80, 25)) << size;
    }
}

// Start-up leaves the cursor after the model's name: the adapter's message
// starts the next line, where it is read whole while it waits for a key.
TEST(StartUp, TheLptMessageStandsOnALineOfItsOwn) {
    test::EmptyPort no_adapter;  // the adapter check bit reads 1
    TestMachine t(no_adapter);
    ASSERT_EQ(test::run_program(t, {}, "CM1795.DAT").end, test::End::Stopped);
    EXPECT_EQ(t.text(1, 1, 80), std::string(45, ' ') + "  CM1795.DAT" + std::string(23, ' '));
    EXPECT_EQ(t.text(1, 2, 80), "Sorry, LPT1 not installed!" + std::string(54, ' '));
}

struct ModeCase {
    int mode;
    bool accepted;
    unsigned segment;
};

TEST(StartUp, VideoModes) {
    const ModeCase cases[] = {
        {2, true, 0xB800}, {3, true, 0xB800}, {7, true, 0xB000}, {0, false, 0},
        {1, false, 0},     {4, false, 0},     {6, false, 0},     {0x13, false, 0},
    };
    for (const auto& c : cases) {
        TestMachine t;
        t.presenter.mode = c.mode;
        Cells before = test::snapshot(t);
        ::testing::internal::CaptureStdout();
        auto result = test::run_program(t, {});
        std::string out = ::testing::internal::GetCapturedStdout();
        if (c.accepted) {
            EXPECT_EQ(result.end, test::End::Stopped) << c.mode << ": " << result;
            EXPECT_EQ(video_seg, pc::video_memory(c.segment)) << c.mode;
            EXPECT_EQ(t.text(18, 1, 3), "<< ") << c.mode;  // the screen in use
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(result.end, test::End::Exited) << c.mode << ": " << result;
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(out, "\n\tVideo must be in 80 column text mode.\n");
            EXPECT_EQ(frame[0].count, 0) << "a menu was built";
            EXPECT_EQ(frame[0].p, nullptr);
            EXPECT_TRUE(test::same_cells(t, before, 1, 1, 80, 25)) << "the screen was touched";
            EXPECT_EQ(t.presenter.begins, 0);
        }
    }
}

TEST(StartUp, MenuDescriptors) {
    struct Expected {
        int startx, starty, endx, endy, count;
        const char* keys;
        const char* first;
    };
    const Expected expected[7] = {
        {2, 1, 14, 8, 6, "dceq", " DIST. ADJ "},      {1, 3, 13, 6, 2, "ftba", " FOS.  ADJ "},
        {14, 3, 26, 6, 2, "dba", " DRIVE ADJ "},      {27, 3, 40, 7, 3, "selu", "PRESET START"},
        {40, 3, 53, 7, 3, "mdsrcea", " EDID  INFO "}, {52, 3, 65, 7, 3, "a26b", " ALL  CLEAR "},
        {67, 3, 76, 5, 1, "q", "  EXIT  "},
    };
    TestMachine t;
    test::run_program(t, {});
    for (int no = 0; no < 7; ++no) {
        const menu_frame& f = frame[no];
        const Expected& e = expected[no];
        EXPECT_EQ(f.startx, e.startx) << no;
        EXPECT_EQ(f.starty, e.starty) << no;
        EXPECT_EQ(f.endx, e.endx) << no;
        EXPECT_EQ(f.endy, e.endy) << no;
        EXPECT_EQ(f.count, e.count) << no;
        EXPECT_STREQ(f.keys, e.keys) << no;
        EXPECT_STREQ(f.menus[0], e.first) << no;
        EXPECT_EQ(f.border, 1) << no;
        EXPECT_NE(f.p, nullptr) << no;
        for (int i = 0; i < f.count; ++i)  // every item as wide as the widest
            EXPECT_EQ(std::strlen(f.menus[i]), std::strlen(e.first)) << no << " item " << i;
    }
    for (int no = 7; no < kMenuFrames; ++no) {
        EXPECT_EQ(frame[no].p, nullptr) << no;
        EXPECT_EQ(frame[no].count, 0) << no;
    }
}

TEST(StartUp, SaveBufferThatCannotBeAllocatedEndsTheProgram) {
    for (long n = 0; n < 7; ++n) {
        TestMachine t;
        t.machine.allocations_left = n;
        Cells before = test::snapshot(t);
        auto result = test::run_program(t, {});
        EXPECT_EQ(result.end, test::End::Exited) << n << ": " << result;
        EXPECT_EQ(result.status, 3);
        EXPECT_EQ(t.machine.deferred_stderr, "iicadj: not enough memory for the menus.\n");
        EXPECT_EQ(frame[n].p, nullptr) << n;
        EXPECT_TRUE(test::same_cells(t, before, 1, 1, 80, 25)) << "the screen was drawn";
    }
}

// A screen function standing in for the real ones: remembers what the screen
// showed when it was called, then, if asked, scribbles over the whole screen.
struct Call {
    test::HelpLine help;
    std::vector<std::uint8_t> item_attrs;  // the open pull-down's items
    int open = 0;                          // the active pull-down
};
struct Probe {
    TestMachine* machine = nullptr;  // whose screen it reads
    int pulldown = 0;                // whose items it reads
    std::vector<Call> calls;
    bool scribble = false;
};
Probe probe_state;
// Like the system's globals, it starts afresh with every test machine.
pc::GlobalState probe_reset([] { probe_state = Probe{}; });

void probe() {
    Probe& p = probe_state;
    Call call{test::help_line(*p.machine), {}, 0};
    for (int no = 1; no <= 6; ++no)
        if (frame[no].active) call.open = no;
    const menu_frame& f = frame[p.pulldown];
    for (int i = 0; i < f.count; ++i)
        call.item_attrs.push_back(p.machine->attr(f.startx + 2, f.starty + 2 + i));
    p.calls.push_back(call);
    if (p.scribble) {
        pc::window(1, 1, 80, 25);
        pc::textattr(0x4E);
        for (int r = 0; r < 25; ++r) {
            GotoXY(0, r);
            pc::cputs(std::string(r == 24 ? 79 : 80, 'X').c_str());
        }
    }
}

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override { probe_state.machine = &t; }
    TestMachine t;
    Probe& p = probe_state;
};

struct DispatchCase {
    std::vector<std::uint16_t> keys;
    int pulldown, item, helpno;
    bool by_enter;
    int bar_item, arrow;  // where the pull-down waits afterwards
};

TEST(DispatchTable, EveryItemShowsItsHelpContextThenRunsItsScreen) {
    const auto eeprom = std::vector<std::uint16_t>{kLeft, kLeft, kEnter};
    auto then = [](std::vector<std::uint16_t> keys, std::initializer_list<std::uint16_t> more) {
        keys.insert(keys.end(), more);
        return keys;
    };
    const DispatchCase cases[] = {
        {{kEnter, kEnter}, 1, 0, 2, true, 0, 0},
        {{kEnter, k('t')}, 1, 1, 1, false, 0, 0},
        {{k('c'), kDown, kEnter}, 2, 1, 1, true, 0, 1},
        {{k('C'), k('D')}, 2, 0, 2, false, 0, 0},
        {{k('e'), kEnter}, 3, 0, 3, true, 0, 0},
        {{k('e'), kDown, kDown, k('e')}, 3, 1, 3, false, 0, 2},
        {{k('e'), k('l')}, 3, 2, 3, false, 0, 0},
        {{k('q'), k('m')}, 4, 0, 7, false, 0, 0},
        {{k('q'), kUp, k('d')}, 4, 1, 7, false, 0, 2},
        {{k('q'), kUp, kEnter}, 4, 2, 7, true, 0, 2},
        {then(eeprom, {k('A')}), 5, 0, 3, false, 4, 0},
        {then(eeprom, {k('2')}), 5, 1, 3, false, 4, 0},
        {then(eeprom, {kDown, kDown, kEnter}), 5, 2, 3, true, 4, 2},
        {{kLeft, kEnter, kEnter}, 6, 0, 9, true, 5, 0},
        {{kLeft, kEnter, k('Q')}, 6, 0, 9, false, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("pull-down " + std::to_string(c.pulldown) + " item " + std::to_string(c.item));
        TestMachine m;
        probe_state.machine = &m;
        probe_state.pulldown = c.pulldown;
        dispatch[c.pulldown][c.item].screen = probe;
        auto result = test::run_program(m, c.keys);
        ASSERT_EQ(result.end, test::End::Stopped) << result;
        ASSERT_EQ(probe_state.calls.size(), 1u);
        const Call& call = probe_state.calls[0];
        EXPECT_EQ(call.open, c.pulldown);
        EXPECT_TRUE(call.help == test::help_line_of(m, c.helpno)) << "help line " << call.help.text;
        for (int i = 0; i < static_cast<int>(call.item_attrs.size()); ++i)
            EXPECT_EQ(call.item_attrs[i], c.by_enter && i == c.item ? 0x5F : 0x1F) << "item " << i;
        // Back in the same pull-down, the highlight where it was.
        EXPECT_TRUE(test::waits_in(m, c.pulldown, c.bar_item, c.arrow));
    }
}

TEST_F(Dispatch, HotKeysBeyondTheLastItemRunNothing) {
    for (int no = 1; no <= 6; ++no)
        for (auto& entry : dispatch[no]) entry.screen = probe;
    p.pulldown = 1;
    auto result = test::run_program(
        t, {kEnter, k('b'), k('a'), kEsc,   k('c'), k('a'), kEsc,  k('e'), k('u'), kEsc,
            k('q'), k('r'), k('c'), k('e'), k('a'), kEsc,   kLeft, kLeft,  kEnter, k('b')});
    ASSERT_EQ(result.end, test::End::Stopped) << result;
    EXPECT_TRUE(p.calls.empty()) << p.calls.size() << " screen(s) ran, first in pull-down "
                                 << (p.calls.empty() ? 0 : p.calls[0].open);
    EXPECT_TRUE(test::waits_in(t, 5, 4, 0));
}

TEST_F(Dispatch, EscRestoresWhatThePulldownCoveredAndRedrawsTheBar) {
    dispatch[1][0].screen = probe;
    p.pulldown = 1;
    p.scribble = true;
    // Open DIST. ADJ, run its first item (which draws over everything),
    // then leave the pull-down.
    auto result = test::run_program(t, {kEnter, kEnter, kEsc});
    ASSERT_EQ(result.end, test::End::Stopped) << result;
    ASSERT_EQ(p.calls.size(), 1u);
    Cells first = first_screen("");
    // The pull-down's rectangle as it was before its first display.
    EXPECT_TRUE(test::same_cells(t, first, 2, 4, 14, 7));
    // The title, bar and help line redrawn whole.
    EXPECT_TRUE(test::same_cells(t, first, 1, 1, 79, 4));
    EXPECT_TRUE(test::same_cells(t, first, 1, 23, 79, 25));
    // What the screen drew elsewhere stays, column 80 included.
    EXPECT_EQ(t.ch(15, 5), 'X');
    EXPECT_EQ(t.ch(40, 12), 'X');
    EXPECT_EQ(t.ch(80, 1), 'X');
    EXPECT_TRUE(test::waits_in(t, 0, 0, 0));
}

TEST_F(Dispatch, LeftRestoresThePulldownAndOpensTheNeighbourWithoutRedrawingTheBar) {
    dispatch[1][0].screen = probe;
    p.pulldown = 1;
    p.scribble = true;
    auto result = test::run_program(t, {kEnter, kEnter, kLeft});
    ASSERT_EQ(result.end, test::End::Stopped) << result;
    Cells first = first_screen("");
    // The bar frame's bottom line under the closed pull-down comes back from
    // its save buffer, the title line is not redrawn.
    EXPECT_TRUE(test::same_cells(t, first, 2, 4, 14, 7));
    EXPECT_EQ(t.text(1, 1, 2), "XX");
    EXPECT_EQ(t.text(3, 3, 11), " DIST. ADJ ");  // the old item drawn normal
    EXPECT_EQ(t.text(68, 3, 11), "   EXIT    ");
    EXPECT_EQ(t.text(15, 3, 2), "XX");
    EXPECT_EQ(frame[1].active, 0);
    EXPECT_EQ(frame[6].active, 1);
    EXPECT_EQ(Marrow_choice, 5);
    EXPECT_EQ(arrow_choice, 0);
    EXPECT_EQ(subcall, 1);
    EXPECT_EQ(t.attr(70, 5), 0xDF);  // its one item highlighted
}

// The tool writes no file: after a whole run through the menus the work
// folder holds the same files with the same bytes and times.
TEST(StartUp, AWholeRunLeavesTheWorkFolderAsItWas) {
    namespace fs = std::filesystem;
    test::WorkDir dir;
    dir.write("MNT.WRK", "  MODEL.DAT  OTHER\n");
    std::string model(kSfdBytes, '\0');
    for (std::size_t i = 0; i < model.size(); ++i) model[i] = static_cast<char>(i * 31);
    dir.write("MODEL.SFD", model);
    auto past = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::last_write_time(entry, past);

    auto listing = [&] {
        std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().filename()] = {std::string(std::istreambuf_iterator<char>(in), {}),
                                              fs::last_write_time(entry)};
        }
        return files;
    };
    auto before = listing();

    TestMachine t;
    t.type({kEnter, kDown, kEsc, kRight, kEnter, kLeft, kRight, k('q'), kEsc, kLeft, kEnter});
    auto result = t.run([] { system_main(); });
    EXPECT_EQ(result.end, test::End::Stopped) << result;
    EXPECT_STREQ(workname, "MODEL.DAT");
    EXPECT_EQ(FDATA.ADJ_Data[0][1], static_cast<std::uint8_t>((360 + 1) * 31));  // loaded
    EXPECT_EQ(listing(), before);
}

}  // namespace

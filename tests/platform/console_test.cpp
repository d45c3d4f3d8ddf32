// The console library's rules: colours, the window-relative cursor, clearing,
// wrap and scroll inside a window, rectangles, and standard output.
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "support/harness.h"

namespace {

using test::TestMachine;

struct ColourCase {
    int start;
    void (*set)(int);
    int colour;
    int expected;
};

TEST(Console, ColourRules) {
    const ColourCase cases[] = {
        {0x9F, pc::textcolor, 0x0E, 0x1E},     // low nibble set, blink cleared
        {0x1F, pc::textcolor, 0x8E, 0x9E},     // colour with bit 7 sets blink
        {0x1F, pc::textcolor, 0x7E, 0x1E},     // bits 4-6 of the colour ignored
        {0x1F, pc::textbackground, 9, 0x1F},   // 9 gives blue
        {0x1F, pc::textbackground, 11, 0x3F},  // 11 gives cyan
        {0x9A, pc::textbackground, 15, 0xFA},  // 15 gives light grey; blink kept
        {0x00, pc::textattr, 0xDF, 0xDF},      // all eight bits
    };
    TestMachine t;
    for (const auto& c : cases) {
        pc::textattr(c.start);
        c.set(c.colour);
        pc::TextInfo info;
        pc::gettextinfo(&info);
        EXPECT_EQ(info.attribute, c.expected)
            << "start 0x" << std::hex << c.start << " colour 0x" << c.colour;
    }
}

TEST(Console, CursorIsRelativeToTheWindowAndSharedWithTheBios) {
    TestMachine t;
    pc::window(10, 5, 20, 8);
    pc::gotoxy(3, 2);
    int column, row;
    pc::bios_cursor(&column, &row);
    EXPECT_EQ(column, 11);  // 0-based: window column 3 is screen column 12
    EXPECT_EQ(row, 5);
    EXPECT_EQ(pc::wherex(), 3);
    EXPECT_EQ(pc::wherey(), 2);

    pc::gotoxy(12, 1);  // outside the window: ignored
    EXPECT_EQ(pc::wherex(), 3);

    pc::bios_set_cursor(40, 10);  // a BIOS move is seen by the console
    pc::textattr(0x1E);
    pc::cputs("X");
    EXPECT_EQ(t.ch(41, 11), 'X');
    EXPECT_EQ(t.attr(41, 11), 0x1E);
}

TEST(Console, ClearFillsOnlyTheWindowInTheCurrentAttribute) {
    TestMachine t;
    pc::window(3, 24, 78, 24);
    pc::textattr(0x3E);
    pc::clrscr();
    EXPECT_TRUE(t.attrs(3, 24, 78, 24, 0x3E));
    EXPECT_EQ(t.attr(2, 24), 0x07);
    EXPECT_EQ(t.attr(79, 24), 0x07);
    EXPECT_EQ(t.attr(3, 23), 0x07);
    EXPECT_EQ(pc::wherex(), 1);
    EXPECT_EQ(pc::wherey(), 1);
}

TEST(Console, OutputWrapsAtTheWindowEdgeAndScrollsItsLinesUp) {
    TestMachine t;
    pc::window(1, 1, 80, 25);
    pc::gotoxy(1, 3);
    pc::cputs("outside");
    pc::window(11, 4, 15, 5);  // five columns, two rows
    pc::textattr(0x1F);
    pc::cputs("abcdefgh");
    EXPECT_TRUE(t.shows(11, 4, {"abcde", "fgh  "}));
    pc::cputs("ijklm");  // fills row 5 and passes the bottom: scroll
    EXPECT_TRUE(t.shows(11, 4, {"fghij", "klm  "}));
    EXPECT_TRUE(t.attrs(11, 5, 15, 5, 0x1F));  // the new line is in the current attribute
    EXPECT_TRUE(t.shows(1, 3, {"outside"}));   // nothing outside the window moved
    EXPECT_EQ(t.ch(16, 4), ' ');
    EXPECT_EQ(pc::wherex(), 4);
    EXPECT_EQ(pc::wherey(), 2);
}

TEST(Console, AOneRowWindowScrollsWhenItsLastCellIsWritten) {
    TestMachine t;
    pc::window(30, 18, 40, 18);  // a bar of eleven cells
    pc::textattr(0x4F);
    pc::clrscr();
    pc::gotoxy(2, 1);
    pc::cputs("123456789");  // up to the cell before the last: stays
    EXPECT_TRUE(t.shows(30, 18, {" 123456789 "}));
    pc::cputs("X");  // the last cell: the row scrolls away, as on the PC
    EXPECT_TRUE(t.shows(30, 18, {"           "}));
    EXPECT_TRUE(t.attrs(30, 18, 40, 18, 0x4F));
    EXPECT_EQ(pc::wherex(), 1);
    EXPECT_EQ(pc::wherey(), 1);
    EXPECT_TRUE(t.attrs(30, 17, 40, 17, 0x07));  // nothing above it moved
}

TEST(Console, AnInvalidWindowIsIgnored) {
    const int invalid[][4] = {
        {0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
        {41, 5, 40, 5}, {5, 9, 10, 8},  {-3, 1, 4, 1},
    };
    TestMachine t;
    for (const auto& w : invalid) {
        pc::window(10, 5, 20, 8);
        pc::gotoxy(3, 2);
        pc::window(w[0], w[1], w[2], w[3]);
        pc::TextInfo info;
        pc::gettextinfo(&info);
        EXPECT_EQ(info.left, 10) << w[0] << "," << w[1] << "," << w[2] << "," << w[3];
        EXPECT_EQ(info.top, 5);
        EXPECT_EQ(info.right, 20);
        EXPECT_EQ(info.bottom, 8);
        EXPECT_EQ(pc::wherex(), 3);  // the cursor did not move either
        EXPECT_EQ(pc::wherey(), 2);
    }
    pc::window(80, 25, 80, 25);  // a single cell is a window
    pc::TextInfo info;
    pc::gettextinfo(&info);
    EXPECT_EQ(info.left, 80);
    EXPECT_EQ(info.top, 25);
}

TEST(Console, LineFeedAndCarriageReturn) {
    TestMachine t;
    pc::window(5, 5, 20, 10);
    pc::cprintf("ab\ncd\r\nef");
    // \n moves down without returning, as the console library did.
    EXPECT_TRUE(t.shows(5, 5, {"ab    ", "  cd  ", "ef    "}));
}

TEST(Console, FormattedOutput) {
    TestMachine t;
    pc::gotoxy(46, 1);
    pc::cprintf("%12s", "MODEL.DAT");
    EXPECT_TRUE(t.shows(46, 1, {"   MODEL.DAT"}));
    pc::gotoxy(1, 2);
    EXPECT_EQ(pc::cprintf("%3d|%02X|%c", 7, 0xAB, 0xCD), 8);
    EXPECT_TRUE(t.shows(1, 2, {"  7|AB|═"}));
}

TEST(Console, RectangleSaveAndRestoreIsExact) {
    TestMachine t;
    pc::textattr(0x4F);
    pc::gotoxy(10, 10);
    pc::cputs("hello");
    std::uint8_t saved[2 * 7 * 3];
    ASSERT_EQ(pc::gettext(9, 9, 15, 11, saved), 1);
    EXPECT_EQ(saved[2 * 7 + 2], 'h');
    EXPECT_EQ(saved[2 * 7 + 3], 0x4F);

    pc::window(9, 9, 15, 11);  // absolute coordinates, whatever the window
    pc::textattr(0x70);
    pc::clrscr();
    pc::window(1, 1, 80, 25);
    ASSERT_EQ(pc::puttext(9, 9, 15, 11, saved), 1);
    EXPECT_TRUE(t.shows(10, 10, {"hello"}));
    EXPECT_TRUE(t.attrs(10, 10, 14, 10, 0x4F));
    EXPECT_TRUE(t.attrs(9, 9, 15, 9, 0x07));

    EXPECT_EQ(pc::gettext(75, 1, 81, 1, saved), 0);  // leaves the screen
    EXPECT_EQ(pc::puttext(0, 1, 3, 1, saved), 0);
}

TEST(Console, StandardOutputKeepsEachCellsAttribute) {
    TestMachine t;
    pc::textattr(0x71);
    pc::clrscr();
    pc::bios_set_cursor(5, 6);
    pc::textattr(0x1F);  // the console attribute does not apply
    pc::stdout_printf("%03d  :", 10);
    EXPECT_TRUE(t.shows(6, 7, {"010  :"}));
    EXPECT_TRUE(t.attrs(6, 7, 11, 7, 0x71));
    int column, row;
    pc::bios_cursor(&column, &row);
    EXPECT_EQ(column, 11);
    EXPECT_EQ(row, 6);
}

TEST(Console, StandardOutputBeforeTheScreenIsInUseGoesToTheProcess) {
    TestMachine t;
    testing::internal::CaptureStdout();
    pc::stdout_puts("\n\tVideo must be in 80 column text mode.\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n\tVideo must be in 80 column text mode.\n");
    EXPECT_EQ(t.presenter.begins, 0);
    EXPECT_EQ(t.ch(1, 1), ' ');
}

TEST(Console, StandardErrorIsHeldBackWhileTheScreenIsInUse) {
    TestMachine t;
    testing::internal::CaptureStderr();
    pc::stderr_puts("early\n");
    pc::cputs("screen");
    pc::stderr_puts("late\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "early\n");
    EXPECT_EQ(t.machine.deferred_stderr, "late\n");
}

}  // namespace

// The text screen services: clear, cursor, the rectangle under a pull-down,
// hot-key lookup, box and the help line.
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "screen/screen.h"
#include "support/harness.h"
#include "support/screen_kit.h"

namespace {

using test::TestMachine;

class Screen : public ::testing::Test {
protected:
    // The tests call the screen services directly and never run system_main, which picks the
    // segment from the video mode at start-up. The fixture therefore points video_seg at the
    // colour text memory itself.
    void SetUp() override { video_seg = pc::video_memory(0xB800); }
    TestMachine t;
};

TEST_F(Screen, ClsBlanksEveryCellLightGreyOnBlack) {
    pc::textattr(0x4F);
    pc::cputs("dirty");
    // Offset 3999 is the attribute byte of the last cell, 24 * 160 + 79 * 2 + 1, so a clear that
    // stops one byte early fails. The red attribute set before must not leak into the cleared
    // cells either.
    video_seg[3999] = 0x71;
    Cls();
    EXPECT_TRUE(t.attrs(1, 1, 80, 25, 0x07));
    EXPECT_EQ(t.text(1), std::string(80, ' '));
}

TEST_F(Screen, GotoXYIsAbsoluteAndZeroBased) {
    pc::window(3, 24, 78, 24);
    // Zero-based 79, 24 is column 80, row 25, which lies outside the one-line window just set. A
    // position taken relative to that window would put the Z elsewhere.
    GotoXY(79, 24);
    pc::textattr(0x1E);
    pc::cputs("Z");
    EXPECT_EQ(t.ch(80, 25), 'Z');
    GotoXY(0, 0);
    pc::cputs("A");
    EXPECT_EQ(t.ch(1, 1), 'A');
}

TEST_F(Screen, SizeCursorSetsTheShape) {
    SizeCursor(1, 0);
    EXPECT_GT(t.machine.cursor_start, t.machine.cursor_end);  // hidden
    SizeCursor(8, 9);
    EXPECT_EQ(t.machine.cursor_start, 8);
    EXPECT_EQ(t.machine.cursor_end, 9);
}

TEST_F(Screen, SaveBlanksTheRectangleAndRestoreIsExact) {
    // Both bytes are cut to eight bits, so the pattern repeats after 256 cells. Because 7 and 13
    // are odd, neither byte repeats within such a run, and a copy shifted by one column or one row
    // (80 cells) is noticed.
    for (int i = 0; i < 2000; ++i) {  // every cell different
        video_seg[2 * i] = static_cast<std::uint8_t>(i * 7);
        video_seg[2 * i + 1] = static_cast<std::uint8_t>(i * 13);
    }
    std::vector<std::uint8_t> before(video_seg, video_seg + 4000);
    // The rectangle is 13 columns by 4 rows with two bytes a cell: 13 * 4 * 2 = 104.
    std::uint8_t buffer[104];
    frame[1] = menu_frame{1, 3, 13, 6, buffer, nullptr, "", 2, 1, 1};

    SaveVideo(1);
    // The frame's corners 1, 3 and 13, 6 are zero-based and inclusive, hence columns 2 to 14 and
    // rows 4 to 7 here.
    for (int r = 4; r <= 7; ++r)
        for (int c = 2; c <= 14; ++c) {
            EXPECT_EQ(t.ch(c, r), ' ');
            // Saving blanks only the characters; each attribute must stay. For column 2, row 4 the
            // offset is 3 * 160 + 1 * 2 + 1 = 483.
            EXPECT_EQ(t.attr(c, r), before[(r - 1) * 160 + (c - 1) * 2 + 1]);
        }
    EXPECT_EQ(t.ch(15, 4), before[3 * 160 + 14 * 2]);  // outside untouched

    // The filled box covers exactly the saved rectangle, so what comes back can only stem from the
    // buffer.
    box(15, 1, 1, 3, 13, 6);  // drawn over in between
    RestoreVideo(1);
    // Comparing all 4000 bytes also catches a restore that writes outside the rectangle.
    EXPECT_EQ(std::vector<std::uint8_t>(video_seg, video_seg + 4000), before);
    EXPECT_EQ(frame[1].active, 0);
}

TEST_F(Screen, MonochromeServicesAddressTheMonochromeSegment) {
    TestMachine mono;
    mono.presenter.mode = 7;
    // Replaces the colour segment from SetUp. Start-up would choose 0xB000 for mode 7, but it does
    // not run here.
    video_seg = pc::video_memory(0xB000);
    Cls();
    GotoXY(0, 0);
    pc::cputs("m");
    EXPECT_EQ(pc::video_memory(0xB000)[0], 'm');
    EXPECT_EQ(mono.ch(1, 1), 'm');
}

TEST(Exist, FindsTheFirstPosition) {
    // Positions count from 1, which leaves 0 free to mean "not found".
    EXPECT_EQ(exist("dceq", 'q'), 4);
    EXPECT_EQ(exist("dceq", 'x'), 0);
    EXPECT_EQ(exist("", 'a'), 0);
    EXPECT_EQ(exist("abca", 'a'), 1);
    // The terminator is not a key: strchr would find it after the q, whereas exist has to answer
    // 0.
    EXPECT_EQ(exist("dceq", '\0'), 0);
}

// Colours passed to box and the attribute byte they must give. For 15 on 11, 11 & 7 is 3, so the
// byte is 0x30 | 0x0F = 0x3F. For 0x8E on 1, the blink bit is kept: 0x10 | 0x8E = 0x9E.
struct BoxCase {
    int blc, bbc;
    std::uint8_t frame_attr;
};

TEST_F(Screen, BoxDrawsAFilledFrameAndLeavesItsAttribute) {
    const BoxCase cases[] = {
        {15, 11, 0x3F},  // only the low three bits of the background count
        {1, 7, 0x71},   {1, 15, 0x71}, {15, 1, 0x1F}, {0x8E, 1, 0x9E},  // a blinking foreground
    };
    for (const auto& c : cases) {
        // Two neighbouring cases expect the same 0x71, so without the clear a box that drew
        // nothing could pass on the cells of the case before.
        Cls();
        box(c.blc, c.bbc, 32, 5, 76, 20);
        EXPECT_TRUE(t.attrs(33, 6, 77, 21, c.frame_attr)) << c.blc << "," << c.bbc;
        pc::TextInfo info;
        pc::gettextinfo(&info);
        // The box's colours stay current, so text written next takes them without another
        // textattr.
        EXPECT_EQ(info.attribute, ((c.bbc & 7) << 4) | (c.blc & 0x8F));
    }
    EXPECT_TRUE(t.shows(33, 6, {"╔" + std::string() + "═"}));
    EXPECT_EQ(t.text(33, 6, 45), "╔═══════════════════════════════════════════╗");
    EXPECT_EQ(t.text(33, 7, 45), "║                                           ║");
    EXPECT_EQ(t.text(33, 21, 45), "╚═══════════════════════════════════════════╝");
    // The cells just left and right of the box still hold the attribute from Cls, so the box did
    // not spill over its corners.
    EXPECT_EQ(t.attr(32, 6), 0x07);
    EXPECT_EQ(t.attr(78, 21), 0x07);
}

// Each help line as the screen shows it, columns 3 to 78 of row 24, and
// the colour of every column: y a label (yellow on cyan), g a key name
// (light green on cyan), . a blank on cyan.
struct HelpCase {
    int helpno;
    const char* line;
    const char* colours;
};

TEST_F(Screen, GethelpClearsTheLineAndPlacesEveryText) {
    const HelpCase cases[] = {
        {1, "  Adjust : <-.-> Key             Save : Enter                   Quit : Esc  ",
         "..yyyyyyyyyggggggggg.............yyyyyyyggggg...................yyyyyyyggg.."},
        {2, "  Adjust : <-.-> Key     Select : Up & Down     Save : Enter     Quit : Esc ",
         "..yyyyyyyyyggggggggg.....yyyyyyyyyggggggggg.....yyyyyyyggggg.....yyyyyyyggg."},
        {3, "     Run : Y  Key                                  Quit : Esc or N key      ",
         ".....yyyyyyggggggg.................................yyyyyyyggggggggggggg....."},
        {7, "                               Exit : ESC key                               ",
         "...............................yyyyyyyggggggg..............................."},
        {9, "                                                                            ",
         "............................................................................"},
        {10, "  MENU Move :  Arrow or Space                         MENU Select : Enter   ",
         "..yyyyyyyyyyy..gggggggggggggg.........................yyyyyyyyyyyyy.ggggg..."},
        {11, "  MENU Move : Arrow or Space       MENU Select : Enter          Quit :Esc   ",
         "..yyyyyyyyyyy.gggggggggggggg.......yyyyyyyyyyyyy.ggggg..........yyyyyyggg..."},
        {12, "  Exit : 'Y' key                                       Quit :  Esc key      ",
         "..yyyyyyyggggggg.......................................yyyyyyygggggggg......"},
        {4, "                                                                            ",
         "............................................................................"},
    };
    // Draws the bottom frame of the first screen in 0x1B. Its interior begins at column 2, one
    // before the help line.
    box(11, 1, 0, 22, 78, 24);
    for (const auto& c : cases) {
        // Something of another context on the whole line first.
        GotoXY(2, 23);
        pc::textattr(0x3E);
        // Zero-based column 2 is column 3, so the 76 marks fill columns 3 to 78 and any that
        // gethelp fails to clear shows up in the text.
        pc::cputs(std::string(76, '#').c_str());
        // A small window far from row 24: gethelp has to place its texts regardless of it and
        // leave the full screen as the window, which the last check of the loop tests.
        pc::window(20, 10, 30, 12);
        gethelp(c.helpno);

        EXPECT_EQ(t.text(3, 24, 76), c.line) << "context " << c.helpno;
        // Character i of both strings belongs to column 3 + i. For a dot only the background is
        // compared, as the foreground of a blank cannot be seen; blanks inside a label or key name
        // are compared in full.
        for (int i = 0; i < 76; ++i) {
            const char colour = c.colours[i];
            if (colour == 'y')
                EXPECT_EQ(t.attr(3 + i, 24), 0x3E) << c.helpno << " col " << 3 + i;
            else if (colour == 'g')
                EXPECT_EQ(t.attr(3 + i, 24), 0x3A) << c.helpno << " col " << 3 + i;
            else
                EXPECT_EQ(t.attr(3 + i, 24) & 0xF0, 0x30) << c.helpno << " col " << 3 + i;
        }
        EXPECT_EQ(t.text(2, 24, 1), " ");
        EXPECT_EQ(t.attr(2, 24), 0x1B);  // the frame's interior stays
        EXPECT_EQ(t.text(79, 24, 1), "║");
        EXPECT_TRUE(test::window_is(1, 1, 80, 25)) << c.helpno;
    }
}

}  // namespace

/*
 * Checks terminal::Renderer by playing the bytes it writes into VtModel, a small terminal
 * emulator, and comparing the resulting cells, pens and cursor with the 80 by 25 image that was
 * asked for. The fixture keeps one model, so successive show() calls with the same renderer test
 * the differences it sends and not just a full drawing. Where economy matters, the exact bytes or
 * their number are checked too. The erasing tests use a renderer that only writes spaces as the
 * reference, and the last test does this with random images over many settings.
 */
#include "terminal/renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <regex>

#include "platform/cp437.h"
#include "vt_model.h"

namespace {

using terminal::Colours;
using terminal::Renderer;
using test::ModelPen;
using test::VtModel;

// An 80 by 25 text image, blank in light grey on black to start with. The image points at the
// cells array of the same object, so whatever set() changes is seen by the next render() without
// another step.
struct Screen {
    std::array<std::uint8_t, pc::kVideoBytes> cells{};
    pc::ScreenImage image;
    Screen() {
        // Each cell takes two bytes, the character first and its attribute after it, hence the
        // step of 2.
        for (int i = 0; i < pc::kVideoBytes; i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
        image.cells = cells.data();
        image.cursor_visible = false;
    }
    void set(int column, int row, std::uint8_t ch, std::uint8_t attr) {
        // Column 40 of row 12 is cell 1000, so its character goes to byte 2000 and its attribute
        // to byte 2001.
        cells[(row * 80 + column) * 2] = ch;
        cells[(row * 80 + column) * 2 + 1] = attr;
    }
};

// The renderer's output applied to a model terminal, checked for errors.
class RendererTest : public ::testing::Test {
protected:
    // The model keeps its state between calls, as the renderer does, so a test must draw with one
    // renderer only or the differences would be applied to the wrong picture. The ASSERT leaves
    // this helper alone; the calling test goes on after a failure.
    void show(Renderer& renderer, const Screen& screen) {
        last = renderer.render(screen.image);
        vt.feed(last);
        ASSERT_TRUE(vt.errors.empty()) << vt.errors.front();
    }
    // Every cell of the model shows the image's glyph.
    void expect_glyphs(const Screen& screen) {
        // Glyphs only: a wrong colour passes here and has to be checked through the pen.
        for (int row = 0; row < 25; ++row)
            for (int column = 0; column < 80; ++column) {
                char32_t want = pc::cp437_to_unicode(screen.cells[(row * 80 + column) * 2]);
                ASSERT_EQ(vt.at(column, row).glyph, want) << "column " << column << " row " << row;
            }
    }
    VtModel vt;
    std::string last;
};

// The colours are given as the SGR parameters the model stores, such as "93" or "38;2;170;85;0".
// Underline and reverse keep the defaults of ModelPen.
ModelPen pen(const char* fg, const char* bg, bool blink = false, bool bold = false) {
    ModelPen p;
    p.foreground = fg;
    p.background = bg;
    p.blink = blink;
    p.bold = bold;
    return p;
}

// The PC counts blue as 1 and red as 4, SGR the other way round, so these two bits must swap. In
// 0x1E the foreground 14 is bright (8) plus 6, which is 3 in SGR order and gives 93; the
// background 1 becomes 4 and gives 44.
TEST_F(RendererTest, SixteenColoursInThePcNumbering) {
    Renderer renderer(Colours::kSixteen);
    Screen s;
    s.set(0, 0, 'A', 0x1E);  // yellow on blue
    s.set(1, 0, 'B', 0x06);  // brown on black
    s.set(2, 0, 'C', 0x4F);  // bright white on red
    // Bit 7 is blink and not a bright background: 0x9A is blink, background 1 and foreground 10,
    // so the background stays 44.
    s.set(3, 0, 'D', 0x9A);  // blinking light green on blue
    s.set(4, 0, 'E', 0x71);  // blue on light grey
    s.set(5, 0, 'F', 0x38);  // dark grey on cyan
    show(renderer, s);
    EXPECT_EQ(vt.at(0, 0).pen, pen("93", "44"));
    EXPECT_EQ(vt.at(1, 0).pen, pen("33", "40"));
    EXPECT_EQ(vt.at(2, 0).pen, pen("97", "41"));
    EXPECT_EQ(vt.at(3, 0).pen, pen("92", "44", true));
    EXPECT_EQ(vt.at(4, 0).pen, pen("34", "47"));
    EXPECT_EQ(vt.at(5, 0).pen, pen("90", "46"));
    // Column 6 was never set. shown() is applied to both sides because the renderer need not send
    // a foreground for a blank.
    EXPECT_EQ(vt.at(6, 0).shown(), (test::ModelCell{U' ', pen("37", "40")}.shown()))
        << "a blank shows its background";
}

// Yellow and brown share colour 33 here and differ by bold alone, so B also proves that bold is
// switched off again after A.
TEST_F(RendererTest, EightColoursShowBrightAsBold) {
    Renderer renderer(Colours::kEight);
    Screen s;
    s.set(0, 0, 'A', 0x1E);
    s.set(1, 0, 'B', 0x06);
    show(renderer, s);
    EXPECT_EQ(vt.at(0, 0).pen, pen("33", "44", false, true));
    EXPECT_EQ(vt.at(1, 0).pen, pen("33", "40"));
}

TEST_F(RendererTest, TrueColourUsesTheVgaPalette) {
    Renderer renderer(Colours::kTrueColour);
    Screen s;
    s.set(0, 0, 'A', 0x16);  // brown on blue
    s.set(1, 0, 'B', 0x7E);  // yellow on light grey
    show(renderer, s);
    // Brown has half the green of a plain dark yellow, 85 and not 170; computing it from the
    // colour bits alone would miss that.
    EXPECT_EQ(vt.at(0, 0).pen, pen("38;2;170;85;0", "48;2;0;0;170"));
    EXPECT_EQ(vt.at(1, 0).pen, pen("38;2;255;255;85", "48;2;170;170;170"));
}

TEST_F(RendererTest, MonochromeAttributesAsTheMonochromeAdapter) {
    Renderer renderer(Colours::kSixteen);
    Screen s;
    s.image.monochrome = true;
    // Not just the plain values: 0x71 must come out as underline without reverse, and 0x1F as bold
    // without any background.
    const std::uint8_t attrs[] = {0x07, 0x0F, 0x01, 0x09, 0x70, 0x87, 0x00, 0x71, 0x1F};
    for (int i = 0; i < 9; ++i) s.set(i, 0, 'X', attrs[i]);
    show(renderer, s);
    // Gives the pen's flags as letters in the fixed order B, U, K, R, and checks on the way that
    // the colours stay at the terminal's defaults, since monochrome must not choose any.
    auto flags = [&](int column) {
        const ModelPen& p = vt.at(column, 0).pen;
        EXPECT_EQ(p.foreground, "39");
        EXPECT_EQ(p.background, "49");
        return std::string(p.bold ? "B" : "") + (p.underline ? "U" : "") + (p.blink ? "K" : "") +
               (p.reverse ? "R" : "");
    };
    EXPECT_EQ(flags(0), "");
    EXPECT_EQ(flags(1), "B");
    EXPECT_EQ(flags(2), "U");
    EXPECT_EQ(flags(3), "BU");
    EXPECT_EQ(flags(4), "R");
    EXPECT_EQ(flags(5), "K");
    // The cell holds an X with attribute 0x00, so the renderer has to replace the glyph itself;
    // the colours are left at their defaults and cannot hide it.
    EXPECT_EQ(vt.at(6, 0).glyph, U' ') << "black on black hides the character";
    EXPECT_EQ(flags(7), "U");
    EXPECT_EQ(flags(8), "B");
}

TEST_F(RendererTest, AllCodePage437Glyphs) {
    Renderer renderer(Colours::kSixteen);
    Screen s;
    // The 256 codes fill rows 0 to 2 and the first 16 columns of row 3. Codes below 0x20 and 0x7F
    // must arrive translated, as the model reports a raw control byte as an error.
    for (int code = 0; code < 256; ++code)
        s.set(code % 80, code / 80, static_cast<std::uint8_t>(code), 0x07);
    show(renderer, s);
    expect_glyphs(s);
    // Three glyphs written out by hand, because expect_glyphs() takes its expected values from
    // cp437_to_unicode() and would not notice a wrong table. Code 0xC9 is 201, which is row 2,
    // column 41.
    EXPECT_EQ(vt.at(1, 0).glyph, U'\u263A');
    EXPECT_EQ(vt.at(0x7F % 80, 1).glyph, U'\u2302');
    EXPECT_EQ(vt.at(0xC9 % 80, 2).glyph, U'\u2554');
}

TEST_F(RendererTest, WritesOnlyWhatChanged) {
    Renderer renderer(Colours::kSixteen);
    Screen s;
    show(renderer, s);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(last.rfind("\x1b[0m\x1b[2J", 0), 0u) << "a first image clears the terminal";
    show(renderer, s);
    EXPECT_EQ(last, "") << "nothing changed, nothing written";
    s.set(40, 12, 0xDB, 0x07);
    show(renderer, s);
    // Positions on the wire count from 1, so row 12, column 40 is sent as 13;41. The background is
    // already 40 and is not repeated; the last three bytes are U+2588 in UTF-8.
    EXPECT_EQ(last, "\x1b[13;41H\x1b[37m\xe2\x96\x88")
        << "the blanks around needed only the background";
    s.set(41, 12, 0xDB, 0x1F);
    show(renderer, s);
    EXPECT_EQ(last, "\x1b[97;44m\xe2\x96\x88") << "the cursor is already there";
    expect_glyphs(s);
}

TEST_F(RendererTest, CursorShownAtItsPlaceOrHidden) {
    Renderer renderer(Colours::kSixteen);
    Screen s;
    s.image.cursor_visible = true;
    s.image.cursor_column = 10;
    s.image.cursor_row = 3;
    show(renderer, s);
    EXPECT_TRUE(vt.cursor_visible);
    EXPECT_EQ(vt.cursor_column, 10);
    EXPECT_EQ(vt.cursor_row, 3);
    s.image.cursor_visible = false;
    show(renderer, s);
    // No cell changed, so hiding the cursor is all that is sent; its position no longer matters.
    EXPECT_EQ(last, "\x1b[?25l");
    EXPECT_FALSE(vt.cursor_visible);
    show(renderer, s);
    EXPECT_EQ(last, "");
}

// Pins the bytes for moves from a given place. With known false the starting place must not be
// relied on, so even 0,0 to 0,0 sends an absolute move.
TEST(CursorMove, TakesTheShortestForm) {
    struct Case {
        int from_row, from_column;
        bool known;
        int row, column;
        const char* bytes;
    };
    // The line feed cases rely on a line feed that keeps the column, as it does with output
    // processing off. Going from 3,30 to 5,0 takes three bytes as two line feeds and a return,
    // where the absolute form takes four.
    const Case cases[] = {
        {0, 0, false, 0, 0, "\x1b[H"},     {5, 5, false, 4, 0, "\x1b[5H"},
        {5, 5, false, 4, 9, "\x1b[5;10H"}, {3, 3, true, 3, 3, ""},
        {3, 3, true, 3, 4, "\x1b[C"},      {3, 3, true, 3, 40, "\x1b[41G"},
        {3, 30, true, 3, 0, "\r"},         {3, 30, true, 3, 28, "\x1b[2D"},
        {3, 30, true, 4, 30, "\n"},        {3, 30, true, 5, 0, "\n\n\r"},
        {3, 30, true, 2, 30, "\x1b[A"},    {0, 0, true, 20, 60, "\x1b[21;61H"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminal::cursor_move(c.from_row, c.from_column, c.known, c.row, c.column),
                  c.bytes)
            << c.from_row << "," << c.from_column << " -> " << c.row << "," << c.column;
}

TEST(CursorMove, OnlyTheRowKnownAfterTheLastColumn) {
    struct Case {
        int from_row, row, column;
        const char* bytes;
    };
    // The column passed as 0 is marked unknown, so reaching column 0 still needs the return. Once
    // that is sent the column is known, which makes a relative step to column 1 possible; moving
    // up to row 1 is shorter as an absolute move than as a relative one plus a return.
    const Case cases[] = {
        {3, 4, 0, "\n\r"},    {3, 3, 10, "\x1b[11G"}, {3, 3, 1, "\r\x1b[C"},
        {3, 1, 0, "\x1b[2H"}, {3, 3, 0, "\r"},        {3, 20, 70, "\x1b[21;71H"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            terminal::cursor_move(terminal::Place{c.from_row, 0, true, false}, c.row, c.column),
            c.bytes)
            << c.from_row << " -> " << c.row << "," << c.column;
}

// A row as the work area has it: a frame, blanks in light grey between, and
// the cell in column 80 in grey on black.
Screen work_area() {
    Screen s;
    for (int row = 0; row < 25; ++row) {
        s.set(0, row, 0xBA, 0x71);
        // Columns 1 to 77 make the run of 77 blanks that the erasing test looks for.
        for (int column = 1; column < 78; ++column) s.set(column, row, ' ', 0x71);
        s.set(78, row, 0xBA, 0x71);
    }
    return s;
}

TEST_F(RendererTest, RunsOfBlanksAreErasedInTheirBackground) {
    Screen s = work_area();
    // The reference: the same image drawn without erasing, so each blank is written as a space.
    Renderer writing(Colours::kSixteen);
    VtModel written;
    std::string spaces = writing.render(s.image);
    written.feed(spaces);
    Renderer renderer(Colours::kSixteen, true);
    show(renderer, s);
    EXPECT_NE(last.find("\x1b[77X"), std::string::npos);
    // An erase of 77 cells takes 5 bytes and the move past it about 5 more, in place of 77 spaces.
    // That saves some 67 bytes a row, so 60 leaves a little room.
    EXPECT_LT(last.size() + 25 * 60, spaces.size());
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column)
            ASSERT_EQ(vt.at(column, row).shown(), written.at(column, row).shown())
                << "column " << column << " row " << row;
    EXPECT_EQ(vt.at(40, 3).pen.background, "47");

    // Blanks that replace text (a pull-down closing) are erased as well.
    for (int column = 10; column < 30; ++column) s.set(column, 12, 'x', 0x1F);
    show(renderer, s);
    for (int column = 10; column < 30; ++column) s.set(column, 12, ' ', 0x71);
    show(renderer, s);
    // The text ended at column 30, so the cursor is on the right row and only the column is sent.
    // Only the background changes, from 44 to 47, as erased blanks need no foreground.
    EXPECT_EQ(last, "\x1b[11G\x1b[47m\x1b[20X");
    EXPECT_EQ(vt.at(20, 12).shown(), written.at(20, 12).shown());
}

TEST_F(RendererTest, ARunToTheEndOfTheRowIsErasedToTheEdgeOnlyOnAn80ColumnTerminal) {
    Screen s;
    // Forty blanks on blue, from column 40 to the last column of the image.
    for (int column = 40; column < 80; ++column) s.set(column, 5, ' ', 0x17);
    Renderer wide(Colours::kSixteen, true);
    std::string unknown_width = wide.render(s.image);
    EXPECT_EQ(unknown_width.find("\x1b[K"), std::string::npos) << "the edge may be further right";
    EXPECT_NE(unknown_width.find("\x1b[40X"), std::string::npos);
    Renderer renderer(Colours::kSixteen, true);
    renderer.set_terminal_columns(80);
    show(renderer, s);
    // The background has to be set before the erase, which fills with the current one.
    EXPECT_NE(last.find("\x1b[44m\x1b[K"), std::string::npos) << ::testing::PrintToString(last);
    EXPECT_EQ(vt.at(79, 5).pen.background, "44");
    EXPECT_EQ(vt.at(39, 5).pen.background, "40");
}

// An erase leaves plain blanks: a blank that shows more than its background
// (underline, reverse) is written, never erased; a blinking blank shows
// nothing of its blink and is erased like any other.
TEST_F(RendererTest, BlanksThatShowMoreThanTheirBackgroundAreWritten) {
    struct Case {
        bool monochrome;
        std::uint8_t attribute;
        bool erased;
    };
    // In monochrome 0x01 is underline, 0x70 reverse and 0x87 blink; in colour 0x9F and 0xF1 both
    // have the blink bit set.
    const Case cases[] = {{true, 0x01, false},
                          {true, 0x70, false},
                          {true, 0x87, true},
                          {false, 0x9F, true},
                          {false, 0xF1, true}};
    for (const Case& c : cases) {
        Screen s;
        s.image.monochrome = c.monochrome;
        for (int cell = 0; cell < 2000; ++cell) s.set(cell % 80, cell / 80, ' ', c.attribute);
        Renderer renderer(Colours::kSixteen, true);
        VtModel model;
        std::string out = renderer.render(s.image);
        model.feed(out);
        Renderer writing(Colours::kSixteen);
        VtModel written;
        written.feed(writing.render(s.image));
        // Erased: a few bytes a row; written: a space a cell.
        EXPECT_EQ(out.size() < 1000, c.erased) << int{c.attribute} << " " << out.size();
        EXPECT_EQ(model.at(20, 2).shown(), written.at(20, 2).shown()) << int{c.attribute};
    }
}

// Random images and random small changes: what the terminal shows after the
// diffs is what a fresh full drawing without erasing shows, and nothing goes
// off the image, also on a terminal wider than the image; a terminal without
// HPA never gets it.
TEST(RendererDiff, MatchesAFullDrawing) {
    // The fixed seed gives the same images in each run, so a failure can be repeated. Adding or
    // removing a call to random() changes all that follow.
    std::mt19937 random(7);
    for (Colours colours : {Colours::kEight, Colours::kSixteen, Colours::kTrueColour}) {
        for (bool mono : {false, true}) {
            for (bool erase : {false, true}) {
                for (int width : {80, 90}) {
                    bool column_moves = random() % 2;
                    std::string label = "colours " + std::to_string(static_cast<int>(colours)) +
                                        " mono " + std::to_string(mono) + " erase " +
                                        std::to_string(erase) + " width " + std::to_string(width) +
                                        " HPA " + std::to_string(column_moves);
                    Renderer renderer(colours, erase, column_moves);
                    renderer.set_terminal_columns(width);
                    VtModel vt(width, 25);
                    Screen s;
                    s.image.monochrome = mono;
                    for (int step = 0; step < 60; ++step) {
                        // Steps 0, 10, 20 and so on change much of the screen; the others make 0
                        // to 39 changes, and with 0 only the cursor may differ.
                        int changes = step % 10 == 0 ? 2000 : static_cast<int>(random() % 40);
                        for (int k = 0; k < changes; ++k) {
                            int cell = static_cast<int>(random() % 2000);
                            // Few attributes, so that neighbouring cells often
                            // share a pen; many blanks, in runs, so that they
                            // are erased.
                            // Blinking blanks among them (0x9E, 0xF1, 0x87).
                            const std::uint8_t attrs[] = {0x07, 0x71, 0x1F, 0x9E,
                                                          0x00, 0x70, 0xF1, 0x87};
                            std::uint8_t attr = attrs[random() % 8];
                            // One change in three is a run of 0 to 29 cells, where 0 changes
                            // nothing. Runs go on into the next row, so they also cross the right
                            // edge, and stop at the last cell.
                            int run = random() % 3 == 0 ? static_cast<int>(random() % 30) : 1;
                            bool blank = random() % 2;
                            for (int c = cell; c < cell + run && c < 2000; ++c) {
                                // About a quarter of the blanks use character 0 in place of a
                                // space.
                                s.cells[c * 2] = blank ? (random() % 4 ? ' ' : 0)
                                                       : static_cast<std::uint8_t>(random() % 256);
                                s.cells[c * 2 + 1] = attr;
                            }
                        }
                        s.image.cursor_visible = random() % 2;
                        s.image.cursor_column = static_cast<int>(random() % 80);
                        s.image.cursor_row = static_cast<int>(random() % 25);
                        std::string out = renderer.render(s.image);
                        vt.feed(out);
                        ASSERT_TRUE(vt.errors.empty()) << vt.errors.front() << " " << label;
                        if (!column_moves) {
                            ASSERT_FALSE(std::regex_search(out, std::regex("\x1b\\[[0-9]*G")))
                                << label;
                        }
                    }
                    // Neither erasing nor an earlier image is involved here, so this drawing
                    // depends on the last image alone. The comparison comes once, after all 60
                    // steps, so an error left by an early step shows only if nothing has
                    // overwritten it.
                    Renderer fresh(colours);
                    VtModel full;
                    full.feed(fresh.render(s.image));
                    for (int row = 0; row < 25; ++row) {
                        for (int column = 0; column < 80; ++column)
                            ASSERT_EQ(vt.at(column, row).shown(), full.at(column, row).shown())
                                << "column " << column << " row " << row << " " << label;
                        // Compared whole, without shown(): an erase to the end of the line that
                        // ran past the image would leave its colours here.
                        for (int column = 80; column < width; ++column)
                            ASSERT_EQ(vt.at(column, row), test::ModelCell{})
                                << "column " << column << " row " << row << " " << label;
                    }
                    EXPECT_EQ(vt.cursor_visible, s.image.cursor_visible);
                    // A hidden cursor may rest anywhere, so its place counts only while it is
                    // visible.
                    if (s.image.cursor_visible) {
                        EXPECT_EQ(vt.cursor_column, s.image.cursor_column);
                        EXPECT_EQ(vt.cursor_row, s.image.cursor_row);
                    }
                }
            }
        }
    }
}

}  // namespace

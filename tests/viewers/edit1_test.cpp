// The prompt and grid widgets: the Y/N prompt, the number entry bar, cell
// marking, ruled grids and the saved screen rectangle.
#include "viewers/edit1.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "support/harness.h"
#include "support/screen_kit.h"
#include "viewer_kit.h"

namespace {

using namespace pc::key;
using test::Cells;
using test::End;
using test::glyphs;
using test::paint_pattern;
using test::segment_cells;
using test::TestMachine;
using test::window_is;

// Thirty-six characters with the outer blanks, so a prompt placed at column 15 ends at column 50;
// the attribute checks below count on that length.
const char* const kExit = " Do you want to Exit ? : ( Y / N )  ";
const char* const kColour = "Color NO. for Adjust (1 or 2..) :";
const char* const kMode = "Input Mode NO. for Adjust :";

std::uint16_t k(char ascii) { return from_ascii(ascii); }

// Alt and Shift keys whose scan code, read as a character, is a key the
// widgets answer: Shift+F6 'Y', Alt+2 'y', Alt+F7 'n', Alt+] Esc, Alt+B '0'.
constexpr std::uint16_t kShiftF6 = 0x5900, kAlt2 = 0x7900, kAltF7 = 0x6E00, kAltBracket = 0x1B00,
                        kAltB = 0x3000;

class Widgets : public ::testing::Test {
protected:
    // The video pointer is a global, and the monochrome test aims it at the other segment. Setting
    // it here keeps one test's choice from reaching the next. The pattern gives each test known
    // cells to compare with.
    void SetUp() override {
        video_seg = pc::video_memory(pc::kColourSegment);
        paint_pattern();
    }
    // Called again in the middle of a test when a run that stopped has left its widget on the
    // screen; without it the later comparisons with the first snapshot would fail.
    static void paint() { paint_pattern(); }
    // A snapshot holds 160 bytes a row, character then attribute for each cell. Column c of row r,
    // both counted from 1, is at (r - 1) * 160 + (c - 1) * 2, with its attribute one byte further
    // on.
    Cells screen() const { return test::snapshot(t); }
    // The whole screen, or its first `rows` rows, is `expected`.
    ::testing::AssertionResult shows_cells(const Cells& expected, int rows = 25) const {
        return test::same_cells(t, expected, 1, 1, 80, rows);
    }
    static pc::TextInfo info() {
        pc::TextInfo i;
        pc::gettextinfo(&i);
        return i;
    }
    TestMachine t;
};

// --- yes_no ----------------------------------------------------------------

TEST_F(Widgets, YesNoShowsItsPromptInRedAndWaits) {
    const Cells before = screen();
    // No key has been typed, so the run ends as Stopped while the prompt waits, and what it drew
    // stays on the screen for the checks.
    EXPECT_EQ(t.run([] { yes_no(15, 20, kExit); }).end, End::Stopped);  // waits for a key
    EXPECT_TRUE(t.shows(15, 20, {kExit}));
    EXPECT_TRUE(t.attrs(15, 20, 50, 20, 0x4F));
    // The rest of the screen is as it was, the four saved cells after the
    // prompt included.
    test::Painter expected = test::painted_over(before);
    // Only the prompt's own 36 cells are changed in the expected picture, so a stray write
    // anywhere else shows up as a difference.
    expected.put(15, 20, kExit, 0x4F);
    EXPECT_TRUE(shows_cells(expected.cells));
}

TEST_F(Widgets, YesNoAnswersAndPutsTheScreenAndWindowBack) {
    const struct {
        // Typed in order. The answer belongs to the last key; those before it must be passed over
        // without ending the prompt.
        std::vector<std::uint16_t> keys;
        int answer;
    } cases[] = {
        {{k('y')}, 1},
        {{k('Y')}, 1},
        {{k('n')}, 0},
        {{k('N')}, 0},
        {{kEsc}, -1},
        {{k('a'), kEnter, kSpace, k('1'), kBackspace, k('y')}, 1},
        // Extended keys are ignored whole, whatever their scan code reads as.
        {{kUp, kF10, kShiftF6, kAlt2, kAltF7, kAltBracket, k('n')}, 0},
    };
    // The cases share one machine, so a window, key or screen cell that one of them fails to put
    // back also disturbs the next.
    for (const auto& c : cases) {
        const Cells before = screen();
        // A window smaller than the screen, so that a prompt which resets it to the full screen
        // and leaves it so is noticed.
        pc::window(5, 6, 70, 20);
        pc::textattr(0x1E);
        for (auto key : c.keys) t.type({key});
        // 99 is none of the possible answers, so a result that was not assigned cannot pass for
        // one.
        int answer = 99;
        ASSERT_EQ(t.run([&] { answer = yes_no(15, 20, kExit); }).end, End::Returned);
        EXPECT_EQ(answer, c.answer) << "after key " << std::hex << c.keys.front();
        EXPECT_TRUE(shows_cells(before));
        EXPECT_TRUE(window_is(5, 6, 70, 20));
        // The window comes back but the colour does not: the attribute stays at the prompt's 0x4F
        // instead of the 0x1E set above. A caller that goes on drawing has to set its own.
        EXPECT_EQ(info().attribute, 0x4F);
        EXPECT_EQ(t.keys.remaining(), 0u);
        EXPECT_EQ(pc::kbhit(), 0);  // no scan code left behind
    }
    EXPECT_TRUE(t.speaker.tones.empty());
}

TEST_F(Widgets, NoMemoryForAWidgetEndsTheProgramWithItsOwnStatus) {
    const Cells before = screen();
    // With no allocations left the first request fails. The count is not raised again, so all
    // three widgets meet the same shortage.
    t.machine.allocations_left = 0;
    pc::Buffer buffer;
    const std::vector<std::function<void()>> widgets = {
        [] { yes_no(15, 20, kExit); },
        [] { user_input(30, 18, 1, kColour); },
        [&buffer] { save(3, 7, 77, 21, &buffer); },
    };
    for (const auto& widget : widgets) {
        // The text of one exit would otherwise still be there when the next widget's message is
        // compared in full.
        t.machine.deferred_stderr.clear();
        const auto result = t.run(widget);
        EXPECT_EQ(result.end, End::Exited);
        EXPECT_EQ(result.status, 3);
        // The memory has to be asked for before anything is drawn, or the pattern would already be
        // damaged here.
        EXPECT_TRUE(shows_cells(before));
        EXPECT_EQ(t.machine.deferred_stderr, "iicadj: not enough memory for a screen.\n");
    }
}

// --- user_input --------------------------------------------------------------

TEST_F(Widgets, UserInputBarCoversItsCellsWithThePromptAndDefault) {
    const Cells before = screen();
    // The bar is 17 cells longer than its prompt: a blank in front and 16 for the number. With
    // this 33-character prompt that makes 50 cells, columns 30 to 79.
    EXPECT_EQ(t.run([] { user_input(30, 18, 1, kColour); }).end, End::Stopped);
    EXPECT_TRUE(t.attrs(30, 18, 79, 18, 0x4F));
    EXPECT_TRUE(t.shows(30, 18, {std::string(" ") + kColour + "1" + std::string(15, ' ')}));
    // Column 80 is the first cell past the bar, at byte 17 * 160 + 79 * 2 of the snapshot. It
    // guards against a bar one cell too long.
    EXPECT_EQ(t.ch(80, 18), before[17 * 160 + 79 * 2]);
    EXPECT_EQ(t.attr(80, 18), before[17 * 160 + 79 * 2 + 1]);

    // Drawn over the longer bar of the first run, which is still on the screen, so the checks stay
    // within this one's 44 cells, columns 30 to 73.
    EXPECT_EQ(t.run([] { user_input(30, 18, 5, kMode); }).end, End::Stopped);
    EXPECT_TRUE(t.attrs(30, 18, 73, 18, 0x4F));
    EXPECT_TRUE(t.shows(31, 18, {std::string(kMode) + "5 "}));

    EXPECT_EQ(t.run([] { user_input(30, 18, -1234, kMode); }).end, End::Stopped);
    // The number starts after the blank and the 27 characters of the prompt: 30 + 1 + 27 = 58. A
    // minus sign takes a cell of its own.
    EXPECT_TRUE(t.shows(58, 18, {"-1234 "}));
}

TEST_F(Widgets, UserInputNumbers) {
    const struct {
        std::int16_t num;
        // Digits are added behind the default instead of replacing it: 1 followed by '2' gives 12.
        // A caller's default has to be rubbed out with Backspace before a different number can be
        // entered.
        std::vector<std::uint16_t> keys;
        // Esc gives 0, which a caller cannot tell from an entered 0. Large numbers keep their low
        // 16 bits: 65536 gives 0, 65535 gives -1, and 99999999 is 0x5F5E0FF, whose 0xE0FF read as
        // signed is -7937.
        int result;
        // One tone for each Backspace that had something to remove. From "-5" three of them give
        // two tones, since the third finds the field empty.
        std::size_t tones;
    } cases[] = {
        {1, {k('2'), kEnter}, 12, 0},
        {1, {kBackspace, k('2'), kEnter}, 2, 1},
        {5, {kEnter}, 5, 0},
        {5, {kEsc}, 0, 0},
        {5, {k('7'), k('7'), kEsc}, 0, 0},
        {-5, {k('3'), kEnter}, -53, 0},
        {-5, {kBackspace, kBackspace, kBackspace, kEnter}, 0, 2},  // "-", then empty
        // Other keys, all of an extended key among them, change nothing.
        {1, {k('a'), kSpace, kUp, kF10, kAltB, kAltBracket, k('4'), kEnter}, 14, 0},
        // 32-bit value, low 16 bits, signed.
        {6, {k('5'), k('5'), k('3'), k('6'), kEnter}, 0, 0},
        {6, {k('5'), k('5'), k('3'), k('5'), kEnter}, -1, 0},
        {9, {k('9'), k('9'), k('9'), k('9'), k('9'), k('9'), k('9'), kEnter}, -7937, 0},
        {0, {kBackspace, kEnter}, 0, 1},
    };
    for (const auto& c : cases) {
        for (auto key : c.keys) t.type({key});
        // Tones add up over the runs of one machine, so the list is emptied to count this case
        // alone.
        t.speaker.tones.clear();
        int got = 99;
        ASSERT_EQ(t.run([&] { got = user_input(30, 18, c.num, kMode); }).end, End::Returned);
        EXPECT_EQ(got, c.result) << "default " << c.num << ", " << c.keys.size() << " keys";
        EXPECT_EQ(t.speaker.tones.size(), c.tones) << "default " << c.num;
        EXPECT_EQ(t.keys.remaining(), 0u);
    }
}

TEST_F(Widgets, UserInputBackspaceSoundsOneShortTone) {
    t.type({kBackspace, kBackspace, kEnter});  // the second on an empty field
    // The test clock moves only by what the widget waits, which is why the elapsed time can be
    // compared exactly further down.
    const auto start = t.clock.now();
    int got = 99;
    ASSERT_EQ(t.run([&] { got = user_input(30, 18, 7, kMode); }).end, End::Returned);
    EXPECT_EQ(got, 0);
    ASSERT_EQ(t.speaker.tones.size(), 1u);
    EXPECT_EQ(t.speaker.tones[0].hertz, 500u);
    EXPECT_EQ(t.speaker.tones[0].end - t.speaker.tones[0].start, test::milliseconds(50));
    // The widget waits while the tone sounds, and the second Backspace, on the empty field, adds
    // neither sound nor delay.
    EXPECT_EQ(t.clock.now() - start, test::milliseconds(50));
}

TEST_F(Widgets, UserInputFieldHoldsEightCharacters) {
    // The leading Backspace removes the default 0, so that the eight digits fill the field
    // exactly.
    const std::vector<std::uint16_t> eight = {kBackspace, k('1'), k('2'), k('3'), k('4'),
                                              k('5'),     k('6'), k('7'), k('8')};
    // A ninth digit replaces the eighth; the field shows it.
    for (auto key : eight) t.type({key});
    t.type({k('9')});
    // Stopping without Enter leaves the field on the screen, where its text can be read; the run
    // after it ends with Enter to get the value.
    EXPECT_EQ(t.run([] { user_input(30, 18, 0, kMode); }).end, End::Stopped);
    EXPECT_TRUE(t.shows(58, 18, {"12345679       "}));
    int got = 0;
    for (auto key : eight) t.type({key});
    t.type({k('9'), k('0'), kEnter});
    ASSERT_EQ(t.run([&] { got = user_input(30, 18, 0, kMode); }).end, End::Returned);
    // Both extra digits land in the eighth place, 9 first and then 0, leaving 12345670. That is
    // 0xBC6146, so the result is 0x6146, or 24902.
    EXPECT_EQ(got, static_cast<std::int16_t>(12345670 & 0xFFFF));

    // Backspace on a full field leaves six.
    for (auto key : eight) t.type({key});
    t.type({kBackspace});
    EXPECT_EQ(t.run([] { user_input(30, 18, 0, kMode); }).end, End::Stopped);
    EXPECT_TRUE(t.shows(58, 18, {"123456         "}));
    t.speaker.tones.clear();
    for (auto key : eight) t.type({key});
    t.type({kBackspace, kEnter});
    ASSERT_EQ(t.run([&] { got = user_input(30, 18, 0, kMode); }).end, End::Returned);
    // 123456 is 0x1E240. Its low half 0xE240 has the sign bit set, so the value returned is -7616.
    EXPECT_EQ(got, static_cast<std::int16_t>(123456 & 0xFFFF));
    // The first Backspace clears the default and the second shortens the full field. The second
    // takes two digits away but still sounds once.
    EXPECT_EQ(t.speaker.tones.size(), 2u);  // one for each Backspace

    // A key it ignores on a full field leaves all eight.
    for (auto key : eight) t.type({key});
    // Unlike a ninth digit, a letter must not touch the last place: the result is still that of
    // 12345678, 0x614E or 24910.
    t.type({k('x'), kEnter});
    ASSERT_EQ(t.run([&] { got = user_input(30, 18, 0, kMode); }).end, End::Returned);
    EXPECT_EQ(got, static_cast<std::int16_t>(12345678 & 0xFFFF));
}

TEST_F(Widgets, UserInputPutsTheScreenAndWindowBack) {
    // Enter and Esc leave by different results, so each has to be shown to put the screen back.
    // The Backspace among the keys makes the field redraw before that.
    for (auto end : {kEnter, kEsc}) {
        const Cells before = screen();
        pc::window(3, 6, 78, 21);
        pc::textattr(0x71);
        t.type({k('4'), kBackspace, k('2'), end});
        ASSERT_EQ(t.run([] { user_input(30, 18, 1, kColour); }).end, End::Returned);
        EXPECT_TRUE(shows_cells(before));
        EXPECT_TRUE(window_is(3, 6, 78, 21));
        EXPECT_EQ(info().attribute, 0x4F);
    }
}

// --- placements at the screen's edge -----------------------------------------

TEST_F(Widgets, PlacementsPastTheEdgeAreClipped) {
    const Cells before = screen();
    // Kept to compare at the end: a write running past the bottom of the colour screen must not
    // turn up in the monochrome one.
    const Cells mono = segment_cells(pc::kMonoSegment);

    // The bar from column 70 of the last row would end at column 92.
    EXPECT_EQ(t.run([] { user_input(70, 25, 7, "Mode :"); }).end, End::Stopped);
    EXPECT_TRUE(t.attrs(70, 25, 80, 25, 0x4F));
    EXPECT_TRUE(t.shows(70, 25, {" Mode :7   "}));
    // Row 25 holds the bar, so only the 24 rows above are compared. Writing into the bottom-right
    // cell in the ordinary way would scroll them up by one.
    EXPECT_TRUE(shows_cells(before, 24));  // nothing scrolled
    paint();
    t.type({kBackspace, k('1'), k('2'), k('3'), kEnter});
    int got = 0;
    ASSERT_EQ(t.run([&] { got = user_input(70, 25, 7, "Mode :"); }).end, End::Returned);
    // Clipping affects what is shown, not what is typed: the number is read in full although the
    // bar is cut off.
    EXPECT_EQ(got, 123);
    EXPECT_TRUE(shows_cells(before));

    // A prompt reaching the bottom-right cell, one starting left of the
    // screen, one below it.
    EXPECT_EQ(t.run([] { yes_no(70, 25, kExit); }).end, End::Stopped);
    EXPECT_TRUE(t.shows(70, 25, {" Do you wan"}));
    EXPECT_TRUE(t.attrs(70, 25, 80, 25, 0x4F));
    EXPECT_TRUE(shows_cells(before, 24));
    paint();
    // Twelve placements. From -10 the 36-character prompt reaches column 25, so its tail is
    // visible; rows 0 and 26 show nothing at all, yet the widgets must still take their keys and
    // return.
    for (std::int8_t x : {70, -10, 1}) {
        for (std::int8_t y : {25, 3, 26, 0}) {
            // One queue serves two runs: 'y' answers the prompt, then '1' and Enter end the number
            // bar that follows.
            t.type({k('y'), k('1'), kEnter});
            int answer = 0;
            ASSERT_EQ(t.run([&] { answer = yes_no(x, y, kExit); }).end, End::Returned);
            EXPECT_EQ(answer, 1);
            ASSERT_EQ(t.run([&] { user_input(x, y, 7, kColour); }).end, End::Returned);
            EXPECT_TRUE(shows_cells(before)) << int{x} << ", " << int{y};
        }
    }

    // A saved rectangle past the corner, drawn over, put back.
    pc::Buffer buffer;
    // Of the 16 by 11 cells asked for, only columns 75 to 80 of rows 20 to 25 are on the screen.
    // The 36 cells are what restore has to bring back.
    save(75, 20, 90, 30, &buffer);
    pc::window(1, 1, 80, 25);
    pc::textattr(0x07);
    pc::clrscr();
    // Given the same corners as the save, past the edge as they are, so that both clip the
    // rectangle alike.
    restore(75, 20, 90, 30, &buffer);
    EXPECT_FALSE(buffer);
    EXPECT_TRUE(t.attrs(1, 1, 80, 19, 0x07));
    for (int r = 20; r <= 25; ++r)
        for (int c = 75; c <= 80; ++c) {
            EXPECT_EQ(t.ch(c, r), before[(r - 1) * 160 + (c - 1) * 2]);
            EXPECT_EQ(t.attr(c, r), before[(r - 1) * 160 + (c - 1) * 2 + 1]);
        }
    EXPECT_TRUE(mono == segment_cells(pc::kMonoSegment));  // nothing written past the colour screen
}

// --- change_attr ---------------------------------------------------------------

TEST_F(Widgets, ChangeAttrReplacesTheHighNibbleOnly) {
    // Two cells with different low digits, F and E, so that a routine writing one attribute over
    // the whole run would be caught.
    video_seg[9 * 160 + 13 * 2 + 1] = 0x1F;  // (14, 10)
    video_seg[9 * 160 + 14 * 2 + 1] = 0x1E;  // (15, 10)
    const Cells before = screen();
    // The cursor is placed away from the marked cells to show that marking does not move it.
    pc::gotoxy(5, 5);
    change_attr(14, 10, 2, 0x20);
    EXPECT_EQ(t.attr(14, 10), 0x2F);
    EXPECT_EQ(t.attr(15, 10), 0x2E);
    test::Painter expected = test::painted_over(before);
    test::set_attr(expected, 14, 10, 0x2F);
    test::set_attr(expected, 15, 10, 0x2E);
    EXPECT_TRUE(shows_cells(expected.cells));  // characters and the cells beside untouched
    EXPECT_EQ(pc::wherex(), 5);
    EXPECT_EQ(pc::wherey(), 5);

    // Since the low digits were kept, marking with the old high digit brings back the first
    // picture exactly. A mark can thus be taken off without saving the cells.
    change_attr(14, 10, 2, 0x10);
    EXPECT_TRUE(shows_cells(before));
    change_attr(14, 10, 1, 0xA7);  // only the high nibble counts, blink too
    // The 7 of 0xA7 is dropped and the cell's own F stays. The top bit, blink, belongs to the high
    // digit and is written with it.
    EXPECT_EQ(t.attr(14, 10), 0xAF);
}

TEST_F(Widgets, ChangeAttrMarksTheScreenInUse) {
    TestMachine mono;
    // Mode 7 is the PC's monochrome text mode, with its own video segment. The pointer below has
    // to go with it, as the marking works on the memory it names.
    mono.presenter.mode = 7;
    video_seg = pc::video_memory(pc::kMonoSegment);
    video_seg[0 * 160 + 1] = 0x18;
    const Cells colour = segment_cells(pc::kColourSegment);
    change_attr(1, 1, 1, 0x70);
    EXPECT_EQ(mono.attr(1, 1), 0x78);
    EXPECT_TRUE(colour == segment_cells(pc::kColourSegment));
}

TEST_F(Widgets, ChangeAttrStaysOnTheScreen) {
    const Cells before = screen();
    const Cells mono = segment_cells(pc::kMonoSegment);
    // Five cells from column 79 leave two on the screen, 79 and 80. The next call covers columns
    // -2 to 1, so only column 1 of row 3 counts. The other three calls lie wholly outside and
    // change nothing.
    change_attr(79, 25, 5, 0x20);
    change_attr(-2, 3, 4, 0x20);
    change_attr(1, 26, 3, 0x20);
    change_attr(1, 0, 3, 0x20);
    change_attr(81, 4, 3, 0x20);
    Cells expected = before;
    // The attribute bytes of those three cells: (79, 25), (80, 25) and (1, 3).
    for (int at : {24 * 160 + 78 * 2 + 1, 24 * 160 + 79 * 2 + 1, 2 * 160 + 1})
        expected[at] = static_cast<std::uint8_t>((expected[at] & 0x0F) | 0x20);
    EXPECT_TRUE(shows_cells(expected));
    EXPECT_TRUE(mono == segment_cells(pc::kMonoSegment));
}

// --- grids ---------------------------------------------------------------------

TEST_F(Widgets, TextTagDrawsASmallGrid) {
    pc::window(1, 1, 80, 25);
    pc::textattr(0x1A);
    const Cells before = screen();
    // Widths and heights count the space between the rules. Widths 2 and 3 with three rules make 8
    // columns, 3 to 10, with the rules at 3, 6 and 10; one row inside makes 3 rows, 7 to 9.
    const std::int16_t xarray[] = {2, 3};
    const std::int16_t yarray[] = {1};
    // The grid takes the current attribute, so the 0x1A set above is the colour expected in the
    // rules.
    Text_Tag(3, 7, 2, 1, xarray, yarray);
    EXPECT_TRUE(t.shows(3, 7, {glyphs("\xDA\xC4\xC4\xC2\xC4\xC4\xC4\xBF")}));
    EXPECT_EQ(t.ch(3, 8), 0xB3);
    EXPECT_EQ(t.ch(6, 8), 0xB3);
    EXPECT_EQ(t.ch(10, 8), 0xB3);
    EXPECT_TRUE(t.shows(3, 9, {glyphs("\xC0\xC4\xC4\xC1\xC4\xC4\xC4\xD9")}));
    EXPECT_TRUE(t.attrs(3, 7, 10, 7, 0x1A));
    EXPECT_TRUE(t.attrs(3, 9, 10, 9, 0x1A));
    // The cells inside and around are not written.
    test::Painter expected = test::painted_over(before);
    expected.put(3, 7, "\xDA\xC4\xC4\xC2\xC4\xC4\xC4\xBF", 0x1A);
    for (int c : {3, 6, 10}) expected.put(c, 8, "\xB3", 0x1A);
    expected.put(3, 9, "\xC0\xC4\xC4\xC1\xC4\xC4\xC4\xD9", 0x1A);
    EXPECT_TRUE(shows_cells(expected.cells));
}

TEST_F(Widgets, TextTagDrawsTheAdjustmentTableGrid) {
    pc::window(1, 1, 80, 25);
    pc::textattr(0x1A);
    const Cells before = screen();
    // 8 + 13 * 4 cells and 15 rules make the 75 columns, 3 to 77. Heights 1 and 3 with three rules
    // make rows 7 to 13, the middle rule falling on row 9.
    const std::int16_t xarray[] = {8, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    const std::int16_t yarray[] = {1, 3};
    Text_Tag(3, 7, 14, 2, xarray, yarray);
    // 75 columns and 7 rows, the separator two rows below the top.
    test::Painter expected = test::painted_over(before);
    test::paint_grid(expected, 3, 7, {8, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, {1, 3}, 0x1A);
    // Built by hand as a second check beside the painted grid: a left junction, 8 dashes, 13 times
    // a crossing and 4 dashes, and a right junction, 75 characters in all.
    std::string separator(1, '\xC3');
    separator.append(8, '\xC4');
    for (int i = 0; i < 13; ++i) separator.append(1, '\xC5').append(4, '\xC4');
    separator += '\xB4';
    EXPECT_TRUE(shows_cells(expected.cells));
    EXPECT_TRUE(t.shows(3, 9, {glyphs(separator)}));
}

// --- save and restore ------------------------------------------------------------

TEST_F(Widgets, SaveAndRestoreARectangleExactly) {
    const Cells before = screen();
    // The small window would cut or shift the rectangle if its corners were taken relative to it.
    pc::window(10, 10, 20, 12);  // the rectangle is absolute
    pc::Buffer buffer;
    save(3, 7, 77, 21, &buffer);
    ASSERT_TRUE(buffer);
    // Back to the full screen, because clrscr clears just the current window and the whole screen
    // has to be wiped before the restore.
    pc::window(1, 1, 80, 25);
    pc::textattr(0x1A);
    pc::clrscr();
    restore(3, 7, 77, 21, &buffer);
    EXPECT_FALSE(buffer);  // freed
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            // Inside the rectangle the old cells must be back; outside it the blanks in 0x1A must
            // remain, which shows that restore writes no more than was saved.
            const bool inside = c >= 3 && c <= 77 && r >= 7 && r <= 21;
            const int at = (r - 1) * 160 + (c - 1) * 2;
            ASSERT_EQ(t.ch(c, r), inside ? before[at] : ' ') << c << ", " << r;
            ASSERT_EQ(t.attr(c, r), inside ? before[at + 1] : 0x1A) << c << ", " << r;
        }
}

}  // namespace

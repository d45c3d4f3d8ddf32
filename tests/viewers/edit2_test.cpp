// The table viewers: each screen cell by cell for a model with known tables,
// the ways out, the rectangle put back, the monochrome mark, and the Edit
// pull-down that opens them.
#include "viewers/edit2.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/fileio.h"
#include "model/record.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "shell/adjust.h"
#include "support/harness.h"
#include "support/screen_kit.h"
#include "support/work_dir.h"
#include "terminal/pen.h"
#include "viewer_kit.h"

namespace {

using namespace pc::key;
using test::Cells;
using test::End;
using test::Painter;
using test::TestMachine;

std::uint16_t k(char ascii) { return from_ascii(ascii); }
constexpr std::uint16_t kShiftF6 = 0x5900;  // its scan code reads as 'Y'

const char* const kExit = " Do you want to Exit ? : ( Y / N )  ";

// The mask matters for signed bytes: -118 would print as FFFFFF8A and be cut to "FF" by the
// three-byte buffer, where "8A" is wanted. It also turns 0x100 into "00", which the checksum
// needs.
std::string hex(int value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// --- the screens as they should be ---------------------------------------------

Painter adj_view(const Cells& before, bool marked) {
    // The first entry of each list is the blank over the row names; the other 13 head the
    // controls. The top table takes controls 0 to 12, the bottom one 13 to 25.
    static const char* const top[14] = {"    ", " HP", " HS", " VP", " VS", "PCC", "TRA",
                                        "PBL",  "KBL", "HLN", "VLN", "CON", "BRT", "ABL"};
    static const char* const bottom[14] = {"    ", " R ", " G ", " B ", "SCO", "R_B", "G_B",
                                           "B_B",  "SBR", "TIL", "SPK", "MIC", "CTM", "DEG"};
    static const char* const rows[3] = {" VCP ", " MAXMSB ", " MAXLSB "};
    const std::vector<int> widths = {8, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    // The values are read from the global record when this is called, so a test has to fill the
    // record first.
    Painter e = test::painted_over(before);
    // Each table is 75 columns by 7 rows: rows 7 to 13 and 15 to 21. Row 14 between them is not
    // filled and keeps what was there before.
    for (int sy : {7, 15}) {
        test::fill(e, 3, sy, 77, sy + 6, 0x1A);
        test::paint_grid(e, 3, sy, widths, {1, 3}, 0x1A);
    }
    for (int i = 0; i < 14; ++i) {
        // The name column is 8 wide between rules at 3 and 12, so the first control's cell starts
        // at 13. Each further one is 5 on, 4 cells and a rule; the last starts at 73.
        const int column = i == 0 ? 4 : 13 + 5 * (i - 1);
        e.put(column, 8, top[i], 0x1E);
        e.put(column, 16, bottom[i], 0x1E);
    }
    for (int r = 0; r < 3; ++r) {
        e.put(4, 10 + r, rows[r], 0x1E);
        e.put(4, 18 + r, rows[r], 0x1E);
    }
    // Control c goes to place c % 13 of its table. For c = 25 and r = 2 that is column 14 + 5 * 12
    // = 74 and row 18 + 2 = 20.
    for (int c = 0; c < 26; ++c)
        for (int r = 0; r < 3; ++r)
            e.put(14 + 5 * (c % 13), (c < 13 ? 10 : 18) + r, hex(FDATA.ADJ_Data[r][c]), 0x1F);
    if (marked) {
        // The mark covers both digits of the first value and changes 0x1F to 0x2F: a new
        // background under the same bright foreground.
        test::set_attr(e, 14, 10, 0x2F);
        test::set_attr(e, 15, 10, 0x2F);
    }
    return e;
}

Painter id_view(const Cells& before, bool marked) {
    Painter e = test::painted_over(before);
    // Widths 10 and eight times 4 with ten rules give 52 columns, 10 to 61; heights 1 and 2 with
    // three rules give rows 10 to 15.
    test::fill(e, 10, 10, 61, 15, 0x1A);
    test::paint_grid(e, 10, 10, {10, 4, 4, 4, 4, 4, 4, 4, 4}, {1, 2}, 0x1A);
    // Has to follow the grid: its 28 characters run from column 22 to 49 and cover the upright
    // rules that the grid puts in this row.
    e.put(22, 11, "   Manufacture ID String    ", 0x1E);
    e.put(11, 13, " Vendor ", 0x1E);
    e.put(11, 14, " Model ", 0x1E);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 8; ++i)
            e.put(23 + 5 * i, 13 + j, std::string(" ") + char(FDATA.MANUFAC_Data[i][j]), 0x1F);
    // Each value is a blank and a letter, and the mark covers both cells: the letter itself is at
    // column 24.
    if (marked) {
        test::set_attr(e, 23, 13, 0x2F);
        test::set_attr(e, 24, 13, 0x2F);
    }
    return e;
}

// `values` false: as it shows before the first key. `checksum`: the last
// cell's text.
Painter edid_view(const Cells& before, bool values, bool marked, const std::string& checksum) {
    static const char* const heads[17] = {"EDID", " 0", " 1", " 2", " 3", " 4", " 5", " 6", " 7",
                                          " 8",   " 9", " A", " B", " C", " D", " E", " F"};
    Painter e = test::painted_over(before);
    // Widths 4 and sixteen times 3 with 18 rules give 70 columns, 7 to 76. Nine single rows with
    // ten rules give 19 rows, 5 to 23, so the text stands on every second row.
    test::fill(e, 7, 5, 76, 23, 0x1A);
    test::paint_grid(e, 7, 5, {4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
                     {1, 1, 1, 1, 1, 1, 1, 1, 1}, 0x1A);
    // The corner cell starts at 8, and the first byte column at 13. From there each is 4 on, three
    // cells and a rule, so that of " F" starts at 73.
    for (int i = 0; i < 17; ++i) e.put(i == 0 ? 8 : 13 + 4 * (i - 1), 6, heads[i], 0x1E);
    for (int j = 0; j < 8; ++j) e.put(8, 8 + 2 * j, {' ', char('0' + j), ' '}, 0x1E);
    if (values) {
        // Sixteen bytes to a row: byte 17 goes to column 14 + 4 = 18 and row 8 + 2 = 10, byte 127
        // to column 74 and row 22.
        for (int n = 0; n < 128; ++n)
            e.put(14 + 4 * (n % 16), 8 + 2 * (n / 16), hex(FDATA.DDC_Data.DATA[n]), 0x1F);
        // Comes after the loop because it replaces the stored byte 127 that the loop has just put
        // in the same cell.
        e.put(74, 22, checksum, 0x1F);
    }
    if (marked) {
        test::set_attr(e, 14, 8, 0x2F);
        test::set_attr(e, 15, 8, 0x2F);
    }
    return e;
}

// --- a viewer opened on a known model --------------------------------------------

struct Viewer {
    const char* name;
    // Runs until the user leaves, and then returns 1, which the fixture's run checks.
    int (*open)();
    std::vector<std::uint16_t> first;  // keys before the key loop
    // Builds the expected screen from the record as it is at the moment of the call, with or
    // without the mark on the first value.
    Painter (*view)(const Cells& before, bool marked);
};

Painter edid_shown(const Cells& before, bool marked) {
    // An eight-bit sum, so it wraps at 256 by itself. The checksum is what brings all 128 bytes to
    // a multiple of 256: a sum of 0x81 gives 0x7F, and a sum of 0 gives 0x100, shown as "00".
    std::uint8_t sum = 0;
    for (int n = 0; n < 127; ++n) sum += FDATA.DDC_Data.DATA[n];
    return edid_view(before, true, marked, hex(0x100 - sum));
}

// The tests that go through this table cover each viewer alike. The EDID one has a key of its own
// to take first, since it shows its values and its mark after that key.
const Viewer kViewers[] = {
    {"adj_info", adj_info, {}, adj_view},
    {"kx4_7qf_info", kx4_7qf_info, {}, id_view},
    {"edid_info", edid_info, {from_ascii('x')}, edid_shown},
};

class Viewers : public ::testing::Test {
protected:
    void SetUp() override {
        video_seg = pc::video_memory(pc::kColourSegment);
        test::paint_pattern();
        pc::window(1, 1, 80, 25);
        pc::textattr(0x3A);  // as the help line leaves it
        // Thirty columns are filled but 26 are shown. Up to column 25 the values reach 25 * 9 + 2
        // = 227 without wrapping, so no two shown cells start out equal and a swapped row or
        // column is caught.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 30; ++c)
                FDATA.ADJ_Data[r][c] = static_cast<std::uint8_t>(c * 9 + r);
        // Edge values for the first and last cells: a leading zero that must be printed, the
        // largest byte and a plain zero.
        FDATA.ADJ_Data[0][0] = 0x0A;
        FDATA.ADJ_Data[1][0] = 0xFF;
        FDATA.ADJ_Data[2][0] = 0x00;
        FDATA.ADJ_Data[2][25] = 0xFF;
        // Vendor letters A to H and model digits 1 to 8, so that neither the two rows nor the
        // eight places can be mixed up unnoticed.
        for (int i = 0; i < 8; ++i) {
            FDATA.MANUFAC_Data[i][0] = static_cast<std::uint8_t>('A' + i);
            FDATA.MANUFAC_Data[i][1] = static_cast<std::uint8_t>('1' + i);
        }
        // 37 is odd, so the 128 products differ even after being cut to a byte, and many are
        // negative as signed bytes, which tests the two-digit printing.
        for (int n = 0; n < 128; ++n) FDATA.DDC_Data.DATA[n] = static_cast<std::int8_t>(n * 37);
    }
    // Puts the viewer's own first keys ahead of the test's, so callers list just the keys for the
    // key loop. The check on the returned 1 is reached only when the viewer returns; a run that
    // stops or exits ends inside it.
    test::RunResult run(const Viewer& v, std::vector<std::uint16_t> keys) {
        keys.insert(keys.begin(), v.first.begin(), v.first.end());
        for (auto key : keys) t.type({key});
        return t.run([&v] { EXPECT_EQ(v.open(), 1); });
    }

    TestMachine t;
};

TEST_F(Viewers, AdjustmentTableCellByCell) {
    const Cells before = test::snapshot(t);
    ASSERT_EQ(t.run([] { adj_info(); }).end, End::Stopped);
    EXPECT_TRUE(test::same_cells(t, adj_view(before, true).cells, 1, 1, 80, 25));
    // The first control, its three rows; the last control's maximum.
    EXPECT_TRUE(t.shows(14, 10, {"0A", "FF", "00"}));
    // Column 74 of row 20 is control 25, row 2: the very last value of the lower table.
    EXPECT_TRUE(t.shows(74, 20, {"FF"}));
    EXPECT_TRUE(t.shows(3, 8, {test::glyphs("\xB3    ") + "    " + test::glyphs("\xB3") + " HP"}));
}

TEST_F(Viewers, AnEmptyRecordShowsZeros) {
    // Replaces the values the fixture filled in. It must come before the expected view is built,
    // as that reads the same record.
    FDATA = SFD{};
    const Cells before = test::snapshot(t);
    ASSERT_EQ(t.run([] { adj_info(); }).end, End::Stopped);
    EXPECT_TRUE(test::same_cells(t, adj_view(before, true).cells, 1, 1, 80, 25));
    EXPECT_TRUE(t.shows(74, 18, {"00", "00", "00"}));
}

TEST_F(Viewers, ManufacturerIdCellByCell) {
    const Cells before = test::snapshot(t);
    ASSERT_EQ(t.run([] { kx4_7qf_info(); }).end, End::Stopped);
    EXPECT_TRUE(test::same_cells(t, id_view(before, true).cells, 1, 1, 80, 25));
    for (int i = 0; i < 8; ++i) {
        // Offset by one from the cell's text at 23 + 5 * i, because each letter has a blank in
        // front of it.
        EXPECT_EQ(t.ch(24 + 5 * i, 13), 'A' + i);
        EXPECT_EQ(t.ch(24 + 5 * i, 14), '1' + i);
    }
    EXPECT_TRUE(t.shows(11, 11, {std::string(10, ' ')}));  // no heading over the first column
}

TEST_F(Viewers, EdidShowsItsValuesAfterTheFirstKey) {
    const Cells before = test::snapshot(t);
    ASSERT_EQ(t.run([] { edid_info(); }).end, End::Stopped);  // waits for the first key
    // At this point the grid and headings are up, but there are no values and no mark yet.
    EXPECT_TRUE(test::same_cells(t, edid_view(before, false, false, "").cells, 1, 1, 80, 25));
    EXPECT_TRUE(t.speaker.tones.empty());

    t.type({k('x')});
    // Starts on the screen the first run left. The old snapshot still serves, since the view
    // covers the same rectangle again and nothing outside it has changed.
    ASSERT_EQ(t.run([] { edid_info(); }).end, End::Stopped);
    EXPECT_TRUE(test::same_cells(t, edid_shown(before, true).cells, 1, 1, 80, 25));
}

TEST_F(Viewers, EdidChecksumIsWorkedOutAfresh) {
    const Cells before = test::snapshot(t);
    // Opens the viewer up to its key loop and reads the two digits in the cell of byte 127, at
    // column 74 of row 22.
    auto last_cell = [&] {
        t.type({k('x')});
        EXPECT_EQ(t.run([] { edid_info(); }).end, End::Stopped);
        return t.text(74, 22, 2);
    };
    // All 0xFF: 127 x 0xFF ends in 0x81.
    for (auto& b : FDATA.DDC_Data.DATA) b = static_cast<std::int8_t>(0xFF);
    // 0x100 - 0x81 = 0x7F, although the stored byte is 0xFF: the cell shows the computed value and
    // not the record's.
    EXPECT_EQ(last_cell(), "7F");
    EXPECT_TRUE(test::same_cells(t, edid_view(before, true, true, "7F").cells, 1, 1, 80, 25));
    EXPECT_EQ(FDATA.DDC_Data.DATA[127] & 0xFF, 0xFF);  // the record keeps its byte

    // Bytes 0-126 adding up to a multiple of 256, whatever byte 127 holds.
    for (auto& b : FDATA.DDC_Data.DATA) b = 0;
    // 0x80 + 0x80 = 0x100, so the sum wraps to 0. The cell must then read "00", and neither the
    // stored 0x55 nor the first digits of 100.
    FDATA.DDC_Data.DATA[0] = static_cast<std::int8_t>(0x80);
    FDATA.DDC_Data.DATA[126] = static_cast<std::int8_t>(0x80);
    FDATA.DDC_Data.DATA[127] = 0x55;
    EXPECT_EQ(last_cell(), "00");

    // The sample model's block carries its correct checksum: the last cell
    // shows the stored byte.
    FDATA = SFD{};
    data_load(IICADJ_DEMO_DIR "/CM1795.SFD");
    // An EDID block begins 00 FF, while a cleared record holds 0 in its second byte. If the load
    // did nothing, this stops the test before the checksum is blamed.
    ASSERT_EQ(FDATA.DDC_Data.DATA[1] & 0xFF, 0xFF) << "sample model not loaded";
    EXPECT_EQ(last_cell(), "8A");
    EXPECT_EQ(FDATA.DDC_Data.DATA[127] & 0xFF, 0x8A);
    EXPECT_TRUE(test::same_cells(t, edid_view(before, true, true, "8A").cells, 1, 1, 80, 25));
}

TEST_F(Viewers, EdidFirstKeyIsTakenWhole) {
    // An extended first key leaves no scan code for the exit question: the
    // question waits.
    t.type({kShiftF6, kEsc});
    ASSERT_EQ(t.run([] { edid_info(); }).end, End::Stopped);
    EXPECT_TRUE(t.shows(15, 20, {kExit}));
}

TEST_F(Viewers, WaysOut) {
    const struct {
        const char* what;
        // Esc brings up the question and F10 leaves without one. A 'y' outside the question is
        // just another ignored key, as the "other keys" case shows.
        std::vector<std::uint16_t> keys;
        // Whether the last key ends the viewer; if not, it must be waiting with its view intact.
        bool leaves;
    } cases[] = {
        {"F10", {kF10}, true},
        {"Esc y", {kEsc, k('y')}, true},
        {"Esc Y", {kEsc, k('Y')}, true},
        {"Esc N", {kEsc, k('n')}, false},
        {"Esc Esc", {kEsc, kEsc}, false},
        {"other keys", {k('a'), kUp, kDown, kRight, kEnter, kSpace, f(1), kShiftF6, k('y')}, false},
        {"Esc N, Esc Esc, then F10", {kEsc, k('N'), kEsc, kEsc, kF10}, true},
        {"Esc N, then Esc Y", {kEsc, k('x'), k('n'), kEsc, k('y')}, true},
    };
    for (const auto& v : kViewers)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(v.name) + ", " + c.what);
            // Cases that do not leave end with the view still on the screen, so each starts from a
            // fresh pattern and snapshot.
            test::paint_pattern();
            pc::textattr(0x3A);
            const Cells before = test::snapshot(t);
            // The record is compared in its encoded form, so a change to any encoded field by the
            // viewer is noticed.
            const SfdBytes record = encode_sfd(FDATA);
            const auto result = run(v, c.keys);
            EXPECT_EQ(t.keys.remaining(), 0u);
            EXPECT_EQ(encode_sfd(FDATA), record);  // the model is only read
            if (c.leaves) {
                EXPECT_EQ(result.end, End::Returned) << result;
                // Leaving puts back the whole screen, with no trace of the view or of the question
                // that was drawn over it.
                EXPECT_TRUE(test::same_cells(t, before, 1, 1, 80, 25));
            } else {
                EXPECT_EQ(result.end, End::Stopped) << result;
                // After a refused question the mark must be on again, and the cells under the
                // prompt must show the view.
                EXPECT_TRUE(test::same_cells(t, v.view(before, true).cells, 1, 1, 80, 25));
            }
            EXPECT_TRUE(t.speaker.tones.empty());
        }
}

TEST_F(Viewers, EscAsksWithTheMarkOff) {
    for (const auto& v : kViewers) {
        SCOPED_TRACE(v.name);
        test::paint_pattern();
        const Cells before = test::snapshot(t);
        ASSERT_EQ(run(v, {kEsc}).end, End::Stopped);
        // The mark is taken off before the question appears, so the expected view is built without
        // it and the prompt is laid on top. Row 20 crosses the adjustment and EDID tables but lies
        // below the manufacturer table, where the pattern is covered instead.
        Painter e = v.view(before, false);
        e.put(15, 20, kExit, 0x4F);
        EXPECT_TRUE(test::same_cells(t, e.cells, 1, 1, 80, 25));
    }
}

TEST_F(Viewers, SetTheirOwnColours) {
    // Whatever colour was last set, the view is drawn as from the menu.
    for (const auto& v : kViewers) {
        SCOPED_TRACE(v.name);
        test::paint_pattern();
        const Cells before = test::snapshot(t);
        // A colour and a small window that would show in the picture if a viewer relied on what
        // its caller had set.
        pc::textattr(0xC7);
        pc::window(20, 5, 30, 8);
        ASSERT_EQ(run(v, {}).end, End::Stopped);
        EXPECT_TRUE(test::same_cells(t, v.view(before, true).cells, 1, 1, 80, 25));
    }
}

TEST_F(Viewers, NoMemoryForTheSavedRectangleEndsTheProgram) {
    for (const auto& v : kViewers) {
        SCOPED_TRACE(v.name);
        t.machine.allocations_left = 0;
        const Cells before = test::snapshot(t);
        // Opened without its first key, because the saved rectangle is asked for before any key is
        // read and the run ends there.
        const auto result = t.run([&v] { v.open(); });
        EXPECT_EQ(result.end, End::Exited);
        EXPECT_EQ(result.status, 3);
        EXPECT_TRUE(test::same_cells(t, before, 1, 1, 80, 25));
        // Memory for the view but none for the question.
        t.machine.allocations_left = 1;
        // The one allocation goes to the view's saved rectangle. The question that Esc raises then
        // finds none and ends the program with the same status.
        const auto asked = run(v, {kEsc});
        EXPECT_EQ(asked.end, End::Exited);
        EXPECT_EQ(asked.status, 3);
        EXPECT_EQ(t.keys.remaining(), 0u);
        t.machine.allocations_left.reset();
    }
}

// --- monochrome ----------------------------------------------------------------------

TEST(ViewersMonochrome, TheMarkedCellShowsInReverseVideo) {
    struct Mark {
        int (*open)();
        std::vector<std::uint16_t> first;
        int x, y;
    } marks[] = {
        {adj_info, {}, 14, 10},
        {kx4_7qf_info, {}, 23, 13},
        {edid_info, {from_ascii('x')}, 14, 8},
    };
    for (const auto& m : marks) {
        // A new machine for each viewer, so the screen of one does not show under the next.
        TestMachine t;
        t.presenter.mode = 7;
        video_seg = pc::video_memory(pc::kMonoSegment);
        for (int n = 0; n < 128; ++n) FDATA.DDC_Data.DATA[n] = static_cast<std::int8_t>(n);
        // Taken before the viewer runs, to show at the end that the mark went to the monochrome
        // segment alone.
        const Cells colour = test::segment_cells(pc::kColourSegment);
        for (auto key : m.first) t.type({key});
        ASSERT_EQ(t.run([&m] { m.open(); }).end, End::Stopped);
        // Turns a cell's attribute into the pen that a terminal would draw it with, so the test
        // judges what the user sees and not the raw byte.
        auto look = [&t](int x, int y) {
            return terminal::look_for(t.attr(x, y), true, terminal::Colours::kSixteen);
        };
        const terminal::Look marked = look(m.x, m.y);
        // Five columns on falls within the next value in all three views, though the EDID cells
        // are 4 apart: there it is column 19, the second digit of the value at 18.
        const terminal::Look value = look(m.x + 5, m.y);  // the next value along
        EXPECT_TRUE(marked.pen.reverse);
        EXPECT_FALSE(value.pen.reverse);
        EXPECT_FALSE(marked.hidden);
        EXPECT_FALSE(value.hidden);
        EXPECT_TRUE(value.pen.bold);  // values bright, as on a colour display
        // The mark is two cells wide, and both must look the same.
        EXPECT_EQ(look(m.x + 1, m.y).pen, marked.pen);

        // Once more with a key: the mark goes and comes back.
        t.type({k('a')});
        ASSERT_EQ(t.run([&m] { m.open(); }).end, End::Stopped);
        EXPECT_TRUE(look(m.x, m.y).pen.reverse);
        // Nothing of it on the colour screen behind.
        EXPECT_TRUE(colour == test::segment_cells(pc::kColourSegment));
    }
}

// --- from the Edit pull-down ---------------------------------------------------------

class EditMenu : public ::testing::Test {
protected:
    // The program from start-up with the sample model, then `keys`.
    static test::RunResult run_program(TestMachine& t, const std::vector<std::uint16_t>& keys) {
        // Declared before the run and alive until it has ended, as the program looks for its files
        // while it starts up.
        test::WorkDir dir;
        // The work file names the model with the ending DAT, while the model's data is written
        // beside it under the same name with SFD.
        dir.write("MNT.WRK", "CM1795.DAT\n");
        // Opened as binary so that the bytes are copied unchanged, with no line-end translation.
        std::ifstream model(IICADJ_DEMO_DIR "/CM1795.SFD", std::ios::binary);
        dir.write("CM1795.SFD", std::string(std::istreambuf_iterator<char>(model), {}));
        for (auto key : keys) t.type({key});
        return t.run([] { system_main(); });
    }
};

TEST_F(EditMenu, EachItemOpensItsViewerWithItsHelpLine) {
    const struct {
        // The place in the pull-down counted from 0, which is also how many times Down is pressed
        // to reach it.
        int item;
        std::vector<std::uint16_t> first;
        int x, y;  // the marked cell
        const char* shows;
    } items[] = {
        {0, {from_ascii('x')}, 14, 8, "00"},  // the EDID header's first byte
        {1, {}, 14, 10, "20"},                // H-POSI's code
        {2, {}, 23, 13, " N"},                // the vendor's first letter
    };
    for (const auto& item : items) {
        SCOPED_TRACE("item " + std::to_string(item.item));
        std::vector<std::uint16_t> open = {k('q')};  // the bar's hot key of EDIT
        for (int i = 0; i < item.item; ++i) open.push_back(kDown);

        // Each of the three stages starts the program anew on its own machine and replays the
        // whole list of keys, which grows from stage to stage. The screens can be compared because
        // the runs share their opening keys.
        TestMachine menu;
        ASSERT_EQ(run_program(menu, open).end, End::Stopped);
        // The screen with the pull-down open and this item chosen, kept to compare with the one
        // after the viewer is left.
        const Cells in_menu = test::snapshot(menu);

        open.push_back(kEnter);
        // The viewer's own first key has to follow Enter directly, or the EDID values would not be
        // there to check.
        open.insert(open.end(), item.first.begin(), item.first.end());
        TestMachine viewing;
        ASSERT_EQ(run_program(viewing, open).end, End::Stopped);
        EXPECT_EQ(viewing.text(item.x, item.y, 2), item.shows);
        EXPECT_EQ(viewing.attr(item.x, item.y), 0x2F);
        // Help context 7.
        EXPECT_EQ(viewing.text(3, 24, 76),
                  std::string(31, ' ') + "Exit : ESC key" + std::string(31, ' '));
        // The 14 characters are centred in 76 columns with 31 blanks on each side, so they start
        // at column 34. "Exit : " fills 34 to 40 in the bright colour, and "ESC key" fills 41 to
        // 47 in the normal one.
        EXPECT_TRUE(viewing.attrs(34, 24, 40, 24, 0x3E));
        EXPECT_TRUE(viewing.attrs(41, 24, 47, 24, 0x3A));

        // F10: back in the pull-down, the screen as before the viewer.
        open.push_back(kF10);
        TestMachine back;
        ASSERT_EQ(run_program(back, open).end, End::Stopped);
        // The same item must still be chosen and the help line must be the menu's again, since the
        // whole screen is compared.
        EXPECT_TRUE(test::same_cells(back, in_menu, 1, 1, 80, 25));
    }
}

}  // namespace

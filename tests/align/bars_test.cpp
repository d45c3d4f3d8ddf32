// The bar display: the scale, the half-cell rule, bamove's step update
// against a full drawing, the colours, and bars whose maximum or value the
// scale does not fit.
#include <gtest/gtest.h>

#include <string>

#include "align/bars.h"
#include "model/fileio.h"
#include "platform/pc.h"
#include "support/harness.h"

namespace {

// The screens' placement: value field at 0-based column 37, bar from 42.
constexpr int kVpxl = 37;
constexpr int kVpxr = 42;
constexpr int kBarColumn = kVpxr + 1;  // 1-based
constexpr int kValueColumn = kVpxl + 1;
constexpr int kTitleColumn = kVpxr + 10 + 1;

constexpr std::uint8_t kSentinel = 'x';

struct Bars : testing::Test {
    // Every cell a sentinel, so any cell written shows.
    Bars() {
        for (int row = 1; row <= pc::kRows; ++row) clear(row);
    }
    void clear(int row) {
        std::uint8_t* screen = t.machine.screen() + (row - 1) * 160;
        for (int i = 0; i < 160; i += 2) {
            screen[i] = kSentinel;
            screen[i + 1] = 0x07;
        }
    }

    // Cells of a bar on 1-based `row` as '.' empty, '#' full, '+' half; any
    // other character as itself.
    std::string bar(int row, int cells = 32, int first_cell = 0) const {
        std::string out;
        for (int c = 0; c < cells; ++c) {
            std::uint8_t ch = t.ch(kBarColumn + first_cell + c, row);
            out += ch == 0xB2 ? '.' : ch == 0xB0 ? '#' : ch == 0xB1 ? '+' : static_cast<char>(ch);
        }
        return out;
    }
    std::string value(int row) const { return t.text(kValueColumn, row, 3); }

    static void set(int k, int maximum, int v) {
        FDATA.ADJ_Data[2][k] = static_cast<std::uint8_t>(maximum);
        adjdat[k] = v;
    }

    test::TestMachine t;
};

// The bar as the closed form says: every cell before v's cell full, v's cell
// full from half its steps on, else half; the rest empty; v = 0 all empty.
std::string expected_bar(int m, int v, int fact) {
    int cells = m / fact + 1;
    std::string out(cells, '.');
    if (v == 0) return out;
    for (int c = 0; c < v / fact; ++c) out[c] = '#';
    out[v / fact] = v % fact >= fact / 2 ? '#' : '+';
    return out;
}

TEST_F(Bars, ScaleAndHalfCells) {
    struct Case {
        int m, v;
        const char* bar;
        const char* value;
    };
    const std::string empty(32, '.');
    const Case cases[] = {
        {255, 0, "................................", "  0"},
        {255, 255, "################################", "255"},
        {255, 8, "#+..............................", "  8"},   // 8 mod 8 = 0 < 4: half
        {255, 12, "##..............................", " 12"},  // 12 mod 8 = 4: full
        {255, 11, "#+..............................", " 11"},
        {127, 5, "#+..............................", "  5"},
        {127, 127, "################################", "127"},
        {63, 1, "#...............................", "  1"},  // 1 mod 2 = 1 = 2 div 2
        {63, 2, "#+..............................", "  2"},
        {31, 1, "##..............................", "  1"},
        {31, 31, "################################", " 31"},
    };
    for (const Case& c : cases) {
        set(3, c.m, c.v);
        badisp(3, kVpxl, 10, kVpxr, 0x17);
        EXPECT_EQ(bar(11), c.bar) << "maximum " << c.m << ", value " << c.v;
        EXPECT_EQ(value(11), c.value) << "maximum " << c.m << ", value " << c.v;
        EXPECT_EQ(t.ch(kBarColumn + 32, 11), kSentinel) << "nothing past the 32 cells";
    }
}

TEST_F(Bars, MaximumOf31NeverShowsAHalfCell) {
    for (int v = 0; v <= 31; ++v) {
        set(0, 31, v);
        badisp(0, kVpxl, 8, kVpxr, 0x17);
        EXPECT_EQ(bar(9), expected_bar(31, v, 1)) << v;
        EXPECT_EQ(bar(9).find('+'), std::string::npos) << v;
    }
}

TEST_F(Bars, FullDrawingColoursTitleValueAndBar) {
    set(10, 255, 100);
    badisp(10, kVpxl, 8, kVpxr, 0x17);
    EXPECT_EQ(t.text(kTitleColumn, 8, 10), " CONTRAST ");
    EXPECT_TRUE(t.attrs(kTitleColumn, 8, kTitleColumn + 9, 8, 0x30));
    EXPECT_EQ(t.ch(kTitleColumn + 10, 8), kSentinel);
    EXPECT_TRUE(t.attrs(kValueColumn, 9, kValueColumn + 2, 9, 0x17));
    EXPECT_TRUE(t.attrs(kBarColumn, 9, kBarColumn + 31, 9, 0x17));
    pc::TextInfo info;
    pc::gettextinfo(&info);
    EXPECT_EQ(info.attribute, 0x17);
}

TEST_F(Bars, AfterBamoveTitleAndValueBlinkInTheBarsColoursAfterBadispNothingDoes) {
    set(11, 255, 100);
    badisp(11, kVpxl, 10, kVpxr, 0x1F);
    adjdat[11] = 101;
    bamove(11, kVpxl, 10, kVpxr, 0x1F);
    EXPECT_EQ(t.text(kTitleColumn, 10, 12), " BRIGHTNESS ");
    EXPECT_TRUE(t.attrs(kTitleColumn, 10, kTitleColumn + 11, 10, 0x9F));
    EXPECT_EQ(value(11), "101");
    EXPECT_TRUE(t.attrs(kValueColumn, 11, kValueColumn + 2, 11, 0x9F));
    EXPECT_TRUE(t.attrs(kBarColumn, 11, kBarColumn + 31, 11, 0x1F));  // the bar does not blink
    pc::TextInfo info;
    pc::gettextinfo(&info);
    EXPECT_EQ(info.attribute, 0x9F);

    badisp(11, kVpxl, 10, kVpxr, 0x1F);
    EXPECT_TRUE(t.attrs(kTitleColumn, 10, kTitleColumn + 11, 10, 0x30));
    EXPECT_TRUE(t.attrs(kValueColumn, 11, kValueColumn + 2, 11, 0x1F));
}

// The scale: (maximum + 1) div 32 value steps a cell wherever the bar it
// gives (maximum div steps + 1 cells) fits the 34 cells from column 43 to the
// geometry frame's border; otherwise, and below 31, the step count rounded up,
// which keeps the bar within 32 cells.
int fact_of(int m) {
    if (m >= 31 && m / ((m + 1) / 32) + 1 <= 34) return (m + 1) / 32;
    return (m + 32) / 32;
}

// From a correct bar, one step up or down with bamove gives what a full
// drawing gives, over the whole range and back, for every maximum.
TEST_F(Bars, BamoveFollowsEveryStepOfASweepUpAndDown) {
    for (int m = 0; m <= 255; ++m) {
        int fact = fact_of(m);
        int cells = m / fact + 1;
        clear(13);
        set(4, m, 0);
        badisp(4, kVpxl, 12, kVpxr, 0x1F);
        ASSERT_EQ(bar(13, cells), expected_bar(m, 0, fact)) << "maximum " << m;
        auto step_to = [&](int v) {
            adjdat[4] = v;
            bamove(4, kVpxl, 12, kVpxr, 0x1F);
            EXPECT_EQ(bar(13, cells), expected_bar(m, v, fact))
                << "maximum " << m << ", value " << v;
            char field[8];
            std::snprintf(field, sizeof field, "%3d", v);
            EXPECT_EQ(value(13), field);
        };
        for (int v = 1; v <= m; ++v) step_to(v);
        for (int v = m - 1; v >= 0; --v) step_to(v);
        if (HasFailure()) return;  // one maximum's report is enough
    }
}

// The full drawing matches the closed form on every scale, at both ends and
// in between, and writes no cell past its own.
TEST_F(Bars, BadispDrawsTheClosedFormForEveryMaximum) {
    for (int m = 0; m <= 255; ++m) {
        int fact = fact_of(m);
        int cells = m / fact + 1;
        for (int v : {0, 1, m / 3, m / 2, m - 1, m}) {
            if (v < 0 || v > m) continue;
            clear(13);
            set(4, m, v);
            badisp(4, kVpxl, 12, kVpxr, 0x17);
            ASSERT_EQ(bar(13, cells + 1), expected_bar(m, v, fact) + static_cast<char>(kSentinel))
                << "maximum " << m << ", value " << v;
        }
    }
}

TEST_F(Bars, BamoveEmptiesOneCellPastThe32CellBarAt252And253Only) {
    for (int v : {251, 252, 253, 254, 255}) {
        t.machine.screen()[(15 - 1) * 160 + (kBarColumn + 32 - 1) * 2] = kSentinel;
        set(5, 255, v);
        bamove(5, kVpxl, 14, kVpxr, 0x1F);
        // 251 ends its cell half, so the next one is not touched either.
        bool written = v == 252 || v == 253;
        EXPECT_EQ(t.ch(kBarColumn + 32, 15), written ? 0xB2 : kSentinel) << v;
        EXPECT_EQ(t.ch(kBarColumn + 33, 15), kSentinel);
    }
}

// With a maximum below 31 the usual scale would have no step per cell; such
// a bar has one value a cell.
TEST_F(Bars, MaximumBelow31HasOneValueACell) {
    struct Case {
        int m, v;
        const char* bar;
    };
    const Case cases[] = {
        {0, 0, "."},  // an empty model record: one empty cell
        {10, 0, "..........."},
        {10, 4, "#####......"},
        {10, 10, "###########"},
        {30, 15, "################..............."},
    };
    for (const Case& c : cases) {
        clear(17);
        set(12, c.m, c.v);
        badisp(12, kVpxl, 16, kVpxr, 0x17);
        std::string shown = bar(17, c.m + 2);
        EXPECT_EQ(shown, std::string(c.bar) + static_cast<char>(kSentinel)) << c.m << " " << c.v;
        char field[8];
        std::snprintf(field, sizeof field, "%3d", c.v);
        EXPECT_EQ(value(17), field);
    }
}

// Maxima that are not of the form 32n - 1: the same steps a cell as the
// 32n - 1 below them while that bar fits the frame (up to 34 cells), else the
// step count rounded up (never more than 32 cells).
TEST_F(Bars, OtherMaximaTakeTheirScaleWhereTheBarFits) {
    struct Case {
        int m, v, fact, cells;
    };
    const Case cases[] = {
        {32, 32, 1, 33},
        {33, 17, 1, 34},
        {64, 64, 2, 33},
        {64, 33, 2, 33},
        {67, 1, 2, 34},
        {100, 50, 3, 34},
        {100, 100, 3, 34},
        {101, 101, 3, 34},
        {169, 167, 5, 34},
        {200, 200, 6, 34},
        {237, 236, 7, 34},
        // Past the frame on their own scale: rounded up.
        {34, 34, 2, 18},
        {40, 3, 2, 21},
        {62, 61, 2, 32},
        {68, 68, 3, 23},
        {102, 51, 4, 26},
        {204, 204, 7, 30},
        {238, 100, 8, 30},
        {254, 127, 8, 32},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(fact_of(c.m), c.fact) << c.m;
        ASSERT_EQ(c.m / c.fact + 1, c.cells) << c.m;
        clear(19);
        set(13, c.m, c.v);
        badisp(13, kVpxl, 18, kVpxr, 0x17);
        EXPECT_EQ(bar(19, c.cells + 1),
                  expected_bar(c.m, c.v, c.fact) + static_cast<char>(kSentinel))
            << c.m << " " << c.v;
    }
    // Spot checks of the closed form on these scales.
    EXPECT_EQ(expected_bar(64, 64, 2), std::string(32, '#') + "+");  // 64 mod 2 = 0 < 1
    EXPECT_EQ(expected_bar(100, 50, 3), std::string(17, '#') + std::string(17, '.'));
    EXPECT_EQ(expected_bar(40, 40, 2), std::string(20, '#') + "+");
}

// The cell after a bar that ends at the frame's border is never written:
// bamove empties the next cell only within the 34 cells a bar may take.
TEST_F(Bars, BamoveLeavesTheFrameBorderAfterA34CellBar) {
    for (int m : {169, 203, 236, 237}) {
        for (int v = m - 5; v <= m; ++v) {
            clear(15);
            set(5, m, v);
            bamove(5, kVpxl, 14, kVpxr, 0x1F);
            EXPECT_EQ(t.ch(kBarColumn + 34, 15), kSentinel) << m << " " << v;
        }
    }
}

// Whatever the maximum and the value, the drawing stays on the value's row
// from the column before the value field to the last of the 34 cells a bar
// may take, and the title on the row above.
TEST_F(Bars, NothingIsWrittenOutsideTheBarsRowsAndColumns) {
    for (int m = 0; m <= 255; ++m) {
        for (int v : {-65536, -10000, -1, 0, m / 2, m, m + 1, 9999, 65534}) {
            set(16, m, v);
            badisp(16, kVpxl, 20, kVpxr, 0x17);
            bamove(16, kVpxl, 20, kVpxr, 0x1F);
        }
    }
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            bool title = row == 20 && column >= kTitleColumn && column < kTitleColumn + 14;
            bool bar_row = row == 21 && column >= kValueColumn - 1 && column <= kBarColumn + 33;
            if (!title && !bar_row) {
                ASSERT_EQ(t.ch(column, row), kSentinel) << "(" << column << ", " << row << ")";
            }
        }
}

TEST_F(Bars, AValueOutsideTheRangeShowsTrueInTheFieldAndAsTheNearestEndOfTheBar) {
    struct Case {
        int v;
        const char* field;  // 1-based columns 37-42, up to the bar
        const char* bar;
    };
    const Case cases[] = {
        {-5, "  -5  ", "................................"},
        {300, " 300  ", "################################"},
        {1000, " 1000 ", "################################"},
        {-1234, " -1234", "................................"},   // runs on to column 42
        {-12345, "-12345", "................................"},  // starts a column early
    };
    for (const Case& c : cases) {
        set(2, 255, c.v);
        badisp(2, kVpxl, 12, kVpxr, 0x17);
        EXPECT_EQ(t.text(kValueColumn - 1, 13, 6), c.field) << c.v;
        EXPECT_EQ(bar(13), c.bar) << c.v;
    }
}

TEST_F(Bars, AShorterValueLeavesNothingOfAWiderOneBehind) {
    set(1, 255, 1000);
    badisp(1, kVpxl, 8, kVpxr, 0x17);
    EXPECT_EQ(t.text(kValueColumn, 9, 5), "1000 ");
    adjdat[1] = 999;
    bamove(1, kVpxl, 8, kVpxr, 0x1F);
    EXPECT_EQ(t.text(kValueColumn - 1, 9, 6), " 999  ");
    // The gap is blank in the frame's colours, the field in the bar's.
    EXPECT_EQ(t.attr(kValueColumn + 3, 9), 0x3F);
    EXPECT_EQ(t.attr(kValueColumn + 4, 9), 0x3F);
    EXPECT_EQ(t.attr(kValueColumn, 9), 0x9F);
}

}  // namespace

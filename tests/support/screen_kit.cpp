/*
 * Gives screen tests something to compare with: a Painter fills a Cells array on its own, or
 * snapshot() copies the machine's screen into one, and same_cells() checks a rectangle of the
 * machine against it. All three use the same layout, character then attribute, 160 bytes a row.
 * window_is() asks the console for its window instead of reading cells.
 */
#include "support/screen_kit.h"

#include <sstream>

#include "platform/pc.h"

namespace test {

Cells snapshot(const TestMachine& t) {
    Cells cells;
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            cells[(r - 1) * 160 + (c - 1) * 2] = t.ch(c, r);
            cells[(r - 1) * 160 + (c - 1) * 2 + 1] = t.attr(c, r);
        }
    return cells;
}

int dump_cells_shown(const TestMachine& t, int column) {
    int a = 0;
    while (a < 128) {
        // Ten cells a row, six columns apart: cell 27 is looked up at column + 42, row 9.
        std::uint8_t ch = t.ch(column + 6 * (a % 10), 7 + a / 10);
        // Counting ends at the first blank or zero, so values after a gap do not count.
        if (ch == ' ' || ch == 0) break;
        ++a;
    }
    return a;
}

::testing::AssertionResult same_cells(const TestMachine& t, const Cells& expected, int left,
                                      int top, int right, int bottom) {
    std::ostringstream diff;
    int wrong = 0;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            // Held as int so that the message prints a number, not a character.
            int ch = expected[(r - 1) * 160 + (c - 1) * 2];
            int attr = expected[(r - 1) * 160 + (c - 1) * 2 + 1];
            if (t.ch(c, r) == ch && t.attr(c, r) == attr) continue;
            // All differing cells are counted; only the first twelve are listed.
            if (++wrong <= 12)
                diff << "  (" << c << ", " << r << "): expected 0x" << std::hex << ch << "/0x"
                     << attr << ", got 0x" << int{t.ch(c, r)} << "/0x" << int{t.attr(c, r)}
                     << std::dec << "\n";
        }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " cell(s) differ:\n"
                                         << diff.str() << "screen:\n"
                                         << t.dump();
}

Painter::Painter() {
    for (int i = 0; i < 2000; ++i) {
        cells[2 * i] = ' ';
        cells[2 * i + 1] = 0x07;
    }
}

void Painter::put(int column, int row, const std::string& text, std::uint8_t attr) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The column steps on with each byte and nothing wraps or clips it, so callers keep `text`
        // within its row.
        int at = (row - 1) * 160 + (column - 1 + static_cast<int>(i)) * 2;
        cells[at] = static_cast<std::uint8_t>(text[i]);
        cells[at + 1] = attr;
    }
}

void Painter::frame(int left, int top, int right, int bottom, std::uint8_t attr) {
    // A row of the frame: its two corners or sides around `inner`.
    auto row = [&](char first, char inner, char last) {
        // Both edges are included: 3 to 10 makes a line of 8 characters.
        std::string line(static_cast<std::size_t>(right - left + 1), inner);
        line.front() = first;
        line.back() = last;
        return line;
    };
    put(left, top, row('\xC9', '\xCD', '\xBB'), attr);
    for (int r = top + 1; r < bottom; ++r) put(left, r, row('\xBA', ' ', '\xBA'), attr);
    put(left, bottom, row('\xC8', '\xCD', '\xBC'), attr);
}

::testing::AssertionResult window_is(int left, int top, int right, int bottom) {
    pc::TextInfo info;
    pc::gettextinfo(&info);
    if (info.left == left && info.top == top && info.right == right && info.bottom == bottom)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the console window is (" << info.left << ", " << info.top << ")-(" << info.right
           << ", " << info.bottom << "), not (" << left << ", " << top << ")-(" << right << ", "
           << bottom << ")";
}

}  // namespace test

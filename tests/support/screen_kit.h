// What a screen test compares the machine's screen with: an expected screen
// painted independently of the program, snapshots of the screen, a cell-by-
// cell comparison of rectangles, and the console window the program leaves.
// Columns and rows are 1-based, rectangles inclusive, as on the screen.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "support/harness.h"

namespace test {

// 80x25 cells, 2 bytes a cell, as video memory holds them.
using Cells = std::array<std::uint8_t, 4000>;

// The whole screen of the machine's active segment.
Cells snapshot(const TestMachine& t);

// Compares the rectangle of the machine's screen with the same rectangle of
// `expected`, characters and attributes.
::testing::AssertionResult same_cells(const TestMachine& t, const Cells& expected, int left,
                                      int top, int right, int bottom);

// An expected screen, painted cell by cell without the program's code:
// blanks in 0x07 to begin with.
struct Painter {
    Painter();
    // `text` (code page 437 bytes) from (column, row) on, in `attr`.
    void put(int column, int row, const std::string& text, std::uint8_t attr);
    // A double-line frame with a blank interior, as box() draws it.
    void frame(int left, int top, int right, int bottom, std::uint8_t attr);

    Cells cells;
};

// How many cells of the EEPROM dump, 0, 1, ... in order, show a value in
// `column` of their cell: 13 for the sent half, 16 for the read half (ten
// cells a row, six columns apart, from row 7).
int dump_cells_shown(const TestMachine& t, int column);

// The console window (pc::window, 1-based, inclusive) is the given one.
::testing::AssertionResult window_is(int left, int top, int right, int bottom);

}  // namespace test

// Small text-mode widgets shared by the adjustment screens and the table
// viewers: a Y/N prompt, a number entry bar, cell marking, ruled grids, and
// a screen rectangle kept while a screen covers it.
//
// Positions are 1-based screen columns (1-80) and rows (1-25); colours are
// text attribute bytes. None of the widgets keeps state between calls.
// A placement that reaches past the screen's edge is clipped: only its cells
// on the screen are saved, drawn and put back.
#pragma once

#include <cstdint>

#include "platform/pc.h"

// The prompt and bar colour: bright white on red. yes_no and user_input leave
// the console attribute at it, so a caller sets its own colour before
// writing again.
inline constexpr std::uint8_t kPromptAttr = 0x4F;

// Shows `comment` from (x, y) in bright white on red, no frame, and waits
// for Y or N (either case) or Esc; every other key, all of an extended key
// included, is ignored. The cells of row y from x to x + length + 3 are put
// back and the console window restored. Returns 1 for Y, 0 for N, -1 for
// Esc. No memory for the saved cells ends the program with status 0.
std::int8_t yes_no(std::int8_t x, std::int8_t y, const char* comment);

// A red bar on row y from column x to x + length + 16 (stopping at column
// 80) with `comment` from column x + 1 and an 8-character number field from
// column x + length + 1 that starts with the decimal text of `num`. Digits
// are appended; with 8 characters in the field a digit replaces the 8th and
// Backspace removes the 7th and the 8th. Backspace on a non-empty field
// sounds 500 Hz for 50 ms; other keys (extended keys whole) do nothing.
// Enter returns the field as a 32-bit decimal number cut to its low 16 bits
// (an empty field gives 0); Esc returns 0. The cells are put back, the
// console window restored. No memory for the saved cells ends the program
// with status 0.
std::int16_t user_input(std::int8_t x, std::int8_t y, std::int16_t num, const char* comment);

// Gives `num` cells of row y from column x the high nibble (background and
// blink) of `attr`, keeping their characters and foregrounds, in the video
// memory the program displays. The cursor does not move.
void change_attr(std::int16_t x, std::int16_t y, std::int16_t num, std::uint8_t attr);

// A ruled grid of single-line box characters. Column boundaries lie at
// c0 = sx and c(i+1) = c(i) + xarray[i] + 1, row boundaries at r0 = sy and
// r(k+1) = r(k) + yarray[k] + 1. Each character is written through the
// console in the current window and colour; cells inside are not written.
// Text_Fline: the top row ┌─┬─┐ at row sy.
void Text_Fline(std::int16_t sx, std::int16_t sy, std::int16_t xnum, const std::int16_t* xarray);
// Text_Mline: for each band k its inner rows │ │ │ and then the row r(k+1)
// ├─┼─┤ (the last of these is where the bottom row goes).
void Text_Mline(std::int16_t sx, std::int16_t sy, std::int16_t xnum, std::int16_t ynum,
                const std::int16_t* xarray, const std::int16_t* yarray);
// Text_Eline: the bottom row └─┴─┘ at r(ynum).
void Text_Eline(std::int16_t sx, std::int16_t sy, std::int16_t xnum, std::int16_t ynum,
                const std::int16_t* xarray, const std::int16_t* yarray);
// The whole grid: Text_Fline, Text_Mline, Text_Eline in this order.
void Text_Tag(std::int16_t x, std::int16_t y, std::int16_t xnum, std::int16_t ynum,
              const std::int16_t* xarray, const std::int16_t* yarray);

// Copies the screen rectangle (absolute, inclusive) into a new buffer left
// in `buffer`; no memory for it ends the program with status 0. restore puts
// the cells back into the same rectangle and frees the buffer; it is called
// once for each save, with the same rectangle.
void save(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
          pc::Buffer* buffer);
void restore(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
             pc::Buffer* buffer);

// Turns images of PC video memory into terminal output: keeps what the
// terminal shows and writes only what changed, with the shortest cursor moves
// and only the SGR changes needed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/outward.h"
#include "terminal/pen.h"

namespace terminal {

// Where the terminal's cursor is, as far as the renderer knows. After a
// character in the last column of the image only the row is known: with
// autowrap off the cursor stays on it, in column 80 or, on a wider terminal,
// just right of it.
struct Place {
    int row = 0;
    int column = 0;
    bool row_known = false;
    bool column_known = false;
};

// Sequences the renderer relies on while it owns the screen: autowrap off
// (a character in the last column never scrolls) and a line feed that only
// moves down (the terminal's output processing is off in raw mode).
//
// Runs of blank cells may be erased (ECH, CSI n X, or EL, CSI K, for a run
// that ends the row) instead of written, when `erase` says the terminal
// erases in the current background colour. An erased cell keeps the
// background and loses bold, underline, blink and reverse (on some
// terminals also the foreground), so only blanks that show nothing but
// their background are erased: a blinking blank is one, an underlined or
// reversed blank is not. EL reaches the terminal's right edge: it is
// used only where the terminal is known to be 80 columns wide, or where the
// background is the terminal's own (as the clearing of a new screen left it).
//
// `column_moves` false: the terminal has no move to an absolute column
// (HPA): only relative moves and whole cursor positions are used.
class Renderer {
public:
    explicit Renderer(Colours colours, bool erase = false, bool column_moves = true)
        : colours_(colours), erase_(erase), column_moves_(column_moves) {}

    // The bytes that bring the terminal from what it shows to `image`.
    std::string render(const pc::ScreenImage& image);

    // The terminal's content, pen, cursor and its visibility are unknown
    // (a new screen, a resize): the next render clears and draws everything.
    void invalidate() { valid_ = false; }

    // The terminal's width, when it tells it (0: not known).
    void set_terminal_columns(int columns) { terminal_columns_ = columns; }

    Colours colours() const { return colours_; }

private:
    // Appends the shortest way from the cursor to (row, column).
    void move_to(std::string& out, int row, int column);
    void set_pen(std::string& out, const Pen& pen);
    // `next`: the cell drawn after this one, or -1.
    void write_cell(std::string& out, const std::uint8_t* cells, int row, int column, int next);
    // Erases or writes the run of changed blank cells that starts at
    // (row, column); returns the column after it, or `column` when the run
    // is better written cell by cell.
    int erase_run(std::string& out, const std::uint8_t* cells, int row, int column);
    Look look_at(const std::uint8_t* cells, int index) const;
    bool changed(const std::uint8_t* cells, int index) const;
    // The pen to draw the blank `look` with, from the current one, when the
    // cell drawn after it is cells[next] (-1: none).
    Pen blank_pen(const Look& look, const std::uint8_t* cells, int next) const;

    Colours colours_;
    bool erase_ = false;
    bool column_moves_ = true;
    int terminal_columns_ = 0;
    bool monochrome_ = false;
    bool valid_ = false;
    std::array<std::uint8_t, pc::kVideoBytes> shown_{};
    Pen pen_;
    bool pen_known_ = false;
    Place cursor_;
    bool cursor_shown_ = false;
    bool cursor_shown_known_ = false;
};

// The shortest sequence that moves a cursor at (from_row, from_column) to
// (row, column), 0-based; `known` false when the start is unknown.
// `column_moves` false: without HPA (CSI n G).
std::string cursor_move(int from_row, int from_column, bool known, int row, int column,
                        bool column_moves = true);
std::string cursor_move(const Place& from, int row, int column, bool column_moves = true);

}  // namespace terminal

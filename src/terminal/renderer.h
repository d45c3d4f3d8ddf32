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

// Sequences the renderer relies on while it owns the screen: autowrap off
// (a character in the last column never scrolls), so writing at the right
// edge leaves the cursor unknown, and a line feed only moves down (the
// terminal's output processing is off in raw mode).
class Renderer {
public:
    explicit Renderer(Colours colours) : colours_(colours) {}

    // The bytes that bring the terminal from what it shows to `image`.
    std::string render(const pc::ScreenImage& image);

    // The terminal's content, pen, cursor and its visibility are unknown
    // (a new screen, a resize): the next render clears and draws everything.
    void invalidate() { valid_ = false; }

    Colours colours() const { return colours_; }

private:
    struct Cursor {
        int row = 0;
        int column = 0;
        bool known = false;
    };

    // Appends the shortest way from the cursor to (row, column).
    void move_to(std::string& out, int row, int column);
    void write_cell(std::string& out, const std::uint8_t* cells, int row, int column);
    Look look_at(const std::uint8_t* cells, int index) const;

    Colours colours_;
    bool monochrome_ = false;
    bool valid_ = false;
    std::array<std::uint8_t, pc::kVideoBytes> shown_{};
    Pen pen_;
    bool pen_known_ = false;
    Cursor cursor_;
    bool cursor_shown_ = false;
    bool cursor_shown_known_ = false;
};

// The shortest sequence that moves a cursor at (from_row, from_column) to
// (row, column), 0-based; `known` false when the start is unknown.
std::string cursor_move(int from_row, int from_column, bool known, int row, int column);

}  // namespace terminal

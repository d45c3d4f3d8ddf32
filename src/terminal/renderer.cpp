#include "terminal/renderer.h"

#include <string_view>

#include "platform/cp437.h"

namespace terminal {

namespace {

const std::string& glyph(std::uint8_t code) {
    static const auto table = [] {
        std::array<std::string, 256> t;
        for (int c = 0; c < 256; ++c) t[c] = pc::cp437_utf8(static_cast<std::uint8_t>(c));
        return t;
    }();
    return table[code];
}

std::string csi(int n, char final) {
    std::string out = "\x1b[";
    if (n != 1) out += std::to_string(n);
    out += final;
    return out;
}

// Horizontal move on the current row.
std::string horizontal(int from, int to) {
    if (from == to) return {};
    if (to == 0) return std::string(1, '\r');
    std::string absolute = "\x1b[";
    absolute += std::to_string(to + 1);
    absolute += 'G';
    std::string relative = to > from ? csi(to - from, 'C') : csi(from - to, 'D');
    if (to < from) {
        std::string from_start(1, '\r');
        from_start += csi(to, 'C');
        if (from_start.size() < relative.size()) relative = from_start;
    }
    return relative.size() < absolute.size() ? relative : absolute;
}

std::string vertical(int from, int to) {
    if (from == to) return {};
    if (to > from) {
        int n = to - from;
        std::string down = csi(n, 'B');
        if (n < static_cast<int>(down.size())) return std::string(n, '\n');
        return down;
    }
    return csi(from - to, 'A');
}

}  // namespace

std::string cursor_move(int from_row, int from_column, bool known, int row, int column) {
    std::string best = "\x1b[";
    if (row != 0 || column != 0) best += std::to_string(row + 1);
    if (column != 0) best += ';' + std::to_string(column + 1);
    best += 'H';
    if (!known) return best;
    if (from_row == row && from_column == column) return {};
    std::string relative = vertical(from_row, row) + horizontal(from_column, column);
    return relative.size() < best.size() ? relative : best;
}

Look Renderer::look_at(const std::uint8_t* cells, int index) const {
    return look_for(cells[index * 2 + 1], monochrome_, colours_);
}

void Renderer::move_to(std::string& out, int row, int column) {
    out += cursor_move(cursor_.row, cursor_.column, cursor_.known, row, column);
    cursor_ = {row, column, true};
}

void Renderer::write_cell(std::string& out, const std::uint8_t* cells, int row, int column) {
    int index = row * pc::kColumns + column;
    Look look = look_at(cells, index);
    out += sgr_change(pen_, pen_known_, look.pen, colours_);
    pen_ = look.pen;
    pen_known_ = true;
    out += look.hidden ? std::string(" ") : glyph(cells[index * 2]);
    shown_[index * 2] = cells[index * 2];
    shown_[index * 2 + 1] = cells[index * 2 + 1];
    // With autowrap off the cursor stays in the last column of the terminal,
    // which may or may not be column 80: its place is not known.
    if (column + 1 >= pc::kColumns)
        cursor_.known = false;
    else
        cursor_.column = column + 1;
}

std::string Renderer::render(const pc::ScreenImage& image) {
    std::string out;
    if (image.monochrome != monochrome_) {
        monochrome_ = image.monochrome;
        valid_ = false;
    }
    if (!valid_) {
        // Clear everything, the area beside and below 80x25 included, in the
        // terminal's own colours.
        out += "\x1b[0m\x1b[2J";
        pen_ = Pen{};
        pen_known_ = true;
        cursor_.known = false;
        cursor_shown_known_ = false;
    }
    const std::uint8_t* cells = image.cells;
    auto changed = [&](int index) {
        return !valid_ || cells[index * 2] != shown_[index * 2] ||
               cells[index * 2 + 1] != shown_[index * 2 + 1];
    };
    for (int row = 0; row < pc::kRows; ++row) {
        for (int column = 0; column < pc::kColumns; ++column) {
            int index = row * pc::kColumns + column;
            if (!changed(index)) continue;
            if (cursor_.known && cursor_.row == row && cursor_.column < column) {
                // Rewriting the unchanged cells in between may be shorter
                // than a move, when they need no change of pen.
                std::string move = cursor_move(row, cursor_.column, true, row, column);
                std::string rewrite;
                bool same_pen = true;
                for (int c = cursor_.column; c < column && same_pen; ++c) {
                    Look look = look_at(cells, row * pc::kColumns + c);
                    same_pen = look.pen == pen_;
                    rewrite +=
                        look.hidden ? std::string(" ") : glyph(cells[(row * pc::kColumns + c) * 2]);
                    if (rewrite.size() >= move.size()) same_pen = false;
                }
                if (same_pen) {
                    out += rewrite;
                    cursor_.column = column;
                }
            }
            move_to(out, row, column);
            write_cell(out, cells, row, column);
        }
    }
    valid_ = true;
    if (image.cursor_visible) {
        move_to(out, image.cursor_row, image.cursor_column);
        if (!cursor_shown_known_ || !cursor_shown_) out += "\x1b[?25h";
    } else if (!cursor_shown_known_ || cursor_shown_) {
        out += "\x1b[?25l";
    }
    cursor_shown_ = image.cursor_visible;
    cursor_shown_known_ = true;
    return out;
}

}  // namespace terminal

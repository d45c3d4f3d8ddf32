#include "terminal/renderer.h"

#include <algorithm>
#include <string_view>

#include "platform/cp437.h"

namespace terminal {

namespace {

constexpr int kCells = pc::kColumns * pc::kRows;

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

// Horizontal move on the current row; to an absolute column (HPA) only
// where the terminal has that move.
std::string horizontal(int from, int to, bool column_moves) {
    if (from == to) return {};
    if (to == 0) return std::string(1, '\r');
    std::string relative = to > from ? csi(to - from, 'C') : csi(from - to, 'D');
    if (to < from) {
        std::string from_start(1, '\r');
        from_start += csi(to, 'C');
        if (from_start.size() < relative.size()) relative = from_start;
    }
    if (!column_moves) return relative;
    std::string absolute = "\x1b[";
    absolute += std::to_string(to + 1);
    absolute += 'G';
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

// A cell that shows no glyph, only its pen's background (and underline or
// reverse when they are on).
bool is_blank(std::uint8_t code, const Look& look) { return look.hidden || glyph(code) == " "; }

// A blank that shows nothing but its background: what an erase leaves. A
// blank blinks nothing, so blink counts no more than bold.
bool plain_blank(std::uint8_t code, const Look& look) {
    return is_blank(code, look) && !look.pen.underline && !look.pen.reverse;
}

// Whether a cell drawn with `pen` looks as `look` wants it: the same pen, or
// for a blank without underline or reverse the same background.
bool shows_as(const Pen& pen, std::uint8_t code, const Look& look) {
    if (pen == look.pen) return true;
    if (!plain_blank(code, look)) return false;
    return pen.background == look.pen.background && !pen.underline && !pen.reverse;
}

// `pen` changed only as far as the blank `look` needs: its background,
// without underline or reverse.
Pen kept_for(Pen pen, const Look& look) {
    pen.background = look.pen.background;
    pen.underline = pen.reverse = false;
    return pen;
}

}  // namespace

std::string cursor_move(const Place& from, int row, int column, bool column_moves) {
    std::string best = "\x1b[";
    if (row != 0 || column != 0) best += std::to_string(row + 1);
    if (column != 0) best += ';' + std::to_string(column + 1);
    best += 'H';
    if (!from.row_known) return best;
    std::string relative;
    if (from.column_known) {
        if (from.row == row && from.column == column) return {};
        relative = vertical(from.row, row) + horizontal(from.column, column, column_moves);
    } else {
        // From column 0 (a carriage return), or to the column itself.
        std::string from_start = '\r' + horizontal(0, column, column_moves);
        std::string absolute = "\x1b[" + std::to_string(column + 1) + 'G';
        relative =
            vertical(from.row, row) +
            (column == 0 || !column_moves || from_start.size() <= absolute.size() ? from_start
                                                                                  : absolute);
    }
    return relative.size() < best.size() ? relative : best;
}

std::string cursor_move(int from_row, int from_column, bool known, int row, int column,
                        bool column_moves) {
    return cursor_move(Place{from_row, from_column, known, known}, row, column, column_moves);
}

Look Renderer::look_at(const std::uint8_t* cells, int index) const {
    return look_for(cells[index * 2 + 1], monochrome_, colours_);
}

bool Renderer::changed(const std::uint8_t* cells, int index) const {
    return !valid_ || cells[index * 2] != shown_[index * 2] ||
           cells[index * 2 + 1] != shown_[index * 2 + 1];
}

void Renderer::move_to(std::string& out, int row, int column) {
    out += cursor_move(cursor_, row, column, column_moves_);
    cursor_ = {row, column, true, true};
}

void Renderer::set_pen(std::string& out, const Pen& pen) {
    out += sgr_change(pen_, pen_known_, pen, colours_);
    pen_ = pen;
    pen_known_ = true;
}

Pen Renderer::blank_pen(const Look& look, const std::uint8_t* cells, int next) const {
    if (!pen_known_ || look.pen.underline || look.pen.reverse) return look.pen;
    if (shows_as(pen_, ' ', look)) return pen_;
    // The blank's own pen, or the current one with only the background (and
    // blink) changed: whichever costs less with the change to the next cell.
    auto cost = [&](const Pen& from, const Pen& to) {
        return sgr_change(from, true, to, colours_).size();
    };
    auto next_cost = [&](const Pen& pen) -> std::size_t {
        if (next < 0) return 0;
        Look look = look_at(cells, next);
        std::uint8_t code = cells[next * 2];
        if (shows_as(pen, code, look)) return 0;
        std::size_t bytes = cost(pen, look.pen);
        if (is_blank(code, look) && !look.pen.underline && !look.pen.reverse)
            bytes = std::min(bytes, cost(pen, kept_for(pen, look)));
        return bytes;
    };
    Pen kept = kept_for(pen_, look);
    return cost(pen_, kept) + next_cost(kept) < cost(pen_, look.pen) + next_cost(look.pen)
               ? kept
               : look.pen;
}

void Renderer::write_cell(std::string& out, const std::uint8_t* cells, int row, int column,
                          int next) {
    int index = row * pc::kColumns + column;
    std::uint8_t code = cells[index * 2];
    Look look = look_at(cells, index);
    bool blank = is_blank(code, look);
    set_pen(out, blank ? blank_pen(look, cells, next) : look.pen);
    out += blank ? std::string(" ") : glyph(code);
    shown_[index * 2] = code;
    shown_[index * 2 + 1] = cells[index * 2 + 1];
    // With autowrap off the cursor stays in the last column of the terminal,
    // which may or may not be column 80: only its row is known.
    if (column + 1 >= pc::kColumns)
        cursor_.column_known = false;
    else
        cursor_.column = column + 1;
}

int Renderer::erase_run(std::string& out, const std::uint8_t* cells, int row, int column) {
    int first = row * pc::kColumns;
    Look look = look_at(cells, first + column);
    if (!erase_ || !plain_blank(cells[(first + column) * 2], look)) return column;
    int background = look.pen.background;
    int end = column + 1;
    for (; end < pc::kColumns; ++end) {
        Look next = look_at(cells, first + end);
        if (!plain_blank(cells[(first + end) * 2], next) || next.pen.background != background)
            break;
    }
    while (end > column + 1 && !changed(cells, first + end - 1)) --end;
    int count = end - column;
    bool to_edge = end == pc::kColumns && (terminal_columns_ == pc::kColumns || background < 0);
    std::string erase = to_edge ? std::string("\x1b[K") : csi(count, 'X');

    // Where the cursor goes next, for the cost of getting there from the
    // end of the written run or from its start, where an erase leaves it.
    int next = first + end;
    while (next < kCells && !changed(cells, next)) ++next;
    std::size_t written = static_cast<std::size_t>(count);
    std::size_t erased = erase.size();
    if (next < kCells) {
        int next_row = next / pc::kColumns, next_column = next % pc::kColumns;
        Place after_writing{row, end, true, end < pc::kColumns};
        written += cursor_move(after_writing, next_row, next_column, column_moves_).size();
        erased += cursor_move(Place{row, column, true, true}, next_row, next_column, column_moves_)
                      .size();
    }
    if (erased >= written) return column;

    set_pen(out, blank_pen(look, cells, next < kCells ? next : -1));
    out += erase;
    for (int c = column; c < end; ++c) {
        shown_[(first + c) * 2] = cells[(first + c) * 2];
        shown_[(first + c) * 2 + 1] = cells[(first + c) * 2 + 1];
    }
    return end;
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
        cursor_ = Place{};
        cursor_shown_known_ = false;
        if (monochrome_) {
            // The clearing left what the normal attribute shows: blanks in
            // the terminal's own colours.
            for (int i = 0; i < pc::kVideoBytes; i += 2) {
                shown_[i] = ' ';
                shown_[i + 1] = 0x07;
            }
            valid_ = true;
        }
    }
    const std::uint8_t* cells = image.cells;
    for (int row = 0; row < pc::kRows; ++row) {
        for (int column = 0; column < pc::kColumns; ++column) {
            int index = row * pc::kColumns + column;
            if (!changed(cells, index)) continue;
            if (cursor_.row_known && cursor_.column_known && cursor_.row == row &&
                cursor_.column < column) {
                // Rewriting the unchanged cells in between may be shorter
                // than a move, when they need no change of pen.
                std::string move = cursor_move(cursor_, row, column, column_moves_);
                std::string rewrite;
                bool same_pen = true;
                for (int c = cursor_.column; c < column && same_pen; ++c) {
                    int between = row * pc::kColumns + c;
                    Look look = look_at(cells, between);
                    same_pen = shows_as(pen_, cells[between * 2], look);
                    rewrite += look.hidden ? std::string(" ") : glyph(cells[between * 2]);
                    if (rewrite.size() >= move.size()) same_pen = false;
                }
                if (same_pen) {
                    out += rewrite;
                    cursor_.column = column;
                }
            }
            move_to(out, row, column);
            int after = erase_run(out, cells, row, column);
            if (after > column) {
                column = after - 1;
                continue;
            }
            bool next = index + 1 < kCells && changed(cells, index + 1);
            write_cell(out, cells, row, column, next ? index + 1 : -1);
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

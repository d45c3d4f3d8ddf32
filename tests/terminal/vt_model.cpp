/*
 * A strict terminal model for the tests. feed() splits the bytes into control codes, escape
 * sequences and UTF-8 characters; sequence() moves the cursor, erases, or hands colours to sgr(),
 * and put() stores a glyph with the current pen. Cells, pen and cursor last from one feed() to the
 * next, so differences add up as on a real screen. What the model does not accept goes into errors
 * and does not stop it, so a test has to look there.
 */
#include "vt_model.h"

#include <algorithm>
#include <sstream>

namespace test {

namespace {

// Reads numbers separated by semicolons, with an empty one as 0: "1;;3" gives 1, 0, 3. The parts
// must be decimal, as std::stoi throws on anything else.
std::vector<int> split(const std::string& params) {
    std::vector<int> out;
    std::stringstream in(params);
    std::string part;
    while (std::getline(in, part, ';')) out.push_back(part.empty() ? 0 : std::stoi(part));
    // An empty string yields no part at all, yet callers read the first number without asking, and
    // an SGR without parameters means a reset.
    if (params.empty()) out.push_back(0);
    return out;
}

}  // namespace

// Works on a copy, for comparing two screens by what can be seen: a blank in 37 on 40 and a bold
// one in 97 on 40 come out equal. The background stays as it is, so 40 and 49 still differ.
ModelCell ModelCell::shown() const {
    ModelCell cell = *this;
    // A blank shows its background only: the foreground, bold and blink
    // draw nothing on it. Underline and reverse show on a blank too.
    if (glyph == U' ' && !pen.underline && !pen.reverse) {
        cell.pen.foreground = "39";
        cell.pen.bold = false;
        cell.pen.blink = false;
    }
    return cell;
}

std::ostream& operator<<(std::ostream& out, const ModelCell& cell) {
    // std::hex stays in force on the stream, so std::dec has to follow or later numbers in the
    // message would be printed in hexadecimal.
    out << "U+" << std::hex << static_cast<unsigned>(cell.glyph) << std::dec << " fg "
        << cell.pen.foreground << " bg " << cell.pen.background;
    if (cell.pen.bold) out << " bold";
    if (cell.pen.underline) out << " underline";
    if (cell.pen.blink) out << " blink";
    if (cell.pen.reverse) out << " reverse";
    return out;
}

// Cells lie row by row from the top left, so column 1 of row 2 is cell 161 at 80 columns.
VtModel::VtModel(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

void VtModel::put(char32_t glyph) {
    // sequence() reports a cursor beyond the right or bottom edge but leaves it there, so the
    // place is checked again before the write.
    if (cursor_column >= columns_ || cursor_row >= rows_) {
        errors.push_back("glyph written outside the screen");
        return;
    }
    cells_[cursor_row * columns_ + cursor_column] = {glyph, pen_};
    // Autowrap is off: the cursor stays in the last column.
    if (cursor_column + 1 < columns_) ++cursor_column;
}

void VtModel::erase(int first, int count) {
    // As xterm erases: blanks in the pen's colours, without its other
    // attributes; the cursor stays.
    ModelPen erased;
    erased.foreground = pen_.foreground;
    erased.background = pen_.background;
    for (int i = first; i < first + count; ++i)
        cells_[static_cast<std::size_t>(i)] = {U' ', erased};
}

// Applies the parameters from left to right, so "0;1;44" resets first and then sets bold and the
// background. Colours are kept as the codes received: 33 with bold and 93 remain different pens.
void VtModel::sgr(const std::string& params) {
    std::vector<int> p = split(params);
    for (std::size_t i = 0; i < p.size(); ++i) {
        int n = p[i];
        if (n == 0)
            pen_ = ModelPen{};
        else if (n == 1)
            pen_.bold = true;
        else if (n == 22)
            pen_.bold = false;
        else if (n == 4)
            pen_.underline = true;
        else if (n == 24)
            pen_.underline = false;
        else if (n == 5)
            pen_.blink = true;
        else if (n == 25)
            pen_.blink = false;
        else if (n == 7)
            pen_.reverse = true;
        else if (n == 27)
            pen_.reverse = false;
        else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97) || n == 39)
            pen_.foreground = std::to_string(n);
        else if ((n >= 40 && n <= 47) || n == 49)
            pen_.background = std::to_string(n);
        else if ((n == 38 || n == 48) && i + 4 < p.size() && p[i + 1] == 2) {
            // In "38;2;170;85;0" the check for i + 4 makes sure that all three colour values are
            // present before they are read.
            std::string rgb = std::to_string(n) + ";2;" + std::to_string(p[i + 2]) + ";" +
                              std::to_string(p[i + 3]) + ";" + std::to_string(p[i + 4]);
            (n == 38 ? pen_.foreground : pen_.background) = rgb;
            // Skips the four numbers just used. Without it they would be read as attributes, and
            // the final 0 of the example would reset the pen.
            i += 4;
        } else
            errors.push_back("unexpected SGR " + std::to_string(n));
    }
}

void VtModel::sequence(const std::string& params, char final) {
    // Handled before split(), which cannot read the question mark.
    if (params == "?25" && (final == 'h' || final == 'l')) {
        cursor_visible = final == 'h';
        return;
    }
    if (final == 'm') return sgr(params);
    std::vector<int> p = split(params);
    // A missing number or 0 counts as 1, both for distances and for positions, which start at 1:
    // "5" with H goes to row 4, column 0.
    int n = p[0] == 0 ? 1 : p[0];
    switch (final) {
        case 'H':
            cursor_row = n - 1;
            cursor_column = (p.size() > 1 && p[1] > 0 ? p[1] : 1) - 1;
            break;
        case 'G':
            cursor_column = n - 1;
            break;
        case 'C':
            cursor_column += n;
            break;
        case 'D':
            cursor_column -= n;
            break;
        case 'A':
            cursor_row -= n;
            break;
        case 'B':
            cursor_row += n;
            break;
        case 'J':
            if (params == "2")
                erase(0, static_cast<int>(cells_.size()));
            else
                errors.push_back("unexpected erase " + params);
            break;
        case 'K':  // from the cursor to the end of the line, the cursor's cell included
            // At column 40 of row 5 on 80 columns this clears 40 cells from cell 440.
            if (params.empty() || params == "0")
                erase(cursor_row * columns_ + cursor_column, columns_ - cursor_column);
            else
                errors.push_back("unexpected erase in line " + params);
            break;
        case 'X':  // n cells from the cursor's, never past the end of the line
            // Too long an erase is an error here, but it is still cut at the edge so that it does
            // not run into the next row.
            if (cursor_column + n > columns_) errors.push_back("erase past the end of the line");
            erase(cursor_row * columns_ + cursor_column, std::min(n, columns_ - cursor_column));
            break;
        default:
            errors.push_back(std::string("unexpected sequence ") + final);
    }
    // Moves are not clamped to the screen, so that a wrong distance is reported instead of being
    // hidden by the edge.
    if (cursor_column < 0 || cursor_row < 0 || cursor_column >= columns_ || cursor_row >= rows_)
        errors.push_back("cursor moved off the screen");
}

void VtModel::feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == 0x1B) {
            if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
                errors.push_back("unexpected escape");
                continue;
            }
            std::size_t j = i + 2;
            while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7E)) ++j;
            if (j >= bytes.size()) {
                errors.push_back("unfinished sequence");
                return;
            }
            // For ESC [ 13;41H, i is at the escape and j at the H, so the parameters are the
            // characters between the bracket and j.
            sequence(bytes.substr(i + 2, j - i - 2), bytes[j]);
            // The loop's own step then goes past the final byte.
            i = j;
        } else if (byte == '\r') {
            cursor_column = 0;
        } else if (byte == '\n') {
            // A line feed keeps the column. On the last row a scroll would shift the whole
            // picture, so it is reported and the cursor stays.
            if (cursor_row + 1 >= rows_)
                errors.push_back("line feed on the last row scrolls");
            else
                ++cursor_row;
        } else if (byte < 0x20 || byte == 0x7F) {
            errors.push_back("unexpected control " + std::to_string(byte));
        } else if (byte < 0x80) {
            put(byte);
        } else {
            // The lead byte tells how many bytes follow and which of its bits count. E2 96 88 has
            // two more: 2, then 0x96, then 0x2588, with six bits added each time.
            int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
            char32_t ch = byte & (byte >= 0xF0 ? 0x07 : byte >= 0xE0 ? 0x0F : 0x1F);
            for (int k = 0; k < extra && i + 1 < bytes.size(); ++k)
                ch = (ch << 6) | (static_cast<unsigned char>(bytes[++i]) & 0x3F);
            put(ch);
        }
    }
}

}  // namespace test

#include "viewers/edit1.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/keys.h"
#include "platform/pc.h"
#include "screen/screen.h"  // video_seg: the segment start-up chose

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// The Backspace click of the number field: short enough not to hold up
// typing, low enough to be told from the console's 800 Hz bell.
constexpr unsigned kBackspaceHz = 500;
constexpr unsigned kBackspaceMs = 50;

// The number field: at most 8 characters, cleared over 10 cells before each
// redraw.
constexpr std::size_t kFieldLength = 8;
constexpr const char* kFieldBlanks = "          ";

// A rectangle of screen cells (1-based, inclusive); empty when it has no
// cell on the screen.
struct Area {
    int left, top, right, bottom;
    bool empty() const { return left > right || top > bottom; }
    int cells() const { return empty() ? 0 : (right - left + 1) * (bottom - top + 1); }
};

Area on_screen(int left, int top, int right, int bottom) {
    return {std::max(left, 1), std::max(top, 1), std::min(right, kColumns),
            std::min(bottom, kRows)};
}

void save_area(int left, int top, int right, int bottom, pc::Buffer* buffer) {
    const Area area = on_screen(left, top, right, bottom);
    *buffer = pc::allocate(static_cast<std::size_t>(area.cells()) * 2);
    if (!*buffer) pc::exit_no_memory("a screen");
    if (!area.empty()) pc::gettext(area.left, area.top, area.right, area.bottom, buffer->get());
}

void restore_area(int left, int top, int right, int bottom, pc::Buffer* buffer) {
    const Area area = on_screen(left, top, right, bottom);
    if (*buffer && !area.empty())
        pc::puttext(area.left, area.top, area.right, area.bottom, buffer->get());
    buffer->reset();
}

// Writes `length` characters of `text` from screen column x of row y in the
// console attribute: only those inside the current window. They go through
// the console at its cursor; the window's bottom-right cell, on which the
// console would scroll the window, is put in place as a cell instead.
void write_at(int x, int y, const char* text, int length) {
    pc::TextInfo win;
    pc::gettextinfo(&win);
    if (y < win.top || y > win.bottom) return;
    const int first = std::max(x, win.left);
    const int last = std::min(x + length - 1, win.right);
    if (first > last) return;
    const bool to_corner = y == win.bottom && last == win.right;
    const int through_console = last - first + (to_corner ? 0 : 1);
    if (through_console > 0) {
        pc::gotoxy(first - win.left + 1, y - win.top + 1);
        pc::cputs(
            std::string(text + (first - x), static_cast<std::size_t>(through_console)).c_str());
    }
    if (to_corner) {
        const std::uint8_t cell[2] = {static_cast<std::uint8_t>(text[last - x]),
                                      static_cast<std::uint8_t>(win.attribute)};
        pc::puttext(last, y, last, y, cell);
    }
}

void write_at(int x, int y, const char* text) {
    write_at(x, y, text, static_cast<int>(std::strlen(text)));
}

void put_char(int x, int y, std::uint8_t ch) {
    const char c = static_cast<char>(ch);
    write_at(x, y, &c, 1);
}

void restore_window(const pc::TextInfo& before) {
    pc::window(before.left, before.top, before.right, before.bottom);
}

// One key through console input, upper-cased; an extended key is read whole
// and comes back as 0.
int read_char() {
    const int ch = pc::getch();
    if (ch == 0) {
        pc::getch();  // its scan code
        return 0;
    }
    return std::toupper(ch);
}

// A grid row from column sx: `left`, then for each column its width in ─
// followed by `inner`, and finally `right` over the last `inner`.
void rule_row(int sx, int row, int xnum, const std::int16_t* xarray, std::uint8_t left,
              std::uint8_t inner, std::uint8_t right) {
    int c = sx;
    put_char(c, row, left);
    for (int i = 0; i < xnum; ++i) {
        for (int w = 0; w < xarray[i]; ++w) put_char(++c, row, 0xC4);
        put_char(++c, row, inner);
    }
    put_char(c, row, right);
}

}  // namespace

std::int8_t yes_no(std::int8_t x, std::int8_t y, const char* comment) {
    pc::TextInfo before;
    pc::gettextinfo(&before);
    pc::window(1, 1, kColumns, kRows);
    const int len = static_cast<int>(std::strlen(comment));
    pc::Buffer cells;
    save_area(x, y, x + len + 3, y, &cells);
    pc::textattr(kPromptAttr);
    write_at(x, y, comment);
    std::int8_t answer;
    for (;;) {
        const int ch = read_char();
        if (ch == 'Y') {
            answer = 1;
            break;
        }
        if (ch == 'N') {
            answer = 0;
            break;
        }
        if (ch == pc::ascii::kEsc) {
            answer = -1;
            break;
        }
    }
    restore_area(x, y, x + len + 3, y, &cells);
    restore_window(before);
    return answer;
}

std::int16_t user_input(std::int8_t x, std::int8_t y, std::int16_t num, const char* comment) {
    pc::TextInfo before;
    pc::gettextinfo(&before);
    pc::window(1, 1, kColumns, kRows);
    const int len = static_cast<int>(std::strlen(comment));
    const int bar_right = x + len + 16;
    pc::Buffer cells;
    save_area(x, y, bar_right, y, &cells);

    // The bar's window: its part on the screen. A bar wholly off the screen
    // draws nothing.
    pc::textattr(kPromptAttr);
    const Area bar = on_screen(x, y, bar_right, y);
    if (!bar.empty()) {
        pc::window(bar.left, y, bar.right, y);
        pc::clrscr();
    }
    write_at(x + 1, y, comment);

    const int field_x = x + len + 1;
    std::string field = std::to_string(num);
    auto show_field = [&] {
        write_at(field_x, y, kFieldBlanks);
        write_at(field_x, y, field.c_str());
    };
    show_field();

    int ch;
    for (;;) {
        ch = read_char();
        if (ch == pc::ascii::kEnter || ch == pc::ascii::kEsc) break;
        // With the field full, the next character goes to its last place:
        // a digit replaces it, a Backspace takes the two last away.
        if (ch == pc::ascii::kBackspace) {
            if (field.size() == kFieldLength) field.pop_back();
            if (!field.empty()) {
                field.pop_back();
                show_field();
                pc::sound(kBackspaceHz);
                pc::delay(kBackspaceMs);
                pc::nosound();
            }
        } else if (ch >= '0' && ch <= '9') {
            if (field.size() == kFieldLength) field.pop_back();
            field += static_cast<char>(ch);
            show_field();
        }
    }

    restore_area(x, y, bar_right, y, &cells);
    restore_window(before);
    if (ch == pc::ascii::kEsc) return 0;
    // At most 8 characters: the value fits in 32 bits; the caller gets its
    // low 16 bits as a signed number.
    const long value = std::strtol(field.c_str(), nullptr, 10);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

void change_attr(std::int16_t x, std::int16_t y, std::int16_t num, std::uint8_t attr) {
    if (y < 1 || y > kRows) return;
    // Before start-up has chosen the segment, the colour screen.
    std::uint8_t* screen = video_seg ? video_seg : pc::video_memory(pc::kColourSegment);
    const int last = std::min(x + num - 1, kColumns);
    for (int c = std::max<int>(x, 1); c <= last; ++c) {
        std::uint8_t& cell_attr = screen[(y - 1) * 160 + (c - 1) * 2 + 1];
        cell_attr = static_cast<std::uint8_t>((cell_attr & 0x0F) | (attr & 0xF0));
    }
}

void Text_Fline(std::int16_t sx, std::int16_t sy, std::int16_t xnum, const std::int16_t* xarray) {
    rule_row(sx, sy, xnum, xarray, 0xDA, 0xC2, 0xBF);
}

void Text_Mline(std::int16_t sx, std::int16_t sy, std::int16_t xnum, std::int16_t ynum,
                const std::int16_t* xarray, const std::int16_t* yarray) {
    int row = sy;
    for (int k = 0; k < ynum; ++k) {
        for (int j = 1; j <= yarray[k]; ++j) {
            int c = sx;
            put_char(c, row + j, 0xB3);
            for (int i = 0; i < xnum; ++i) {
                c += xarray[i] + 1;
                put_char(c, row + j, 0xB3);
            }
        }
        row += yarray[k] + 1;
        rule_row(sx, row, xnum, xarray, 0xC3, 0xC5, 0xB4);
    }
}

void Text_Eline(std::int16_t sx, std::int16_t sy, std::int16_t xnum, std::int16_t ynum,
                const std::int16_t* xarray, const std::int16_t* yarray) {
    int row = sy;
    for (int k = 0; k < ynum; ++k) row += yarray[k] + 1;
    rule_row(sx, row, xnum, xarray, 0xC0, 0xC1, 0xD9);
}

void Text_Tag(std::int16_t x, std::int16_t y, std::int16_t xnum, std::int16_t ynum,
              const std::int16_t* xarray, const std::int16_t* yarray) {
    Text_Fline(x, y, xnum, xarray);
    Text_Mline(x, y, xnum, ynum, xarray, yarray);
    Text_Eline(x, y, xnum, ynum, xarray, yarray);
}

void save(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
          pc::Buffer* buffer) {
    save_area(left, top, right, bottom, buffer);
}

void restore(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
             pc::Buffer* buffer) {
    restore_area(left, top, right, bottom, buffer);
}

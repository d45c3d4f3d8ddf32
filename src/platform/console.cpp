// The console library's text services: a window, an attribute and output at
// the shared cursor, with wrap at the window's right edge and scrolling at
// its bottom, as the DOS console library behaved.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

namespace {

// Each screen row is 160 bytes: 80 cells of a character byte and an attribute byte. Arguments are
// 0-based, so callers with 1-based window edges subtract 1; column 10, row 2 is offset 340.
std::uint8_t* cell(Machine& m, int column0, int row0) {
    return m.screen() + row0 * 160 + column0 * 2;
}

// Scrolls the window up by one line; the new bottom line is blank in the
// current attribute.
void scroll_window_up(Machine& m) {
    int width = (m.win_right - m.win_left + 1) * 2;
    // Here row is the 1-based line written and also the 0-based index of the line below it. Going
    // downwards reads each line before it is overwritten; a one-line window is just blanked.
    for (int row = m.win_top; row < m.win_bottom; ++row)
        std::memmove(cell(m, m.win_left - 1, row - 1), cell(m, m.win_left - 1, row), width);
    for (int column = m.win_left; column <= m.win_right; ++column) {
        std::uint8_t* c = cell(m, column - 1, m.win_bottom - 1);
        c[0] = ' ';
        c[1] = m.attribute;
    }
}

// The cursor row is 0-based and win_bottom 1-based: with win_bottom 25, row 23 moves to 24 and row
// 24 scrolls. The column stays, so text needs CR as well as LF to start a new line.
void line_feed(Machine& m) {
    if (m.cursor_row + 1 > m.win_bottom - 1)
        scroll_window_up(m);
    else
        ++m.cursor_row;
}

void put_char(Machine& m, unsigned char ch) {
    switch (ch) {
        case '\a':
            m.devices().speaker->sound(800);
            m.devices().speaker->nosound();
            return;
        case '\b':
            // Only moves the cursor, erasing nothing, and stops at the window's left edge.
            if (m.cursor_column > m.win_left - 1) --m.cursor_column;
            return;
        case '\n':
            line_feed(m);
            return;
        case '\r':
            m.cursor_column = m.win_left - 1;
            return;
        default:
            break;
    }
    std::uint8_t* c = cell(m, m.cursor_column, m.cursor_row);
    c[0] = ch;
    c[1] = m.attribute;
    // The wrap comes right after the last column is filled, so a character in the window's bottom
    // right corner scrolls it at once.
    if (++m.cursor_column > m.win_right - 1) {
        m.cursor_column = m.win_left - 1;
        line_feed(m);
    }
}

// Once the screen is begun here, stdout_write draws into video memory too. The counted activity
// keeps the next empty keyboard poll from being taken for an idle loop.
Machine& console() {
    Machine& m = machine();
    m.begin_screen();
    m.activity();
    return m;
}

// The text of a printf format, whole, however long; checked against the
// arguments as printf's is, through cprintf's and stdout_printf's attribute.
std::string format(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));
std::string format(const char* fmt, va_list args) {
    // Most texts fit a line: one pass; a longer one takes a second.
    char line[256];
    // vsnprintf uses up the list it is given; the copy leaves args fresh for the second pass.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(line, sizeof line, fmt, copy);
    va_end(copy);
    if (n <= 0) return {};
    // n leaves out the terminating null: 255 characters still fit, 256 take the second pass.
    if (static_cast<std::size_t>(n) < sizeof line)
        return std::string(line, static_cast<std::size_t>(n));
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, args);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// Edges are 1-based and inclusive, so equal edges make one column or row. Callers check this
// before using cell(), which has no bounds check of its own.
bool valid_rectangle(int left, int top, int right, int bottom) {
    return left >= 1 && top >= 1 && right <= kColumns && bottom <= kRows && left <= right &&
           top <= bottom;
}

}  // namespace

// A bad rectangle leaves the old window and cursor. A good one homes the cursor, but the cells
// stay as they are.
void window(int left, int top, int right, int bottom) {
    Machine& m = console();
    if (!valid_rectangle(left, top, right, bottom)) return;
    m.win_left = left;
    m.win_top = top;
    m.win_right = right;
    m.win_bottom = bottom;
    m.cursor_column = left - 1;
    m.cursor_row = top - 1;
}

void gettextinfo(TextInfo* info) {
    Machine& m = machine();
    info->left = m.win_left;
    info->top = m.win_top;
    info->right = m.win_right;
    info->bottom = m.win_bottom;
    info->attribute = m.attribute;
    // From a 0-based screen column to a 1-based window column: with win_left 10, cursor column 9
    // gives 1.
    info->cursor_x = m.cursor_column - m.win_left + 2;
    info->cursor_y = m.cursor_row - m.win_top + 2;
}

void clrscr() {
    Machine& m = console();
    for (int row = m.win_top; row <= m.win_bottom; ++row)
        for (int column = m.win_left; column <= m.win_right; ++column) {
            std::uint8_t* c = cell(m, column - 1, row - 1);
            c[0] = ' ';
            c[1] = m.attribute;
        }
    m.cursor_column = m.win_left - 1;
    m.cursor_row = m.win_top - 1;
}

void textcolor(int colour) {
    Machine& m = machine();
    // Bits 4 to 6, the background, stay; bit 7, blink, comes from colour along with the
    // foreground: 0x17 with colour 14 becomes 0x1E.
    m.attribute = static_cast<std::uint8_t>((m.attribute & 0x70) | (colour & 0x8F));
}

void textbackground(int colour) {
    Machine& m = machine();
    // Foreground and blink stay, and only three bits of colour count: 0x1E with 4 becomes 0x4E,
    // and 9 acts as 1.
    m.attribute = static_cast<std::uint8_t>((m.attribute & 0x8F) | ((colour & 0x07) << 4));
}

void textattr(int attribute) { machine().attribute = static_cast<std::uint8_t>(attribute); }

void gotoxy(int x, int y) {
    Machine& m = console();
    int column = m.win_left + x - 1;
    int row = m.win_top + y - 1;
    if (x < 1 || y < 1 || column > m.win_right || row > m.win_bottom) return;
    m.cursor_column = column - 1;
    m.cursor_row = row - 1;
}

int wherex() {
    Machine& m = machine();
    return m.cursor_column - m.win_left + 2;
}

int wherey() {
    Machine& m = machine();
    return m.cursor_row - m.win_top + 2;
}

int cputs(const char* text) {
    Machine& m = console();
    for (const char* p = text; *p; ++p) put_char(m, static_cast<unsigned char>(*p));
    return 0;
}

int cprintf(const char* fmt, ...) {
    Machine& m = console();
    // What the frames and menus write most, a format without conversions
    // and a single character, goes straight to the screen.
    if (!std::strchr(fmt, '%')) {
        int n = 0;
        for (const char* p = fmt; *p; ++p, ++n) put_char(m, static_cast<unsigned char>(*p));
        return n;
    }
    va_list args;
    va_start(args, fmt);
    if (std::strcmp(fmt, "%c") == 0) {
        put_char(m, static_cast<unsigned char>(va_arg(args, int)));
        va_end(args);
        return 1;
    }
    std::string text = format(fmt, args);
    va_end(args);
    // Goes by the string's length, so a null byte put in by %c is written and counted too.
    for (unsigned char ch : text) put_char(m, ch);
    return static_cast<int>(text.size());
}

// Takes screen coordinates, whatever the window. The destination needs two bytes a cell, 100 for
// 10 by 5; a bad rectangle returns 0 and leaves it untouched.
int gettext(int left, int top, int right, int bottom, void* destination) {
    Machine& m = console();
    if (!valid_rectangle(left, top, right, bottom)) return 0;
    auto* out = static_cast<std::uint8_t*>(destination);
    int width = (right - left + 1) * 2;
    for (int row = top; row <= bottom; ++row, out += width)
        std::memcpy(out, cell(m, left - 1, row - 1), width);
    return 1;
}

// Expects the rows packed as gettext leaves them; neither the cursor nor the current attribute
// changes.
int puttext(int left, int top, int right, int bottom, const void* source) {
    Machine& m = console();
    if (!valid_rectangle(left, top, right, bottom)) return 0;
    auto* in = static_cast<const std::uint8_t*>(source);
    int width = (right - left + 1) * 2;
    for (int row = top; row <= bottom; ++row, in += width)
        std::memcpy(cell(m, left - 1, row - 1), in, width);
    return 1;
}

// Standard output: the DOS console device writes at the shared cursor and
// keeps the attribute already in each cell; a line end is CR LF, a tab
// advances to the next multiple of eight, and the whole screen scrolls.
namespace {

void stdout_char(Machine& m, unsigned char ch) {
    auto advance_line = [&m] {
        if (m.cursor_row + 1 >= kRows) {
            std::memmove(m.screen(), m.screen() + 160, 160 * (kRows - 1));
            // Only the character bytes are blanked: the bottom row keeps its own attributes.
            for (int column = 0; column < kColumns; ++column) cell(m, column, kRows - 1)[0] = ' ';
        } else {
            ++m.cursor_row;
        }
    };
    switch (ch) {
        case '\n':
            m.cursor_column = 0;
            advance_line();
            return;
        case '\r':
            m.cursor_column = 0;
            return;
        case '\b':
            if (m.cursor_column > 0) --m.cursor_column;
            return;
        case '\a':
            m.devices().speaker->sound(800);
            m.devices().speaker->nosound();
            return;
        case '\t':
            // Writes at least one blank: column 5 goes to 8, column 8 to 16. A wrap to column 0
            // also ends the loop.
            do stdout_char(m, ' ');
            while (m.cursor_column % 8 != 0);
            return;
        default:
            break;
    }
    cell(m, m.cursor_column, m.cursor_row)[0] = ch;
    if (++m.cursor_column >= kColumns) {
        m.cursor_column = 0;
        advance_line();
    }
}

int stdout_write(const std::string& text) {
    Machine& m = machine();
    // Until the screen is in use, text goes to the real standard output, flushed at once;
    // afterwards it is drawn at the shared cursor.
    if (!m.screen_in_use()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return static_cast<int>(text.size());
    }
    m.activity();
    for (unsigned char ch : text) stdout_char(m, ch);
    return static_cast<int>(text.size());
}

}  // namespace

int stdout_puts(const char* text) { return stdout_write(text); }

void stderr_puts(const char* text) {
    Machine& m = machine();
    if (m.screen_in_use()) {
        m.deferred_stderr += text;
    } else {
        std::fputs(text, stderr);
        std::fflush(stderr);
    }
}

int stdout_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = format(fmt, args);
    va_end(args);
    return stdout_write(text);
}

}  // namespace pc

/*
 * Runs ncurses against a temporary file and measures output by how far that file grows. The
 * constructor prepares the screen and colour pairs; draw hands curses a full picture, and refresh
 * writes what differs from the last one. To measure a change, draw the old picture first, then the
 * new.
 */
#include "curses_bytes.h"

#include <curses.h>

#include <clocale>
#include <cstdlib>

#include "platform/cp437.h"

namespace bench {

namespace {

// PC colour numbers count blue, green, red; curses' red, green, blue.
short curses_colour(int pc) {
    static constexpr short kCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                         COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    // Bit 3, brightness, carries over: 9 gives COLOR_BLUE + 8 = 12.
    return static_cast<short>(kCurses[pc & 7] + (pc & 8));
}

}  // namespace

CursesBytes::CursesBytes() {
    // Locale and size must be set before newterm reads them.
    std::setlocale(LC_ALL, "C.UTF-8");
    ::setenv("LINES", "25", 1);
    ::setenv("COLUMNS", "80", 1);
    out_ = std::tmpfile();
    in_ = std::fopen("/dev/null", "r");
    // An early return leaves screen_ null, so ok() is false.
    if (!out_ || !in_) return;
    SCREEN* screen = newterm("xterm-256color", out_, in_);
    if (!screen) return;
    screen_ = screen;
    start_color();
    curs_set(0);
    for (int fg = 0; fg < 16; ++fg)
        for (int bg = 0; bg < 8; ++bg)
            init_pair(static_cast<short>(1 + fg * 8 + bg), curses_colour(fg), curses_colour(bg));
}

CursesBytes::~CursesBytes() {
    // endwin still writes to out_, so the files close afterwards.
    if (screen_) {
        endwin();
        delscreen(static_cast<SCREEN*>(screen_));
    }
    if (out_) std::fclose(out_);
    if (in_) std::fclose(in_);
    std::setlocale(LC_ALL, "C");
}

std::size_t CursesBytes::draw(const std::array<std::uint8_t, 4000>& cells) {
    std::fflush(out_);
    long before = std::ftell(out_);
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column) {
            std::uint8_t code = cells[(row * 80 + column) * 2];
            std::uint8_t attribute = cells[(row * 80 + column) * 2 + 1];
            wchar_t glyph[2] = {static_cast<wchar_t>(pc::cp437_to_unicode(code)), 0};
            // Code 0 would otherwise make an empty string.
            if (code == 0 || code == 0xFF) glyph[0] = L' ';
            cchar_t cell;
            // Matches the constructor's pair numbering: 0x1E gives 1 + 14 * 8 + 1 = 114.
            setcchar(&cell, glyph, attribute & 0x80 ? A_BLINK : A_NORMAL,
                     static_cast<short>(1 + (attribute & 15) * 8 + ((attribute >> 4) & 7)),
                     nullptr);
            mvadd_wch(row, column, &cell);
        }
    refresh();
    std::fflush(out_);
    return static_cast<std::size_t>(std::ftell(out_) - before);
}

}  // namespace bench

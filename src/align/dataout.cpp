#include "align/dataout.h"

#include <algorithm>
#include <cstdio>

#include "align/kbdmouse.h"
#include "link/monitor_wait.h"
#include "model/fileio.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "shell/screen.h"

// ============================================================================
// Bar display
// ============================================================================

const char* const adjtitle[kAdjEntries] = {
    " H-POSI ",     " H-SIZE ",       " V-POSI ",       " V-SIZE ",      " S_PCC ",
    " TRAPEZOID ",  " PIN BALANCE ",  " KEY BALANCE ",  " H LINEARITY ", " V LINEARITY ",
    " CONTRAST ",   " BRIGHTNESS ",   " ABL ",          " R-DRIVE ",     " G-DRIVE ",
    " B-DRIVE ",    " SUB CONTRAST ", " R-BIAS ",       " G-BIAS ",      " B-BIAS ",
    " SUB BRIGHT ", " TILT ",         " AUDIO VOLUME ", " MIC VOLUME ",  " COLOR CURVE ",
    " DEGAUSSING ",
};

int adjdat[kAdjEntries];
int adjno;
int barno;
int adjport[kAdjEntries];
int adjportold[kAdjEntries];
const int adjportmax[kAdjEntries] = {5, 3, 2, 3, 3, 2, 3};

int mode_no;

static pc::GlobalState dataout_state([] {
    std::fill(std::begin(adjdat), std::end(adjdat), 0);
    adjno = 0;
    barno = 0;
    std::fill(std::begin(adjport), std::end(adjport), 0);
    std::fill(std::begin(adjportold), std::end(adjportold), 0);
    mode_no = 1;
});

namespace {

// Cell characters of a bar (code page 437 shades).
constexpr int kEmpty = 0xB2;
constexpr int kFull = 0xB0;
constexpr int kHalf = 0xB1;

constexpr int kTitleAttr = 0x30;  // black on cyan
constexpr int kTitleOffset = 10;  // the title starts this far right of the bar
constexpr int kBlink = 0x80;

// The frame of every alignment screen: bright white on cyan. The gap between
// value field and bar is blanked in its colours.
constexpr int kFrameColour = 15;
constexpr int kFrameBackground = 11;
constexpr int kFrameAttr = ((kFrameBackground & 7) << 4) | kFrameColour;

// A bar never has more than this many cells (value steps per cell rounded
// up); the maxima of the form 32n - 1 fill it exactly.
constexpr int kBarCells = 32;

int maximum(int k) { return FDATA.ADJ_Data[2][k]; }

int steps_per_cell(int m) { return (m + kBarCells) / kBarCells; }

// The value the bar is drawn for: the nearest end for a value outside the
// control's range.
int drawn_value(int v, int m) { return std::clamp(v, 0, m); }

void put_cell(int vpxr, int vpyt, int cell, int ch) {
    GotoXY(vpxr + cell, vpyt);
    pc::cprintf("%c", ch);
}

// The value with "%3d" at (vpxl, vpyt) in the current attribute, after
// blanking the gap from the column before the field to the bar in the
// frame's colours. A value of up to five characters starts at vpxl; a
// longer one ends just before the bar (six characters start at vpxl - 1,
// which every screen leaves inside its frame); the text never reaches the
// bar.
void write_value(int v, int vpxl, int vpyt, int vpxr) {
    char text[16];
    int length = std::snprintf(text, sizeof text, "%3d", v);
    int first = vpxl - 1;
    pc::TextInfo info;
    pc::gettextinfo(&info);
    pc::textattr(kFrameAttr);
    GotoXY(first, vpyt);
    for (int c = first; c < vpxr; ++c) pc::cputs(" ");
    pc::textattr(info.attribute);
    int start = std::max(first, std::min(vpxl, vpxr - length));
    text[std::min(length, vpxr - start)] = '\0';
    GotoXY(start, vpyt);
    pc::cprintf("%s", text);
}

void write_title(int k, int vpyt, int vpxr) {
    if (adjtitle[k] == nullptr) return;
    GotoXY(vpxr + kTitleOffset, vpyt - 1);
    pc::cprintf("%s", adjtitle[k]);
}

}  // namespace

void badisp(int adjno, int vpxl, int vpyt, int vpxr, int vpcf) {
    int m = maximum(adjno);
    int v = drawn_value(adjdat[adjno], m);
    pc::textattr(kTitleAttr);
    write_title(adjno, vpyt, vpxr);
    pc::textattr(vpcf);
    int fact = steps_per_cell(m);
    for (int u = v + 1; u <= m; ++u) put_cell(vpxr, vpyt, u / fact, kEmpty);
    for (int u = 0; u <= v; ++u) {
        int r = u % fact;
        int h = fact / 2;
        if (r <= h) put_cell(vpxr, vpyt, u / fact, kHalf);
        if (r >= h) put_cell(vpxr, vpyt, u / fact, kFull);
    }
    if (v == 0) put_cell(vpxr, vpyt, 0, kEmpty);
    write_value(adjdat[adjno], vpxl, vpyt, vpxr);
}

void bamove(int adjno, int vpxl, int vpyt, int vpxr, int vpcf) {
    int m = maximum(adjno);
    int v = drawn_value(adjdat[adjno], m);
    int fact = steps_per_cell(m);
    int c = v / fact;
    int r = v % fact;
    int h = fact / 2;
    pc::textattr(vpcf);
    if (r <= h) put_cell(vpxr, vpyt, c, kHalf);
    if (r >= h) {
        put_cell(vpxr, vpyt, c, kFull);
        // The next cell is emptied below m - 1 (for m = 255 that reaches one
        // past the bar at 252 and 253), and also whenever it is a cell of the
        // bar: at m - 1 the top value may have a cell of its own.
        if (v < m - 1 || c + 1 <= m / fact) put_cell(vpxr, vpyt, c + 1, kEmpty);
    }
    if (v == 0) put_cell(vpxr, vpyt, 0, kEmpty);
    // With one value a cell, 0 shows cell 0 empty: the step to 1 fills it.
    if (v == 1 && c == 1) put_cell(vpxr, vpyt, 0, kFull);
    pc::textattr(vpcf + kBlink);
    write_value(adjdat[adjno], vpxl, vpyt, vpxr);
    write_title(adjno, vpyt, vpxr);
}

// ============================================================================
// Factory command dialogs
// ============================================================================
//
// A double-line box in bright white on blue with a blinking title on its top
// border, a box in bright white on light grey with the question, the line
// naming the confirming key. Keys come through mkeycheck: y and n count, and
// an extended key's scan code counts as the letter of the same value.

namespace {

// The factory commands: control code and value for set_vcp.
constexpr unsigned char kPresetStart = 0xE0;  // the factory adjustment mode starts
constexpr unsigned char kPresetExit = 0xE2;   // ... and ends
constexpr unsigned char kClearModes = 0xE4;   // erase: 1 the user modes, 0 the whole EEPROM
constexpr unsigned char kUserModes = 1;
constexpr unsigned char kWholeEeprom = 0;
// The erase report of eeprom_clr waits this long before it shows and shows
// for as long: long enough to be seen, short enough not to need a key.
constexpr unsigned kResultShowMs = 100;

// Positions as box and GotoXY take them (0-based), but for the area cleared
// on leaving: the console window (1-based) from column 17 and row clear_top
// to column 64, row 21.
struct Rect {
    int left, top, right, bottom;
};
struct Place {
    int x, y;
};
struct Layout {
    Rect outer;
    Place title;
    Rect inner;
    Place question, key_line;
    int clear_top;
};
constexpr Layout kCommandAt{{17, 11, 63, 20}, {33, 11}, {20, 13, 60, 15}, {22, 14}, {20, 17}, 6};
constexpr Layout kEepromAt{{17, 10, 63, 20}, {30, 10}, {23, 12, 57, 14}, {25, 13}, {21, 16}, 9};
constexpr Layout kExitAt{{17, 11, 63, 19}, {31, 11}, {20, 13, 60, 15}, {25, 14}, {25, 17}, 6};
constexpr int kClearLeft = 17, kClearRight = 64, kClearBottom = 21;

struct Dialog {
    const char* title;
    const char* question;
    const char* key_line;
    const Layout& at;
};

constexpr Dialog kStartDialog{"<< ADJUST START >>", " Do you want to Start auto adjust ? ",
                              "'Y' Key : You can start to adjust !!", kCommandAt};
constexpr Dialog kExitDialog{"<< ADJUST EXIT >>", " Do you want to Quit auto adjust  ? ",
                             "'Y' Key : will Quit auto adjust !!", kCommandAt};
constexpr Dialog kUserClearDialog{"<< USER MODE CLEAR >>", " Do you want to Erase user Modes ? ",
                                  "'Y' Key : will Erase user Modes !!", kCommandAt};
constexpr Dialog kEepromClearDialog{"<< EEPROM ALL CLEAR >>", " Do you want to clear EEPROM ?",
                                    " 'Y' KEY:All EEPROM will be erased !!!", kEepromAt};
constexpr Dialog kExitMainDialog{"<< EXIT ADJUSTMENT >>", "Do you want to Exit Adjustment ?",
                                 "'Y' Key : Exit Adjustment !!", kExitAt};

constexpr const char* kEepromErased = " All data in EEPROM are erased !!!!";
constexpr Place kEepromErasedAt{24, 19};

// The boxes and the texts; the key line as plain text, or through the
// formatted output.
void draw_dialog(const Dialog& d, bool formatted_key_line) {
    const Layout& at = d.at;
    box(15, 1, at.outer.left, at.outer.top, at.outer.right, at.outer.bottom);
    pc::textattr(0x9B);  // light cyan on blue, blinking
    GotoXY(at.title.x, at.title.y);
    pc::cputs(d.title);
    box(15, 7, at.inner.left, at.inner.top, at.inner.right, at.inner.bottom);
    pc::textcolor(0);  // black on the inner box's light grey
    GotoXY(at.question.x, at.question.y);
    pc::cputs(d.question);
    pc::textattr(0x1F);
    GotoXY(at.key_line.x, at.key_line.y);
    if (formatted_key_line)
        pc::cprintf("%s", d.key_line);
    else
        pc::cputs(d.key_line);
}

// The area the dialog used becomes blank light grey.
void leave_dialog(const Dialog& d) {
    pc::window(kClearLeft, d.at.clear_top, kClearRight, kClearBottom);
    pc::textbackground(7);
    pc::clrscr();
    pc::window(1, 1, 80, 25);
}

// Keys until Y (1), or Esc or N (0); with `n_leaves` false N is like any
// other key.
int confirmed(bool n_leaves) {
    for (;;) {
        int key = mkeycheck();
        if (key == 'Y') return 1;
        if (key == pc::ascii::kEsc || (n_leaves && key == 'N')) return 0;
    }
}

// Confirmed: waits for the monitor, then sends the command until it is
// acknowledged. 1 = acknowledged; 0 = not confirmed, or abandoned with Esc.
int run_command_dialog(const Dialog& d, bool formatted_key_line, unsigned char code,
                       unsigned char value) {
    draw_dialog(d, formatted_key_line);
    if (!confirmed(true)) return 0;
    return wait_monitor() && repeat_vcp(code, value);
}

void command_dialog(const Dialog& d, unsigned char code, unsigned char value) {
    run_command_dialog(d, false, code, value);
    leave_dialog(d);
}

}  // namespace

void adj_start() { command_dialog(kStartDialog, kPresetStart, 0); }
void adj_exit() { command_dialog(kExitDialog, kPresetExit, 0); }
void user_clr() { command_dialog(kUserClearDialog, kClearModes, kUserModes); }

void eeprom_clr() {
    const Dialog& d = kEepromClearDialog;
    if (run_command_dialog(d, true, kClearModes, kWholeEeprom)) {
        pc::delay(kResultShowMs);
        pc::textattr(0x1E);  // yellow on blue
        GotoXY(kEepromErasedAt.x, kEepromErasedAt.y);
        pc::cputs(kEepromErased);
        pc::delay(kResultShowMs);
    }
    leave_dialog(d);
}

void exit_main() {
    gethelp(12);
    draw_dialog(kExitMainDialog, false);
    if (!confirmed(false)) {
        leave_dialog(kExitMainDialog);
        return;
    }
    pc::textbackground(0);
    pc::clrscr();
    SizeCursor(8, 9);
    pc::exit_program(1);
}

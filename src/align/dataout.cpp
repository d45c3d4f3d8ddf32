#include "align/dataout.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "align/kbdmouse.h"
#include "link/ddcout.h"
#include "link/monitor_wait.h"
#include "model/fileio.h"
#include "platform/global_state.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "shell/screen.h"
#include "viewers/edit1.h"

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

// The scale: (m + 1) div 32 value steps a cell, which gives the maxima of the
// form 32n - 1 exactly 32 cells, wherever the bar it gives (m div steps + 1
// cells) fits the room every screen leaves it: from the bar's first column to
// the geometry frame's right border. A maximum below 31 (no step a cell) or
// one whose bar would reach the border takes the step count rounded up
// instead, which never gives more than 32 cells.
constexpr int kBarCells = 32;
constexpr int kBarRoom = 34;

int maximum(int k) { return FDATA.ADJ_Data[2][k]; }

int steps_per_cell(int m) {
    if (m >= kBarCells - 1) {
        int fact = (m + 1) / kBarCells;
        if (m / fact + 1 <= kBarRoom) return fact;
    }
    return (m + kBarCells) / kBarCells;
}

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
        // past the bar at 252 and 253, but never past the bar's room: a bar
        // of 34 cells ends at the frame's border), and also whenever it is a
        // cell of the bar: at m - 1 the top value may have a cell of its own.
        bool past_bar = v < m - 1 && c + 1 < kBarRoom;
        if (past_bar || c + 1 <= m / fact) put_cell(vpxr, vpyt, c + 1, kEmpty);
    }
    if (v == 0) put_cell(vpxr, vpyt, 0, kEmpty);
    // With one value a cell, 0 shows cell 0 empty: the step to 1 fills it.
    if (v == 1 && c == 1) put_cell(vpxr, vpyt, 0, kFull);
    pc::textattr(vpcf + kBlink);
    write_value(adjdat[adjno], vpxl, vpyt, vpxr);
    write_title(adjno, vpyt, vpxr);
}

// ============================================================================
// Shared by the adjustment screens
// ============================================================================

namespace {

// Placement of every bar: the value field at 0-based column 37, the bar from
// column 42; the first bar of a group on row 8, the next ones two rows apart.
constexpr int kValueColumn = 37;
constexpr int kBarColumn = 42;
constexpr int kFirstBarRow = 8;
constexpr int kUnselectedAttr = 0x17;  // white on blue
constexpr int kSelectedAttr = 0x1F;    // bright white on blue
constexpr int kHeadingAttr = 0x1F;

// Pauses after the messages of the adjustment screens, in ms.
// After a control's value: the monitor's microcontroller applies it (its
// deflection or video stage settles) before the next one comes.
constexpr unsigned kStepPauseMs = 30;
// After a store command (geometry 0xEA, tilt and luminance 0xEC): the
// monitor writes the values into its EEPROM.
constexpr unsigned kStorePauseMs = 150;
// After the colour store 0xEB: the monitor writes a whole colour setting.
constexpr unsigned kColourStorePauseMs = 200;

// The store commands: the monitor keeps what was set.
constexpr unsigned char kGeometryStore = 0xEA;
constexpr unsigned char kColourStore = 0xEB;
constexpr unsigned char kStore = 0xEC;

// The area every adjustment screen clears when it leaves (1-based window).
constexpr int kAreaLeft = 32, kAreaTop = 6, kAreaRight = 78, kAreaBottom = 21;
constexpr int kWorkAreaBackground = 7;  // light grey

// The screen's area becomes blank on light grey, the window the full screen.
void leave_screen() {
    pc::window(kAreaLeft, kAreaTop, kAreaRight, kAreaBottom);
    pc::textbackground(kWorkAreaBackground);
    pc::clrscr();
    pc::window(1, 1, 80, 25);
}

void draw_heading(int x, int y, const char* heading) {
    pc::textattr(kHeadingAttr);
    GotoXY(x, y);
    pc::cprintf("%s", heading);
}

// The frame of an adjustment screen (0-based corners), bright white on cyan.
void draw_frame(int left, int top, int right, int bottom) {
    box(kFrameColour, kFrameBackground, left, top, right, bottom);
}

// A group of bars: group number, the adjustment index of its first bar (bar
// at position p is control first + p, on row 8 + 2p), and for each position
// the two bars next to it, redrawn unselected in this order when the
// selection arrives there.
struct BarGroup {
    int group;
    int first;
    const int (*neighbours)[2];
};

int bar_row(const BarGroup& g, int k) { return kFirstBarRow + 2 * (k - g.first); }

void draw_group(const BarGroup& g) {
    for (int p = 0; p <= adjportmax[g.group]; ++p)
        badisp(g.first + p, kValueColumn, bar_row(g, g.first + p), kBarColumn, kUnselectedAttr);
    int k = g.first + adjport[g.group];
    badisp(k, kValueColumn, bar_row(g, k), kBarColumn, kSelectedAttr);
}

// The first step of each pass: after Up or Down the bars next to the new
// selection are drawn unselected and the selected one bright; then the
// selected bar is brought up to date with its value and title blinking.
// Leaves adjno at the selected control.
void show_selection(const BarGroup& g) {
    int p = adjport[g.group];
    int k = g.first + p;
    if (adjportold[g.group] != p) {
        for (int n : g.neighbours[p])
            badisp(n, kValueColumn, bar_row(g, n), kBarColumn, kUnselectedAttr);
        adjportold[g.group] = p;
        adjno = k;
        badisp(k, kValueColumn, bar_row(g, k), kBarColumn, kSelectedAttr);
    }
    adjno = k;
    bamove(k, kValueColumn, bar_row(g, k), kBarColumn, kSelectedAttr);
}

// Sends control adjno's value (its low byte) and gives the monitor its time.
void send_value() {
    set_vcp(FDATA.ADJ_Data[0][adjno], static_cast<unsigned char>(adjdat[adjno]));
    pc::delay(kStepPauseMs);
}

void send_store(unsigned char command, unsigned char value, unsigned pause_ms) {
    set_vcp(command, value);
    pc::delay(pause_ms);
}

bool is_value_key(int key) {
    switch (key) {
        case pc::scan::kLeft:
        case pc::scan::kRight:
        case pc::scan::kHome:
        case pc::scan::kEnd:
        case pc::scan::kPgUp:
        case pc::scan::kPgDn:
            return true;
        default:
            return false;
    }
}

// The number entry of the geometry and colour drive screens: 1-based
// column 30, row 18.
constexpr int kEntryColumn = 30;
constexpr int kEntryRow = 18;

}  // namespace

// ============================================================================
// Geometry and tilt
// ============================================================================

namespace {

constexpr int kGeometryGroup = 0;
constexpr int kGeometryControls = 6;  // adjustment indices 0-5
constexpr int kModes = 30;            // FDATA.Cal_Mnt has a row for modes 1-30

constexpr int kGeometryNeighbours[6][2] = {{1, 5}, {0, 2}, {1, 3}, {2, 4}, {5, 3}, {0, 4}};
constexpr BarGroup kGeometry{kGeometryGroup, 0, kGeometryNeighbours};

constexpr int kTiltGroup = 2;
constexpr int kTilt = 21;        // adjustment index of " TILT "
constexpr int kTiltBarRow = 17;  // 0-based

// Values of mode m: row 0 for mode 1, row 0 plus the offsets of row m - 1
// for the others.
void seed_geometry(int mode) {
    for (int i = 0; i < kGeometryControls; ++i) {
        adjdat[i] = FDATA.Cal_Mnt[0][i];
        if (mode != 1) adjdat[i] += FDATA.Cal_Mnt[mode - 1][i];
    }
}

}  // namespace

void fos_adj() {
    adjno = 0;
    int num = user_input(kEntryColumn, kEntryRow, static_cast<std::int16_t>(mode_no),
                         "Input Mode NO. for Adjust :");
    // 0 is Esc; a mode without a row in Cal_Mnt (negative included) is
    // refused the same way.
    if (num < 1 || num > kModes) {
        leave_screen();
        return;
    }
    mode_no = num;
    seed_geometry(mode_no);
    if (!wait_monitor()) {
        leave_screen();
        return;
    }
    adjno = 0;
    barno = kGeometryGroup;
    draw_frame(32, 5, 76, 20);
    draw_group(kGeometry);
    draw_heading(43, 5, "<< FOS  ADJUSTMENT >>");
    for (;;) {
        show_selection(kGeometry);
        send_value();
        data2keycheck();
        if (kbdval == pc::ascii::kEsc) break;  // nothing kept, nothing stored
        if (kbdval == pc::ascii::kEnter) {
            // Only mode 1's values are the model's own; the other modes are
            // offsets from them and are not kept.
            if (mode_no == 1)
                for (int i = 0; i < kGeometryControls; ++i)
                    FDATA.Cal_Mnt[0][i] = static_cast<std::int16_t>(adjdat[i]);
            send_store(kGeometryStore, 0, kStorePauseMs);
            break;
        }
    }
    leave_screen();
}

void tilt_adj() {
    if (!wait_monitor()) {
        leave_screen();
        return;
    }
    // Every visit starts tilt at the middle of its range.
    unsigned char vcp = FDATA.ADJ_Data[0][kTilt];
    adjdat[kTilt] = FDATA.ADJ_Data[2][kTilt] / 2;
    unsigned char vcp_val = static_cast<unsigned char>(adjdat[kTilt]);
    set_vcp(vcp, vcp_val);
    pc::delay(kStepPauseMs);
    barno = kTiltGroup;
    adjno = kTilt;
    draw_frame(32, 14, 77, 20);
    badisp(kTilt, kValueColumn, kTiltBarRow, kBarColumn, kSelectedAttr);
    draw_heading(45, 14, "<< TILT ADJUSTMENT >>");
    for (;;) {
        data1keycheck();
        // Sent after every key, Esc and Enter included.
        set_vcp(vcp, static_cast<unsigned char>(adjdat[kTilt]));
        pc::delay(kStepPauseMs);
        bamove(kTilt, kValueColumn, kTiltBarRow, kBarColumn, kSelectedAttr);
        if (kbdval == pc::ascii::kEsc) break;
        if (kbdval == pc::ascii::kEnter) {
            send_store(kStore, 0, kStorePauseMs);
            break;
        }
    }
    leave_screen();
}

// ============================================================================
// Colour drive and luminance
// ============================================================================

namespace {

constexpr int kDriveGroup = 3;
constexpr int kDriveNeighbours[4][2] = {{14, 16}, {13, 15}, {14, 16}, {15, 13}};
constexpr BarGroup kDrive{kDriveGroup, 13, kDriveNeighbours};  // R-, G-, B-DRIVE, SUB CONTRAST

constexpr int kLuminanceGroup = 5;
constexpr int kLuminanceNeighbours[3][2] = {{12, 11}, {10, 12}, {10, 11}};
constexpr BarGroup kLuminance{kLuminanceGroup, 10, kLuminanceNeighbours};  // CONTRAST-ABL

constexpr int kColourCurve = 24;  // ADJ_Data[2][24]: the highest colour number

// The key loop of both screens: a key that can change the value sends it.
// Returns on Esc (false) or Enter (true).
bool adjust_group(const BarGroup& g) {
    for (;;) {
        show_selection(g);
        data2keycheck();
        if (is_value_key(kbdval)) send_value();
        if (kbdval == pc::ascii::kEsc) return false;
        if (kbdval == pc::ascii::kEnter) return true;
    }
}

}  // namespace

void drive_adj() {
    int color_no = 1;
    int num = user_input(kEntryColumn, kEntryRow, static_cast<std::int16_t>(color_no),
                         "Color NO. for Adjust (1 or 2..) :");
    // 0 is Esc; a negative number is refused like 0.
    if (num < 1 || num > FDATA.ADJ_Data[2][kColourCurve]) {
        leave_screen();
        return;
    }
    color_no = num;
    if (!wait_monitor()) {
        leave_screen();
        return;
    }
    barno = kDriveGroup;
    draw_frame(32, 5, 77, 16);
    draw_group(kDrive);
    draw_heading(43, 5, "<< DRIVE ADJUSTMENT >>");
    if (adjust_group(kDrive))
        send_store(kColourStore, static_cast<unsigned char>(color_no), kColourStorePauseMs);
    leave_screen();
}

void luminance_adj() {
    if (!wait_monitor()) {
        leave_screen();
        return;
    }
    barno = kLuminanceGroup;
    draw_frame(32, 5, 77, 14);
    draw_group(kLuminance);
    draw_heading(43, 5, "<< LUMINANCE ADJUSTMENT >>");
    if (adjust_group(kLuminance)) send_store(kStore, 0, kStorePauseMs);
    leave_screen();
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

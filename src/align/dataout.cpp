#include "align/dataout.h"

#include <algorithm>
#include <cstdint>

#include "align/kbdmouse.h"
#include "ddc/factory.h"
#include "link/ddcci.h"
#include "link/ddcout.h"
#include "link/monitor_wait.h"
#include "model/fileio.h"
#include "platform/global_state.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "viewers/edit1.h"

int mode_no;

namespace {
// How a standard model's monitor keeps its values, once its capabilities
// were read in this run.
bool standard_save_known;
SaveBy standard_save;
}  // namespace

static pc::GlobalState dataout_state([] {
    mode_no = 1;
    standard_save_known = false;
    standard_save = SaveBy::Neither;
});

// ============================================================================
// Shared by the adjustment screens
// ============================================================================

namespace {

constexpr int kHeadingAttr = 0x1F;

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
    box(kAlignFrameColour, kAlignFrameBackground, left, top, right, bottom);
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

int bar_row(const BarGroup& g, int k) { return kBarFirstRow + 2 * (k - g.first); }

void draw_group(const BarGroup& g) {
    for (int p = 0; p <= adjportmax[g.group]; ++p)
        badisp(g.first + p, kBarValueColumn, bar_row(g, g.first + p), kBarFirstColumn,
               kBarUnselectedAttr);
    int k = g.first + adjport[g.group];
    badisp(k, kBarValueColumn, bar_row(g, k), kBarFirstColumn, kBarSelectedAttr);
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
            badisp(n, kBarValueColumn, bar_row(g, n), kBarFirstColumn, kBarUnselectedAttr);
        adjportold[g.group] = p;
        adjno = k;
        badisp(k, kBarValueColumn, bar_row(g, k), kBarFirstColumn, kBarSelectedAttr);
    }
    adjno = k;
    bamove(k, kBarValueColumn, bar_row(g, k), kBarFirstColumn, kBarSelectedAttr);
}

// Sends control adjno's value (its low byte) and gives the monitor its time.
// On a standard model by the standard Set VCP Feature, whose wait the next
// message keeps, and a control the standard has no code for is never sent.
void send_value() {
    const unsigned char code = FDATA.ADJ_Data[0][adjno];
    if (!standard_model) {
        set_vcp(code, static_cast<unsigned char>(adjdat[adjno]));
        pc::delay(ddc::kValuePauseMs);
    } else if (code != 0) {
        set_vcp_standard(code, static_cast<unsigned char>(adjdat[adjno]));
    }
}

// The screen's save command; on a standard model whatever the screen the
// standard save its capabilities list (read at the first store of the run),
// or, listing none, the box that says the values may not be kept.
void send_store(unsigned char command, unsigned char value, unsigned pause_ms) {
    if (!standard_model) {
        set_vcp(command, value);
        pc::delay(pause_ms);
        return;
    }
    if (!standard_save_known) {
        const Capabilities caps = read_capabilities();
        standard_save = caps.status == ReplyStatus::Good ? save_by(parse_capabilities(caps.text))
                                                         : SaveBy::Neither;
        standard_save_known = true;
    }
    if (standard_save == SaveBy::Neither)
        message(9, 10, kNotKept);
    else
        save_settings(standard_save);
}

// A standard model's screen starts from the monitor: controls first to
// first + count - 1 take the value and maximum (at most 255, what a bar
// holds) that Get VCP Feature reports; one that does not answer keeps the
// value it had. The frame's bottom border, row `bottom`, says so.
void values_from_monitor(int first, int count, int bottom) {
    int read = 0, asked = 0;
    for (int k = first; k < first + count; ++k) {
        const unsigned char code = FDATA.ADJ_Data[0][k];
        if (code == 0) continue;
        ++asked;
        const VcpReply r = get_vcp(code);
        if (r.status != ReplyStatus::Good) continue;
        ++read;
        const unsigned maximum = std::min(r.maximum, 255u);
        FDATA.ADJ_Data[1][k] = static_cast<std::uint8_t>(r.maximum >> 8);
        FDATA.ADJ_Data[2][k] = static_cast<std::uint8_t>(maximum);
        adjdat[k] = static_cast<int>(std::min(r.current, maximum));
    }
    pc::textattr(kHeadingAttr);
    GotoXY(kBarValueColumn, bottom);
    if (read == asked)
        pc::cprintf("%s", kFromMonitor);
    else
        pc::cprintf(kSomeFromMonitor, read, asked);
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
constexpr int kTilt = 21;  // adjustment index of " TILT "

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
    if (!standard_model) {
        int num = user_input(kEntryColumn, kEntryRow, static_cast<std::int16_t>(mode_no),
                             "Input Mode NO. for Adjust :");
        // 0 is Esc; a mode without a row in Cal_Mnt (negative included) is
        // refused the same way.
        if (num < 1 || num > kModes) {
            leave_screen();
            return;
        }
        mode_no = num;
    }
    fos_adj_mode(mode_no);
}

void fos_adj_mode(int mode) {
    adjno = 0;
    if (!standard_model) {
        mode_no = mode;
        seed_geometry(mode_no);
    }
    // A standard model has no modes of ours: its values are the monitor's.
    if (!wait_monitor()) {
        leave_screen();
        return;
    }
    adjno = 0;
    barno = kGeometryGroup;
    draw_frame(32, 5, 76, 20);
    if (standard_model) values_from_monitor(0, kGeometryControls, 20);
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
            if (!standard_model && mode_no == 1)
                for (int i = 0; i < kGeometryControls; ++i)
                    FDATA.Cal_Mnt[0][i] = static_cast<std::int16_t>(adjdat[i]);
            send_store(ddc::kGeometryStore, 0, ddc::kStorePauseMs);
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
    barno = kTiltGroup;
    adjno = kTilt;
    if (standard_model) {
        // The monitor's own tilt, nothing sent before a key.
        draw_frame(32, 14, 77, 20);
        values_from_monitor(kTilt, 1, 20);
    } else {
        // Every visit starts tilt at the middle of its range.
        adjdat[kTilt] = FDATA.ADJ_Data[2][kTilt] / 2;
        unsigned char vcp_val = static_cast<unsigned char>(adjdat[kTilt]);
        set_vcp(FDATA.ADJ_Data[0][kTilt], vcp_val);
        pc::delay(ddc::kValuePauseMs);
        draw_frame(32, 14, 77, 20);
    }
    badisp(kTilt, kBarValueColumn, kBarTiltRow, kBarFirstColumn, kBarSelectedAttr);
    draw_heading(45, 14, "<< TILT ADJUSTMENT >>");
    for (;;) {
        data1keycheck();
        // Sent after every key, Esc and Enter included.
        send_value();
        bamove(kTilt, kBarValueColumn, kBarTiltRow, kBarFirstColumn, kBarSelectedAttr);
        if (kbdval == pc::ascii::kEsc) break;
        if (kbdval == pc::ascii::kEnter) {
            send_store(ddc::kStore, 0, ddc::kStorePauseMs);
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
    // A standard model has one colour setting: no number is asked for.
    if (!standard_model) {
        int num = user_input(kEntryColumn, kEntryRow, static_cast<std::int16_t>(color_no),
                             "Color NO. for Adjust (1 or 2..) :");
        // 0 is Esc; a negative number is refused like 0.
        if (num < 1 || num > FDATA.ADJ_Data[2][kColourCurve]) {
            leave_screen();
            return;
        }
        color_no = num;
    }
    drive_adj_colour(color_no);
}

void drive_adj_colour(int color_no) {
    if (!wait_monitor()) {
        leave_screen();
        return;
    }
    barno = kDriveGroup;
    draw_frame(32, 5, 77, 16);
    if (standard_model) values_from_monitor(13, 4, 16);
    draw_group(kDrive);
    draw_heading(43, 5, "<< DRIVE ADJUSTMENT >>");
    if (adjust_group(kDrive))
        send_store(ddc::kColourStore, static_cast<unsigned char>(color_no),
                   ddc::kColourStorePauseMs);
    leave_screen();
}

void luminance_adj() {
    if (!wait_monitor()) {
        leave_screen();
        return;
    }
    barno = kLuminanceGroup;
    draw_frame(32, 5, 77, 14);
    if (standard_model) values_from_monitor(10, 3, 14);
    draw_group(kLuminance);
    draw_heading(43, 5, "<< LUMINANCE ADJUSTMENT >>");
    if (adjust_group(kLuminance)) send_store(ddc::kStore, 0, ddc::kStorePauseMs);
    leave_screen();
}

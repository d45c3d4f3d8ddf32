#include "align/dialogs.h"

#include "align/kbdmouse.h"
#include "ddc/factory.h"
#include "link/monitor_wait.h"
#include "link/timing.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "screen/screen.h"

// A double-line box in bright white on blue with a blinking title on its top
// border, a box in bright white on light grey with the question, the line
// naming the confirming key. Keys come through mkeycheck: y and n count, and
// an extended key's scan code counts as the letter of the same value.

namespace {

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

void adj_start() { command_dialog(kStartDialog, ddc::kPresetStart, 0); }
void adj_exit() { command_dialog(kExitDialog, ddc::kPresetExit, 0); }
void user_clr() { command_dialog(kUserClearDialog, ddc::kClearModes, ddc::kUserModes); }

void eeprom_clr() {
    const Dialog& d = kEepromClearDialog;
    if (run_command_dialog(d, true, ddc::kClearModes, ddc::kWholeEeprom)) {
        pc::delay(link_timing::kEraseReportMs);
        pc::textattr(0x1E);  // yellow on blue
        GotoXY(kEepromErasedAt.x, kEepromErasedAt.y);
        pc::cputs(kEepromErased);
        pc::delay(link_timing::kEraseReportMs);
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

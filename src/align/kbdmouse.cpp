#include "align/kbdmouse.h"

#include <cstdio>

#include "align/bars.h"
#include "model/fileio.h"
#include "platform/global_state.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "screen/screen.h"

char kbdvalin;
char kbdvalup;
int kbdval;

static pc::GlobalState kbdmouse_state([] {
    kbdvalin = 0;
    kbdvalup = 0;
    kbdval = 0;
});

namespace {

constexpr int kLastGeometry = 5;  // adjustment indices 0-5 are the geometry group

constexpr int kPageStep = 10;  // PgUp and PgDn

// Applies a value key to control adjno. True when the bar must be redrawn in
// full: the value may have moved by more than one step.
bool apply_value_key(int key) {
    int& v = adjdat[adjno];
    int m = FDATA.ADJ_Data[2][adjno];
    switch (key) {
        case pc::scan::kHome:
            v = 0;
            return true;
        case pc::scan::kPgUp:
            v += kPageStep;
            if (v > m) v = m;
            return true;
        case pc::scan::kLeft:
            v -= 1;
            if (v < 0) v = 0;
            return false;
        case pc::scan::kRight:
            v += 1;
            if (v > m) v = m;
            return false;
        case pc::scan::kEnd:
            v = m;
            return true;
        case pc::scan::kPgDn:
            v -= kPageStep;
            if (v < 0) v = 0;
            return true;
        default:
            return false;
    }
}

// Up and Down on a group: the selection moves by one and wraps.
void move_selection(int key) {
    if (key == pc::scan::kUp) {
        adjportold[barno] = adjport[barno];
        if (--adjport[barno] == -1) adjport[barno] = adjportmax[barno];
    } else if (key == pc::scan::kDown) {
        adjportold[barno] = adjport[barno];
        if (++adjport[barno] > adjportmax[barno]) adjport[barno] = 0;
    }
}

}  // namespace

int mkeycheck() {
    kbdvalin = static_cast<char>(pc::getch());
    unsigned char up = static_cast<unsigned char>(kbdvalin);
    if (up >= 'a' && up <= 'z') up = static_cast<unsigned char>(up - 'a' + 'A');
    kbdvalup = static_cast<char>(up);
    kbdval = up & 0x7F;
    return kbdval;
}

int data1keycheck() {
    mkeycheck();
    if (apply_value_key(kbdval))
        badisp(adjno, kBarValueColumn, kBarTiltRow, kBarFirstColumn, kBarSelectedAttr);
    GotoXY(kBarValueColumn, kBarTiltRow);
    pc::cprintf("%3d", adjdat[adjno]);
    return kbdval;
}

int data2keycheck() {
    mkeycheck();
    move_selection(kbdval);
    if (apply_value_key(kbdval)) {
        int position = adjno <= kLastGeometry ? adjno : adjport[barno];
        badisp(adjno, kBarValueColumn, kBarFirstRow + 2 * position, kBarFirstColumn,
               kBarSelectedAttr);
    }
    return kbdval;
}

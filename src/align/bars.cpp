#include "align/bars.h"

#include <fmt/format.h>

#include <algorithm>

#include "model/fileio.h"
#include "platform/global_state.h"
#include "platform/pc.h"
#include "screen/screen.h"

int adjdat[kAdjEntries];
int adjno;
int barno;
int adjport[kAdjEntries];
int adjportold[kAdjEntries];
const int adjportmax[kAdjEntries] = {5, 3, 2, 3, 3, 2, 3};

static pc::GlobalState bars_state([] {
    std::fill(std::begin(adjdat), std::end(adjdat), 0);
    adjno = 0;
    barno = 0;
    std::fill(std::begin(adjport), std::end(adjport), 0);
    std::fill(std::begin(adjportold), std::end(adjportold), 0);
});

namespace {

// Cell characters of a bar (code page 437 shades).
constexpr int kEmpty = 0xB2;
constexpr int kFull = 0xB0;
constexpr int kHalf = 0xB1;

constexpr int kTitleAttr = 0x30;  // black on cyan
constexpr int kTitleOffset = 10;  // the title starts this far right of the bar
constexpr int kBlink = 0x80;

// The gap between value field and bar is blanked in the frame's colours.
constexpr int kFrameAttr = ((kAlignFrameBackground & 7) << 4) | kAlignFrameColour;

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
    const std::string text = fmt::format("{:3}", v);
    const int length = static_cast<int>(text.size());
    int first = vpxl - 1;
    pc::TextInfo info;
    pc::gettextinfo(&info);
    pc::textattr(kFrameAttr);
    GotoXY(first, vpyt);
    for (int c = first; c < vpxr; ++c) pc::cputs(" ");
    pc::textattr(info.attribute);
    int start = std::max(first, std::min(vpxl, vpxr - length));
    GotoXY(start, vpyt);
    pc::cprintf("%s", text.substr(0, std::max(0, std::min(length, vpxr - start))).c_str());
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

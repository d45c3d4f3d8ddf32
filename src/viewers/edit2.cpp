#include "viewers/edit2.h"

#include <cstdint>

#include "ddc/edid.h"
#include "model/edid_stamp.h"
#include "model/fileio.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "viewers/edit1.h"

namespace {

const char* const kExitQuestion = " Do you want to Exit ? : ( Y / N )  ";

// A viewer's blanks and grid lines: light green on blue, the colour the help
// line leaves when a viewer is opened from the menu.
constexpr std::uint8_t kViewAttr = 0x1A;
constexpr int kHeadingColour = 14;  // yellow

// The marked cell. A colour display shows it on green and gives it back its
// blue. The monochrome display shows no background colour, only reverse
// video, and that over a foreground of 0 or 8 alone: there the values are
// written in 8 (bright, as 15 is) and the mark is background 7.
constexpr std::uint8_t kUnmark = 0x10;

bool monochrome() {
    return video_seg != nullptr && video_seg == pc::video_memory(pc::kMonoSegment);
}
int value_colour() { return monochrome() ? 8 : 15; }
std::uint8_t mark() { return monochrome() ? 0x70 : 0x20; }

// The column offsets of a grid from its left line: 1, then each column's
// width and its boundary further.
template <int N>
void column_offsets(const std::int16_t (&xarray)[N], int (&x_posi)[N]) {
    x_posi[0] = 1;
    for (int i = 1; i < N; ++i) x_posi[i] = x_posi[i - 1] + xarray[i - 1] + 1;
}

// How far a grid reaches from its first line to its last: each cell's width
// or height and one line more.
template <int N>
int span(const std::int16_t (&cells)[N]) {
    int total = 0;
    for (int c : cells) total += c + 1;
    return total;
}

// Blue under the rectangle, then the grid over it.
void blue_area(int left, int top, int right, int bottom) {
    pc::textattr(kViewAttr);
    pc::window(left, top, right, bottom);
    pc::clrscr();
    pc::window(1, 1, 80, 25);
}

void put_text(int x, int y, const char* text) {
    pc::gotoxy(x, y);
    pc::cputs(text);
}

// Marks the two cells from (x, y) while waiting for each key, until F10, or
// Esc confirmed with Y.
void wait_to_leave(int x, int y) {
    int ch;
    do {
        change_attr(x, y, 2, mark());
        ch = pc::bioskey(0);
        change_attr(x, y, 2, kUnmark);
        if (ch == pc::key::kEsc && yes_no(15, 20, kExitQuestion) != 1) ch = 0;
    } while (ch != pc::key::kEsc && ch != pc::key::kF10);
}

}  // namespace

int adj_info() {
    constexpr int kControls = 26;
    int DATA[3][kControls];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < kControls; ++k) DATA[r][k] = FDATA.ADJ_Data[r][k];

    static const std::int16_t xarray[14] = {8, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    static const std::int16_t yarray[2] = {1, 3};
    static const char* const text[14] = {"    ", " HP", " HS", " VP", " VS", "PCC", "TRA",
                                         "PBL",  "KBL", "HLN", "VLN", "CON", "BRT", "ABL"};
    static const char* const text2[14] = {"    ", " R ", " G ", " B ", "SCO", "R_B", "G_B",
                                          "B_B",  "SBR", "TIL", "SPK", "MIC", "CTM", "DEG"};
    static const char* const texty[3] = {" VCP ", " MAXMSB ", " MAXLSB "};
    const int sx = 3, sy = 7;
    int X_POSI[14];
    column_offsets(xarray, X_POSI);
    const int XWIDTH = span(xarray), YWIDTH = span(yarray);

    pc::Buffer save_rect;
    save(sx, sy, sx + XWIDTH, sy + YWIDTH + 8, &save_rect);
    blue_area(sx, sy, sx + XWIDTH, sy + YWIDTH);
    Text_Tag(sx, sy, 14, 2, xarray, yarray);
    blue_area(sx, sy + 8, sx + XWIDTH, sy + 8 + YWIDTH);
    Text_Tag(sx, sy + 8, 14, 2, xarray, yarray);

    pc::textcolor(kHeadingColour);
    for (int i = 0; i < 14; ++i) {
        put_text(sx + X_POSI[i], sy + 1, text[i]);
        put_text(sx + X_POSI[i], sy + 9, text2[i]);
    }
    for (int r = 0; r < 3; ++r) {
        put_text(sx + 1, sy + 3 + r, texty[r]);
        put_text(sx + 1, sy + 11 + r, texty[r]);
    }

    pc::textcolor(value_colour());
    for (int k = 0; k < kControls; ++k)
        for (int r = 0; r < 3; ++r) {
            const int band = k < 13 ? 0 : 8;
            pc::gotoxy(sx + 11 + 5 * (k % 13), sy + 3 + band + r);
            pc::cprintf("%02X", DATA[r][k]);
        }

    wait_to_leave(sx + 11, sy + 3);
    restore(sx, sy, sx + XWIDTH, sy + YWIDTH + 8, &save_rect);
    return 1;
}

int kx4_7qf_info() {
    int DATA[8][2];
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 2; ++j) DATA[i][j] = FDATA.MANUFAC_Data[i][j];

    static const std::int16_t xarray[9] = {10, 4, 4, 4, 4, 4, 4, 4, 4};
    static const std::int16_t yarray[2] = {1, 2};
    static const char* const text = "   Manufacture ID String    ";
    static const char* const texty[2] = {" Vendor ", " Model "};
    const int sx = 10, sy = 10;
    int X_POSI[9];
    column_offsets(xarray, X_POSI);
    const int XWIDTH = span(xarray), YWIDTH = span(yarray);
    // The marked cell: vendor character 0.
    const int CURX = 1, CURY = 0;

    pc::Buffer save_rect;
    save(sx, sy, sx + XWIDTH, sy + YWIDTH + 8, &save_rect);
    blue_area(sx, sy, sx + XWIDTH, sy + YWIDTH);
    Text_Tag(sx, sy, 9, 2, xarray, yarray);

    pc::textcolor(kHeadingColour);
    put_text(sx + X_POSI[1], sy + 1, text);
    put_text(sx + 1, sy + 3, texty[0]);
    put_text(sx + 1, sy + 4, texty[1]);

    // A character right-aligned in the two middle cells of its column.
    pc::textcolor(value_colour());
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 8; ++i) {
            pc::gotoxy(sx + X_POSI[i + 1] + 1, sy + 3 + j);
            pc::cprintf("%2c", DATA[i][j]);
        }

    wait_to_leave(sx + X_POSI[CURX] + 1, sy + 3 + CURY);
    restore(sx, sy, sx + XWIDTH, sy + YWIDTH + 8, &save_rect);
    return 1;
}

int edid_info() {
    const ddc::Edid edid = model_edid(FDATA);

    static const std::int16_t xarray[17] = {4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    static const std::int16_t yarray[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    static const char* const text[17] = {"EDID", " 0", " 1", " 2", " 3", " 4", " 5", " 6", " 7",
                                         " 8",   " 9", " A", " B", " C", " D", " E", " F"};
    static const char* const texty[8] = {" 0 ", " 1 ", " 2 ", " 3 ", " 4 ", " 5 ", " 6 ", " 7 "};
    const int sx = 7, sy = 5;
    int X_POSI[17];
    column_offsets(xarray, X_POSI);
    const int XWIDTH = span(xarray), YWIDTH = span(yarray);
    // The marked cell: byte 0.
    const int CURX = 1, CURY = 0;

    pc::Buffer save_rect;
    save(sx, sy, sx + XWIDTH, sy + YWIDTH, &save_rect);
    blue_area(sx, sy, sx + XWIDTH, sy + YWIDTH);
    Text_Tag(sx, sy, 17, 9, xarray, yarray);

    pc::textcolor(kHeadingColour);
    for (int i = 0; i < 17; ++i) put_text(sx + X_POSI[i], sy + 1, text[i]);
    for (int j = 0; j < 8; ++j) put_text(sx + 1, sy + 3 + 2 * j, texty[j]);

    // The values come up with the first key, which is taken whole.
    pc::textcolor(value_colour());
    if (pc::getch() == 0) pc::getch();
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 16; ++i) {
            pc::gotoxy(sx + X_POSI[i + 1] + 1, sy + 3 + 2 * j);
            pc::cprintf("%02X", edid[16 * j + i]);
        }

    // Byte 127 as the EDID standard defines it: what makes all 128 bytes add
    // up to a multiple of 256. The record keeps its own byte 127.
    pc::gotoxy(sx + X_POSI[16] + 1, sy + 3 + 2 * 7);
    pc::cprintf("%02X", ddc::edid_checksum(edid));

    wait_to_leave(sx + X_POSI[CURX] + 1, sy + 3 + 2 * CURY);
    restore(sx, sy, sx + XWIDTH, sy + YWIDTH, &save_rect);
    return 1;
}

/*
 * Runs the two-level menu: Mpulldown returns an item of the bar, and pulldown opens one of the
 * frames and returns an item of it. Both key loops work alike: take the highlight off, act on the
 * key, put the highlight back. Left or Right inside a pull-down moves the bar's item, sets subcall
 * to 1 and returns -1, so that the next Mpulldown call answers at once with the new item. MakeMenu
 * must have filled a frame before it is used, and frame[0] is the bar itself.
 */
#include "shell/menu.h"

#include <cctype>
#include <cstring>

#include "model/fileio.h"
#include "platform/global_state.h"
#include "platform/keys.h"
#include "platform/pc.h"

int Marrow_choice;
int OMarrow_choice;
int arrow_choice;
int subcall;

namespace {

// The save buffers behind frame[no].p, allocated once at start-up.
pc::Buffer save_buffers[kMenuFrames];

constexpr int kBarX = 2;  // bar item m is at column 13 * m + 2, row 2
constexpr int kBarY = 2;

using pc::ascii::kEnter;
using pc::ascii::kEsc;
using pc::ascii::kSpace;
using pc::scan::kDown;
using pc::scan::kLeft;
using pc::scan::kRight;
using pc::scan::kUp;

// Waits until the BIOS keyboard has a key and reads it.
int read_key() {
    // bioskey(1) only looks for a key and leaves it in place; bioskey(0) takes it.
    while (!pc::bioskey(1)) {
    }
    return pc::bioskey(0);
}

// The hot-key position (1-based) of an ASCII code in either case, 0 if none.
int hot_key(const char* keys, int ascii) {
    // The cast to unsigned char keeps tolower within its domain for codes above 127. Only the
    // typed key is lowered, so a capital letter in keys would never match.
    return exist(keys, static_cast<char>(std::tolower(static_cast<unsigned char>(ascii))));
}

void write_bar_item(int m) {
    GotoXY(13 * m + kBarX, kBarY);
    pc::cputs(frame[0].menus[m]);
}

// Item 0 is one row and one column inside the frame's corner. The colour is whatever attribute the
// caller has set.
void write_item(int no, int i) {
    GotoXY(frame[no].startx + 1, frame[no].starty + 1 + i);
    pc::cputs(frame[no].menus[i]);
}

void put_char(int x, int y, int c) {
    GotoXY(x, y);
    pc::cprintf("%c", c);
}

}  // namespace

static pc::GlobalState menu_state([] {
    Marrow_choice = 0;
    OMarrow_choice = 0;
    arrow_choice = 0;
    subcall = 0;
    for (auto& buffer : save_buffers) buffer.reset();
});

// The rectangle is the longest item plus a border cell on each side. At x 2, y 3 with three items
// of at most 10 characters, endx is 13 and endy is 7, so the buffer takes 2 * 12 * 5 = 120 bytes.
// The menus and keys pointers are stored, not copied, so both arrays must outlive the frame. The
// index no must be below kMenuFrames.
int MakeMenu(int no, const char* const* menus, const char* keys, int count, int x, int y,
             int border) {
    int len = 0;
    for (int i = 0; i < count; ++i) {
        int l = static_cast<int>(std::strlen(menus[i]));
        if (l > len) len = l;
    }
    int endx = x + len + 1;
    int endy = y + count + 1;
    save_buffers[no] = pc::allocate(2 * (endx - x + 1) * (endy - y + 1));
    if (!save_buffers[no]) pc::exit_no_memory("the menus");
    frame[no] = menu_frame{x, y, endx, endy, save_buffers[no].get(), menus, keys, count, border, 0};
    return 1;
}

int Mpulldown() {
    // With subcall at 1 the bar is still on the screen, so it is not drawn again.
    if (subcall != 1) {
        MDrawBorder();
        MDisplayMenu();
    }
    return MGetResponse();
}

// The title line with the model name, the bar's frame and the help line's
// frame with its bar hints.
void MDrawBorder() {
    pc::textattr(0x71);
    GotoXY(0, 0);
    pc::cputs("\xB2\xB2\xB2\xB2\xB2\xB2\xB1\xB1\xB1\xB1\xB1\xB1\xB0\xB0\xB0\xB0\xB0");
    pc::textattr(0x75);
    pc::cputs("<< IIC ADJUSTMENT  PROGRAM :              >>");
    pc::textattr(0x71);
    pc::cputs("\xB0\xB0\xB0\xB0\xB0\xB1\xB1\xB1\xB1\xB1\xB1\xB2\xB2\xB2\xB2\xB2\xB2\xB2");
    // Column 45 is just past the colon: 17 shading characters and 28 of text come before it. The
    // name is right-aligned in 12 columns.
    GotoXY(45, 0);
    pc::textattr(0x75);
    pc::cprintf("%12s", workname);
    box(15, 1, 0, 1, 78, 3);
    // The box fill blanks row 23, where gethelp writes, so the hints must come after it.
    box(11, 1, 0, 22, 78, 24);
    gethelp(10);
}

void MDisplayMenu() {
    pc::textattr(0x1F);
    for (int m = 0; m < frame[0].count; ++m) write_bar_item(m);
}

// Returns a 0-based bar item. Attribute 0xAF marks the current item and 0x1F the others. The
// wrap-around divides by count, so the bar needs at least one item.
int MGetResponse() {
    const int count = frame[0].count;
    // A pull-down opened after this starts at its first item.
    arrow_choice = 0;
    pc::textattr(0xAF);
    write_bar_item(Marrow_choice);
    for (;;) {
        int key = subcall == 1 ? kEnter : read_key();
        pc::textattr(0x1F);
        write_bar_item(OMarrow_choice);
        // The low byte is the ASCII code and the high byte the scan code; arrow keys have ASCII 0.
        int ascii = key & 0xFF;
        int scan = (key >> 8) & 0xFF;
        if (ascii != 0) {
            int key_choice = hot_key(frame[0].keys, ascii);
            if (key_choice != 0) return key_choice - 1;
            if (ascii == kEnter) {
                OMarrow_choice = Marrow_choice;
                pc::textattr(0x1F);
                write_bar_item(Marrow_choice);
                return Marrow_choice;
            }
            if (ascii == kSpace) {
                Marrow_choice = (Marrow_choice + 1) % count;
                OMarrow_choice = Marrow_choice;
            }
        } else if (scan == kLeft) {
            // Adding count first keeps the remainder from going negative: with 5 items, Left on
            // item 0 gives (0 + 5 - 1) % 5 = 4.
            Marrow_choice = (Marrow_choice + count - 1) % count;
            OMarrow_choice = Marrow_choice;
        } else if (scan == kRight) {
            Marrow_choice = (Marrow_choice + 1) % count;
            OMarrow_choice = Marrow_choice;
        }
        pc::textattr(0xAF);
        write_bar_item(Marrow_choice);
    }
}

int pulldown(int no) {
    // A pull-down that is already open must not be saved again, or its own picture would replace
    // the saved background. RestoreVideo clears active; nothing here calls it, so closing is left
    // to the caller.
    if (frame[no].active == 0) {
        SaveVideo(no);
        frame[no].active = 1;
    }
    // The border comes first because it blanks the interior and leaves the colours that
    // DisplayMenu writes with.
    if (frame[no].border != 0) DrawBorder(no);
    DisplayMenu(no);
    return GetResponse(no);
}

// Every cell of the rectangle: the double-line frame and a blank interior.
void DrawBorder(int no) {
    const menu_frame& f = frame[no];
    pc::textattr(0x1F);
    for (int c = f.startx + 1; c <= f.endx - 1; ++c) {
        put_char(c, f.starty, 0xCD);
        for (int r = f.starty + 1; r <= f.endy - 1; ++r) put_char(c, r, ' ');
        put_char(c, f.endy, 0xCD);
    }
    for (int r = f.starty + 1; r <= f.endy - 1; ++r) {
        put_char(f.startx, r, 0xBA);
        put_char(f.endx, r, 0xBA);
    }
    put_char(f.startx, f.starty, 0xC9);
    put_char(f.startx, f.endy, 0xC8);
    put_char(f.endx, f.starty, 0xBB);
    put_char(f.endx, f.endy, 0xBC);
    gethelp(11);
    // gethelp has changed the colours, so white on blue is set again for the items.
    pc::textcolor(15);
    pc::textbackground(1);
    pc::window(1, 1, 80, 25);
}

void DisplayMenu(int no) {
    for (int i = 0; i < frame[no].count; ++i) write_item(no, i);
}

// Starts at arrow_choice as the last call left it, so showing the same pull-down again keeps its
// item. Esc and a sideways move both return -1; subcall tells them apart, 0 for Esc and 1 for the
// move.
int GetResponse(int no) {
    const int count = frame[no].count;
    const int bar_count = frame[0].count;
    pc::textattr(0xDF);
    write_item(no, arrow_choice);
    for (;;) {
        int key = read_key();
        pc::textattr(0x1F);
        write_item(no, arrow_choice);
        int ascii = key & 0xFF;
        int scan = (key >> 8) & 0xFF;
        if (ascii != 0) {
            int key_choice = hot_key(frame[no].keys, ascii);
            if (key_choice != 0) return key_choice - 1;
            if (ascii == kEnter) {
                pc::textattr(0x5F);
                write_item(no, arrow_choice);
                return arrow_choice;
            }
            if (ascii == kEsc) {
                subcall = 0;
                return -1;
            }
            if (ascii == kSpace) arrow_choice = (arrow_choice + 1) % count;
        } else if (scan == kUp) {
            arrow_choice = (arrow_choice + count - 1) % count;
        } else if (scan == kDown) {
            arrow_choice = (arrow_choice + 1) % count;
        } else if (scan == kLeft || scan == kRight) {
            pc::textattr(0x1F);
            write_bar_item(OMarrow_choice);
            // Left is a step of bar_count - 1, which wraps without a negative value: from item 0
            // of 5, (0 + 4) % 5 = 4.
            int step = scan == kLeft ? bar_count - 1 : 1;
            Marrow_choice = (OMarrow_choice + step) % bar_count;
            OMarrow_choice = Marrow_choice;
            subcall = 1;
            arrow_choice = 0;
            return -1;
        }
        pc::textattr(0xDF);
        write_item(no, arrow_choice);
    }
}

// BIOS video services and text video memory.
#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

int bios_video_mode() { return machine().video_mode() & 0xFF; }

void bios_set_cursor(int column, int row) {
    Machine& m = machine();
    m.begin_screen();
    m.activity();
    // The BIOS keeps whatever it is given; positions off the screen simply
    // show no cursor. Keep them on the screen so every writer stays inside.
    if (column < 0 || column >= kColumns || row < 0 || row >= kRows) return;
    m.cursor_column = column;
    m.cursor_row = row;
}

void bios_cursor_shape(int start, int end) {
    Machine& m = machine();
    m.begin_screen();
    m.activity();
    m.cursor_start = start & 0x1F;
    m.cursor_end = end & 0x1F;
}

void bios_cursor(int* column, int* row) {
    Machine& m = machine();
    *column = m.cursor_column;
    *row = m.cursor_row;
}

std::uint8_t* video_memory(unsigned segment) {
    Machine& m = machine();
    m.begin_screen();
    m.activity();
    return m.segment(segment);
}

}  // namespace pc

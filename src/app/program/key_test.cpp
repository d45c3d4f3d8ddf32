/*
 * Draws sample cells straight into video memory, then loops for good, showing each key value as it
 * is read. SetSegment has to run before video_seg is taken, since the drawing goes through that
 * pointer.
 */
#include "app/program/key_test.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "platform/outward.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "shell/adjust.h"

namespace app {

void key_test() {
    SetSegment();  // the video check of start-up, with its message and status
    std::uint8_t* video = video_seg;
    auto put = [video](int column, int row, const char* text, std::uint8_t attribute) {
        for (int i = 0; text[i] && column + i < pc::kColumns; ++i) {
            // A row is 160 bytes, 80 cells of character and attribute: column 3 of row 2 is at
            // 326. Text past the last column is dropped, not wrapped.
            video[row * 160 + (column + i) * 2] = static_cast<std::uint8_t>(text[i]);
            video[row * 160 + (column + i) * 2 + 1] = attribute;
        }
    };
    pc::bios_cursor_shape(1, 0);
    put(0, 0, " KEY TEST  (Ctrl+C ends) ", 0x1F);
    put(0, 2, "\xC9\xCD\xBB", 0x1F);
    put(3, 2, "\xB0\xB1\xB2", 0x4E);
    put(6, 2, "\x01\x7F", 0x06);
    put(8, 2, "BLINK", 0x8A);
    int count = 0;
    std::string history;
    for (;;) {
        int key = pc::bioskey(0);
        ++count;
        put(0, 4, fmt::format("N={} LAST={:04X}      ", count, key & 0xFFFF).c_str(), 0x07);
        history = (fmt::format("{:04X} ", key & 0xFFFF) + history).substr(0, 75);
        put(0, 6, history.c_str(), 0x07);
    }
}

}  // namespace app

// The number entry on arbitrary keys, at arbitrary places. The input:
//   byte 0, 1     x and y (signed 8-bit, so the bar may leave the screen);
//   byte 2, 3     the default number (signed 16-bit, little-endian);
//   byte 4        the prompt: n = byte 4 % 48 characters from what follows
//                 (a zero byte ends it early; control characters, which no
//                 prompt holds, become letters);
//   the rest      key values, two bytes each (little-endian), typed in order.
// Checked against a model of the field written from the widget's contract:
// the value returned, every tone, the field shown while it waits, and the
// screen and the console window put back exactly when it returns.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_machine.h"
#include "platform/pc.h"
#include "viewers/edit1.h"

namespace {

using Cells = std::array<std::uint8_t, pc::kVideoBytes>;

void check(bool holds) {
    if (!holds) __builtin_trap();
}

// What the field holds and what the widget returns, key by key.
struct Field {
    std::string text;
    int tones = 0;
    bool done = false;
    std::int16_t result = 0;

    void key(std::uint16_t value) {
        int ch = value & 0xFF;
        if (done || ch == 0) return;  // an extended key does nothing
        if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
        if (ch == 13 || ch == 27) {
            done = true;
            if (ch == 13) {
                long number = std::strtol(text.c_str(), nullptr, 10);
                result = static_cast<std::int16_t>(static_cast<std::uint16_t>(number & 0xFFFF));
            }
            return;
        }
        if (ch == 8) {
            if (text.size() == 8) text.pop_back();
            if (!text.empty()) {
                text.pop_back();
                ++tones;
            }
        } else if (ch >= '0' && ch <= '9') {
            if (text.size() == 8) text.pop_back();
            text += static_cast<char>(ch);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const auto x = static_cast<std::int8_t>(data[0]);
    const auto y = static_cast<std::int8_t>(data[1]);
    const auto num = static_cast<std::int16_t>(data[2] | data[3] << 8);
    std::size_t at = 5;
    std::string comment;
    for (std::size_t n = data[4] % 48; n > 0 && at < size; --n, ++at) {
        if (data[at] == 0) {
            ++at;
            break;
        }
        comment += static_cast<char>(data[at] < 32 ? data[at] + 64 : data[at]);
    }

    fuzz::Machine t;
    // A screen of varied cells, so that a cell put back wrongly shows.
    std::uint8_t* screen = t.machine.screen();
    for (int i = 0; i < pc::kVideoBytes; ++i) screen[i] = static_cast<std::uint8_t>(i * 7 + 3);
    pc::window(2, 3, 70, 20);
    pc::textattr(0x1E);
    pc::bios_set_cursor(11, 12);
    pc::TextInfo before;
    pc::gettextinfo(&before);
    // Both segments, read directly (the kit's cell-by-cell reads would cost
    // more than the widget).
    auto copy_of = [&](unsigned segment) {
        Cells c;
        std::memcpy(c.data(), t.machine.segment(segment), c.size());
        return c;
    };
    const Cells cells = copy_of(pc::kColourSegment);
    const Cells other = copy_of(pc::kMonoSegment);

    Field field{std::to_string(num)};
    for (; at + 1 < size && !field.done; at += 2) {
        auto key = static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
        t.keys.type(key);
        field.key(key);
    }

    std::int16_t got = 0;
    fuzz::End end = t.run([&] { got = user_input(x, y, num, comment.c_str()); });
    check(static_cast<int>(t.speaker.tones.size()) == field.tones);
    for (const test::Tone& tone : t.speaker.tones)
        check(tone.hertz == 500 && tone.end - tone.start == std::chrono::milliseconds(50));
    check(copy_of(pc::kMonoSegment) == other);
    if (end == fuzz::End::Returned) {
        check(field.done && got == field.result);
        check(copy_of(pc::kColourSegment) == cells);
        pc::TextInfo after;
        pc::gettextinfo(&after);
        check(after.left == before.left && after.top == before.top && after.right == before.right &&
              after.bottom == before.bottom);
        return 0;
    }
    // Waiting for the next key: the field shows what was typed so far, when
    // the bar lies on the screen.
    check(end == fuzz::End::Stopped && !field.done);
    const int field_x = x + static_cast<int>(comment.size()) + 1;
    if (y >= 1 && y <= 25 && x >= 1 && field_x + 9 <= 80) {
        check(t.text(field_x, y, 10) == field.text + std::string(10 - field.text.size(), ' '));
        for (int c = field_x; c <= field_x + 9; ++c) check(t.attr(c, y) == 0x4F);
    }
    return 0;
}

// How a PC text attribute looks on a terminal, and the SGR sequence that
// changes the terminal's pen from one look to another.
#pragma once

#include <cstdint>
#include <string>

#include "terminal/profile.h"

namespace terminal {

// A terminal pen. Colours are PC colour numbers 0-15 (1 blue, 4 red,
// 6 brown...), -1 for the terminal's own default.
struct Pen {
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;

    bool operator==(const Pen&) const = default;
};

struct Look {
    Pen pen;
    bool hidden = false;  // the character is not shown (monochrome black)
};

// Colour modes: foreground in bits 0-3, background in bits 4-6, blink in
// bit 7. Mode 7 (`monochrome`) as the monochrome adapter showed it:
// foreground and background 0 hide the cell, background 7 on foreground 0 is
// reverse video, foreground 1 is underlined, bit 3 intensity, bit 7 blink.
Look look_for(std::uint8_t attribute, bool monochrome, Colours colours);

// The shortest SGR sequence that turns pen `from` into pen `to` (empty when
// they are the same). `from_known` false: the terminal's pen is unknown.
std::string sgr_change(const Pen& from, bool from_known, const Pen& to, Colours colours);

}  // namespace terminal

/*
 * Translates PC text attributes into terminal pens, and the step between two pens into one SGR
 * escape sequence. Colours keep their PC numbers in a pen until colour_param turns them into SGR
 * parameters. Nothing is remembered between calls, so the caller must supply the pen the terminal
 * now has, or say that it is unknown.
 */
#include "terminal/pen.h"

#include <array>

namespace terminal {

namespace {

// PC colour number (0-7) -> ANSI colour number: the PC counts blue, green,
// red as bits 0, 1, 2; ANSI counts red, green, blue.
constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
    int r, g, b;
};

// The VGA text palette; colour 6 is brown, not dark yellow.
constexpr std::array<Rgb, 16> kVga = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

void add(std::string& params, const std::string& param) {
    if (!params.empty()) params += ';';
    params += param;
}

std::string colour_param(int colour, bool background, Colours colours) {
    // Reached only from the difference in sgr_change: full_params skips negative colours, since
    // its reset already restores the defaults.
    if (colour < 0) return background ? "49" : "39";
    if (colours == Colours::kTrueColour) {
        const Rgb& c = kVga[colour & 15];
        return std::string(background ? "48;2;" : "38;2;") + std::to_string(c.r) + ';' +
               std::to_string(c.g) + ';' + std::to_string(c.b);
    }
    // Bright red, PC 12, gives kAnsi[4] = 1 and so 91 as foreground. A background's bit 3 is
    // ignored here.
    int ansi = kAnsi[colour & 7];
    if (background) return std::to_string(40 + ansi);
    return std::to_string((colour & 8 ? 90 : 30) + ansi);
}

// The parameters that set `to` starting from the terminal's reset state.
std::string full_params(const Pen& to, Colours colours) {
    // The leading 0 clears whatever was set before, so the result holds even when the terminal's
    // pen is unknown.
    std::string params = "0";
    if (to.bold) add(params, "1");
    if (to.underline) add(params, "4");
    if (to.blink) add(params, "5");
    if (to.reverse) add(params, "7");
    if (to.foreground >= 0) add(params, colour_param(to.foreground, false, colours));
    if (to.background >= 0) add(params, colour_param(to.background, true, colours));
    return params;
}

void flag(std::string& params, bool from, bool to, const char* on, const char* off) {
    if (from != to) add(params, to ? on : off);
}

}  // namespace

Look look_for(std::uint8_t attribute, bool monochrome, Colours colours) {
    Look look;
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    look.pen.blink = attribute & 0x80;
    if (monochrome) {
        look.pen.bold = attribute & 0x08;
        // The mask leaves out blink and intensity, so 0x08, 0x80 and 0x88 hide the cell too; the
        // fresh Look drops the bold and blink set above.
        if ((attribute & 0x77) == 0x00) {
            look = Look{};
            look.hidden = true;
        } else if ((attribute & 0x77) == 0x70) {
            look.pen.reverse = true;
        } else if ((attribute & 0x07) == 0x01) {
            look.pen.underline = true;
        }
        return look;
    }
    look.pen.background = background;
    // Bright becomes bold here: foreground 14 is stored as colour 6 with bold.
    if (colours == Colours::kEight) {
        look.pen.foreground = foreground & 7;
        look.pen.bold = foreground & 8;
    } else {
        look.pen.foreground = foreground;
    }
    return look;
}

std::string sgr_change(const Pen& from, bool from_known, const Pen& to, Colours colours) {
    if (from_known && from == to) return {};
    std::string best = full_params(to, colours);
    if (from_known) {
        std::string params;
        flag(params, from.bold, to.bold, "1", "22");
        flag(params, from.underline, to.underline, "4", "24");
        flag(params, from.blink, to.blink, "5", "25");
        flag(params, from.reverse, to.reverse, "7", "27");
        if (from.foreground != to.foreground)
            add(params, colour_param(to.foreground, false, colours));
        if (from.background != to.background)
            add(params, colour_param(to.background, true, colours));
        // From bold, underlined and blinking to the default pen, "0" beats "22;24;25"; dropping
        // bold alone from colour 7 on the default background, "22" beats "0;37". A tie keeps the
        // full form.
        if (params.size() < best.size()) best = params;
    }
    return "\x1b[" + best + "m";
}

}  // namespace terminal

// The VCP codes of the Monitor Control Command Set (MCCS 2.0, with the codes
// 2.1 and 2.2 added that a monitor may list): each with its name, whether a
// host may read it, write it or both, whether its value is a level
// (continuous: a number from 0 to the maximum the display reports) or a code
// (non-continuous: the value names a choice in its low byte, and the
// maximum bounds nothing), and whether it belongs to the monitor's
// adjustments: the read-write controls a technician sets and a save keeps
// (the image, the geometry, the audio levels), as opposed to what selects
// an input, a power state or a mode, reports a frequency or a firmware, or
// starts an action (degauss, the factory resets, the settings' store B0).
//
// Codes E0 to FF are the manufacturer's: not in the table, so neither
// known write-only nor an adjustment.
#pragma once

#include <cstdint>

namespace ddc {

enum class VcpAccess { ReadWrite, ReadOnly, WriteOnly };
enum class VcpKind { Continuous, NonContinuous, Table };

struct VcpFeature {
    std::uint8_t code;
    const char* name;
    VcpAccess access;
    VcpKind kind;
    bool adjustment;  // one of the monitor's adjustments: a save keeps it
};

namespace mccs_table {
using A = VcpAccess;
using K = VcpKind;
inline constexpr VcpFeature kFeatures[] = {
    {0x01, "degauss", A::WriteOnly, K::NonContinuous, false},
    {0x02, "new control value", A::ReadWrite, K::NonContinuous, false},
    {0x03, "soft controls", A::ReadWrite, K::NonContinuous, false},
    {0x04, "restore factory defaults", A::WriteOnly, K::NonContinuous, false},
    {0x05, "restore factory luminance and contrast", A::WriteOnly, K::NonContinuous, false},
    {0x06, "restore factory geometry", A::WriteOnly, K::NonContinuous, false},
    {0x08, "restore factory colour", A::WriteOnly, K::NonContinuous, false},
    {0x0A, "restore factory TV defaults", A::WriteOnly, K::NonContinuous, false},
    {0x0B, "colour temperature increment", A::ReadOnly, K::NonContinuous, false},
    {0x0C, "colour temperature request", A::ReadWrite, K::Continuous, true},
    {0x0E, "clock", A::ReadWrite, K::Continuous, true},
    {0x10, "luminance", A::ReadWrite, K::Continuous, true},
    {0x12, "contrast", A::ReadWrite, K::Continuous, true},
    {0x14, "colour preset", A::ReadWrite, K::NonContinuous, true},
    {0x16, "red gain", A::ReadWrite, K::Continuous, true},
    {0x18, "green gain", A::ReadWrite, K::Continuous, true},
    {0x1A, "blue gain", A::ReadWrite, K::Continuous, true},
    {0x1C, "focus", A::ReadWrite, K::Continuous, true},
    {0x1E, "auto setup", A::ReadWrite, K::NonContinuous, false},
    {0x1F, "auto colour setup", A::ReadWrite, K::NonContinuous, false},
    {0x20, "horizontal position", A::ReadWrite, K::Continuous, true},
    {0x22, "horizontal size", A::ReadWrite, K::Continuous, true},
    {0x24, "horizontal pincushion", A::ReadWrite, K::Continuous, true},
    {0x26, "horizontal pincushion balance", A::ReadWrite, K::Continuous, true},
    {0x28, "horizontal convergence", A::ReadWrite, K::Continuous, true},
    {0x29, "horizontal convergence M/G", A::ReadWrite, K::Continuous, true},
    {0x2A, "horizontal linearity", A::ReadWrite, K::Continuous, true},
    {0x2C, "horizontal linearity balance", A::ReadWrite, K::Continuous, true},
    {0x30, "vertical position", A::ReadWrite, K::Continuous, true},
    {0x32, "vertical size", A::ReadWrite, K::Continuous, true},
    {0x34, "vertical pincushion", A::ReadWrite, K::Continuous, true},
    {0x36, "vertical pincushion balance", A::ReadWrite, K::Continuous, true},
    {0x38, "vertical convergence", A::ReadWrite, K::Continuous, true},
    {0x39, "vertical convergence M/G", A::ReadWrite, K::Continuous, true},
    {0x3A, "vertical linearity", A::ReadWrite, K::Continuous, true},
    {0x3C, "vertical linearity balance", A::ReadWrite, K::Continuous, true},
    {0x3E, "clock phase", A::ReadWrite, K::Continuous, true},
    {0x40, "key balance", A::ReadWrite, K::Continuous, true},
    {0x41, "vertical parallelogram", A::ReadWrite, K::Continuous, true},
    {0x42, "horizontal keystone", A::ReadWrite, K::Continuous, true},
    {0x43, "vertical keystone", A::ReadWrite, K::Continuous, true},
    {0x44, "rotation", A::ReadWrite, K::Continuous, true},
    {0x46, "top corner flare", A::ReadWrite, K::Continuous, true},
    {0x48, "top corner hook", A::ReadWrite, K::Continuous, true},
    {0x4A, "bottom corner flare", A::ReadWrite, K::Continuous, true},
    {0x4C, "bottom corner hook", A::ReadWrite, K::Continuous, true},
    {0x52, "active control", A::ReadOnly, K::NonContinuous, false},
    {0x54, "performance preservation", A::ReadWrite, K::NonContinuous, false},
    {0x56, "horizontal moire", A::ReadWrite, K::Continuous, true},
    {0x58, "vertical moire", A::ReadWrite, K::Continuous, true},
    {0x59, "red saturation", A::ReadWrite, K::Continuous, true},
    {0x5A, "yellow saturation", A::ReadWrite, K::Continuous, true},
    {0x5B, "green saturation", A::ReadWrite, K::Continuous, true},
    {0x5C, "cyan saturation", A::ReadWrite, K::Continuous, true},
    {0x5D, "blue saturation", A::ReadWrite, K::Continuous, true},
    {0x5E, "magenta saturation", A::ReadWrite, K::Continuous, true},
    {0x60, "input source", A::ReadWrite, K::NonContinuous, false},
    {0x62, "speaker volume", A::ReadWrite, K::Continuous, true},
    {0x63, "speaker select", A::ReadWrite, K::NonContinuous, false},
    {0x64, "microphone volume", A::ReadWrite, K::Continuous, true},
    {0x66, "ambient light sensor", A::ReadWrite, K::NonContinuous, false},
    {0x6B, "white backlight", A::ReadWrite, K::Continuous, true},
    {0x6C, "red black level", A::ReadWrite, K::Continuous, true},
    {0x6D, "red backlight", A::ReadWrite, K::Continuous, true},
    {0x6E, "green black level", A::ReadWrite, K::Continuous, true},
    {0x6F, "green backlight", A::ReadWrite, K::Continuous, true},
    {0x70, "blue black level", A::ReadWrite, K::Continuous, true},
    {0x71, "blue backlight", A::ReadWrite, K::Continuous, true},
    {0x72, "gamma", A::ReadWrite, K::NonContinuous, false},
    {0x73, "LUT size", A::ReadOnly, K::Table, false},
    {0x74, "single point LUT", A::ReadWrite, K::Table, false},
    {0x75, "block LUT", A::ReadWrite, K::Table, false},
    {0x76, "remote procedure call", A::WriteOnly, K::Table, false},
    {0x78, "display identification", A::ReadOnly, K::Table, false},
    {0x7A, "focal plane", A::ReadWrite, K::Continuous, true},
    {0x7C, "zoom", A::ReadWrite, K::Continuous, true},
    {0x7E, "trapezoid", A::ReadWrite, K::Continuous, true},
    {0x80, "keystone", A::ReadWrite, K::Continuous, true},
    {0x82, "horizontal mirror", A::ReadWrite, K::NonContinuous, false},
    {0x84, "vertical mirror", A::ReadWrite, K::NonContinuous, false},
    {0x86, "display scaling", A::ReadWrite, K::NonContinuous, false},
    {0x87, "sharpness", A::ReadWrite, K::Continuous, true},
    {0x88, "velocity scan modulation", A::ReadWrite, K::Continuous, true},
    {0x8A, "colour saturation", A::ReadWrite, K::Continuous, true},
    {0x8B, "TV channel up or down", A::WriteOnly, K::NonContinuous, false},
    {0x8C, "TV sharpness", A::ReadWrite, K::Continuous, true},
    {0x8D, "audio mute", A::ReadWrite, K::NonContinuous, false},
    {0x8E, "TV contrast", A::ReadWrite, K::Continuous, true},
    {0x8F, "audio treble", A::ReadWrite, K::Continuous, true},
    {0x90, "hue", A::ReadWrite, K::Continuous, true},
    {0x91, "audio bass", A::ReadWrite, K::Continuous, true},
    {0x92, "TV black level", A::ReadWrite, K::Continuous, true},
    {0x93, "audio balance", A::ReadWrite, K::Continuous, true},
    {0x94, "audio processor mode", A::ReadWrite, K::NonContinuous, false},
    {0x95, "window top left X", A::ReadWrite, K::Continuous, false},
    {0x96, "window top left Y", A::ReadWrite, K::Continuous, false},
    {0x97, "window bottom right X", A::ReadWrite, K::Continuous, false},
    {0x98, "window bottom right Y", A::ReadWrite, K::Continuous, false},
    {0x99, "window control", A::ReadWrite, K::NonContinuous, false},
    {0x9A, "window background", A::ReadWrite, K::Continuous, false},
    {0x9B, "red hue", A::ReadWrite, K::Continuous, true},
    {0x9C, "yellow hue", A::ReadWrite, K::Continuous, true},
    {0x9D, "green hue", A::ReadWrite, K::Continuous, true},
    {0x9E, "cyan hue", A::ReadWrite, K::Continuous, true},
    {0x9F, "blue hue", A::ReadWrite, K::Continuous, true},
    {0xA0, "magenta hue", A::ReadWrite, K::Continuous, true},
    {0xA2, "auto setup on or off", A::WriteOnly, K::NonContinuous, false},
    {0xA4, "window mask", A::ReadWrite, K::NonContinuous, false},
    {0xA5, "selected window", A::ReadWrite, K::NonContinuous, false},
    {0xAA, "screen orientation", A::ReadOnly, K::NonContinuous, false},
    {0xAC, "horizontal frequency", A::ReadOnly, K::Continuous, false},
    {0xAE, "vertical frequency", A::ReadOnly, K::Continuous, false},
    {0xB0, "settings", A::WriteOnly, K::NonContinuous, false},
    {0xB2, "sub-pixel layout", A::ReadOnly, K::NonContinuous, false},
    {0xB4, "source timing mode", A::ReadWrite, K::Table, false},
    {0xB6, "display technology", A::ReadOnly, K::NonContinuous, false},
    {0xC0, "usage time", A::ReadOnly, K::Continuous, false},
    {0xC2, "display descriptor length", A::ReadOnly, K::Continuous, false},
    {0xC3, "display descriptor", A::ReadWrite, K::Table, false},
    {0xC4, "display descriptor shown", A::ReadWrite, K::NonContinuous, false},
    {0xC6, "application enable key", A::ReadOnly, K::NonContinuous, false},
    {0xC8, "display controller type", A::ReadWrite, K::NonContinuous, false},
    {0xC9, "firmware level", A::ReadOnly, K::NonContinuous, false},
    {0xCA, "on-screen display", A::ReadWrite, K::NonContinuous, false},
    {0xCC, "on-screen display language", A::ReadWrite, K::NonContinuous, false},
    {0xCD, "status indicators", A::ReadWrite, K::NonContinuous, false},
    {0xCE, "auxiliary display size", A::ReadOnly, K::NonContinuous, false},
    {0xCF, "auxiliary display data", A::WriteOnly, K::Table, false},
    {0xD0, "output select", A::ReadWrite, K::NonContinuous, false},
    {0xD2, "asset tag", A::ReadWrite, K::Table, false},
    {0xD4, "stereo video mode", A::ReadWrite, K::NonContinuous, false},
    {0xD6, "power mode", A::ReadWrite, K::NonContinuous, false},
    {0xD7, "auxiliary power output", A::ReadWrite, K::NonContinuous, false},
    {0xDA, "scan mode", A::ReadWrite, K::NonContinuous, true},
    {0xDB, "image mode", A::ReadWrite, K::NonContinuous, false},
    {0xDC, "display mode", A::ReadWrite, K::NonContinuous, true},
    {0xDE, "scratch pad", A::ReadWrite, K::NonContinuous, false},
    {0xDF, "VCP version", A::ReadOnly, K::NonContinuous, false},
};
}  // namespace mccs_table

// The code's entry, or nullptr for a code the table does not have.
constexpr const VcpFeature* vcp_feature(std::uint8_t code) {
    for (const VcpFeature& f : mccs_table::kFeatures)
        if (f.code == code) return &f;
    return nullptr;
}

// A code a host may only write: asking Get VCP Feature for it means nothing.
constexpr bool write_only(std::uint8_t code) {
    const VcpFeature* f = vcp_feature(code);
    return f != nullptr && f->access == VcpAccess::WriteOnly;
}

// One of the monitor's adjustments (a read-write control save and restore
// keep), and of those the ones whose value is a code rather than a level.
constexpr bool adjustment(std::uint8_t code) {
    const VcpFeature* f = vcp_feature(code);
    return f != nullptr && f->adjustment;
}
constexpr bool non_continuous(std::uint8_t code) {
    const VcpFeature* f = vcp_feature(code);
    return f != nullptr && f->kind == VcpKind::NonContinuous;
}

// The settings code: VCP B0 = 01 stores the current settings, where a
// display has no Save Current Settings command (protocol.h).
inline constexpr std::uint8_t kSettingsCode = 0xB0;
inline constexpr std::uint8_t kStoreSettings = 0x01;

}  // namespace ddc

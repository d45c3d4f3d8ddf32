// A display's identity as its EDID block gives it: the 128 bytes a PC reads
// from the display data channel's EEPROM (7-bit address 0x50). Shared by
// whatever names the display found on a bus: the bus list, the bench check,
// and the question asked before a factory write reaches another monitor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

inline constexpr std::size_t kEdidBlockBytes = 128;

struct DisplayId {
    bool blank = false;        // every byte FF, or every byte 00: no EDID written
    bool header_ok = false;    // 00 FF FF FF FF FF FF 00
    std::uint16_t maker = 0;   // bytes 8-9, big-endian: the PNP ID's three letters
    std::string vendor;        // those letters, e.g. "DEL" ('?' for a letter out of range)
    unsigned product = 0;      // bytes 10-11, little-endian
    std::uint32_t serial = 0;  // bytes 12-15, little-endian
    std::string serial_text;   // the serial number descriptor (FF), if there is one
    std::string name;          // the display name descriptor (FC), if there is one

    // The block names a display: a right header and a manufacturer ID
    // that is neither 0000 nor FFFF.
    bool names_display() const { return header_ok && maker != 0 && maker != 0xFFFF; }
};

// `edid` holds kEdidBlockBytes bytes.
DisplayId display_id(const std::uint8_t* edid);

// The display in a few words for the technician: the vendor, the product
// code in hex, and the name descriptor in quotes where there is one, e.g.
// "DEL A0F3 \"DELL U2412M\"".
std::string display_words(const DisplayId& id);

// The two blocks name the same model: the same manufacturer ID and product
// code (bytes 8 to 11).
bool same_model(const std::uint8_t* a, const std::uint8_t* b);

}  // namespace pc

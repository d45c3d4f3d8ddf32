// The EDID block: the 128 bytes a PC reads from the display data channel's
// EEPROM (protocol.h), the fields of it this system reads or writes, by name
// and place, and what a block says of its display. Shared by everything that
// looks at an EDID: the unit's stamp, the bus list, the bench check, the
// question before a factory write reaches another monitor, the reports and
// the viewers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ddc {

inline constexpr std::size_t kEdidBytes = 128;
using Edid = std::array<std::uint8_t, kEdidBytes>;

// A field: bytes `first` to `last` of the block, and whether a unit's stamp
// writes it (model/edid_stamp.h), the rest being the model's.
struct EdidField {
    const char* name;
    int first;
    int last;
    bool stamped;
};

inline constexpr EdidField kEdidHeader{"header", 0, 7, false};
// Big-endian: three letters of five bits each, 1 = 'A' (the PNP ID).
inline constexpr EdidField kEdidManufacturer{"manufacturer", 8, 9, false};
inline constexpr EdidField kEdidProduct{"product code", 10, 11, false};  // little-endian
// 32 bits, little-endian; 0: none.
inline constexpr EdidField kEdidSerialNumber{"serial number", 12, 15, true};
// 1-53; 0: not given; kModelYearWeek: the year is a model year (EDID 1.4 on).
inline constexpr EdidField kEdidWeek{"week of manufacture", 16, 16, true};
inline constexpr EdidField kEdidYear{"year of manufacture", 17, 17, true};  // year - kFirstYear
inline constexpr EdidField kEdidVersion{"version", 18, 18, false};
inline constexpr EdidField kEdidRevision{"revision", 19, 19, false};
// Makes all 128 bytes add up to a multiple of 256.
inline constexpr EdidField kEdidChecksum{"checksum", 127, 127, true};

// Every field at a fixed place, in the block's order. The serial text stands
// in a display descriptor, wherever the block has one (descriptor_text_field).
inline constexpr EdidField kEdidFields[] = {
    kEdidHeader, kEdidManufacturer, kEdidProduct,  kEdidSerialNumber, kEdidWeek,
    kEdidYear,   kEdidVersion,      kEdidRevision, kEdidChecksum,
};

inline constexpr std::uint8_t kEdidHeaderBytes[8] = {0x00, 0xFF, 0xFF, 0xFF,
                                                     0xFF, 0xFF, 0xFF, 0x00};
inline constexpr int kFirstYear = 1990;
inline constexpr int kModelYearWeek = 0xFF;

// The four display descriptors, 18 bytes each from byte 54. A display
// descriptor begins with three zero bytes (no pixel clock), then its tag and
// one more byte; its text is the 13 bytes after, ended by 0x0A and padded
// with blanks where it is shorter.
inline constexpr int kDescriptorsAt = 54;
inline constexpr int kDescriptors = 4;
inline constexpr int kDescriptorBytes = 18;
inline constexpr int kDescriptorTextAt = 5;  // within the descriptor
inline constexpr int kDescriptorTextBytes = 13;
inline constexpr std::uint8_t kSerialTag = 0xFF;  // the display product serial
inline constexpr std::uint8_t kNameTag = 0xFC;    // the display name

// The first byte of the text of the first descriptor with `tag`, or -1.
int descriptor_text_at(const Edid& edid, std::uint8_t tag);
// That text as the block holds it, up to its 0x0A; none without such a
// descriptor.
std::optional<std::string> descriptor_text(const Edid& edid, std::uint8_t tag);
// The serial descriptor's text as a field ("serial text", stamped); none
// without a serial descriptor.
std::optional<EdidField> serial_text_field(const Edid& edid);

// The byte that makes the first 127 bytes of `edid` and it add up to a
// multiple of 256.
std::uint8_t edid_checksum(const Edid& edid);

// What a block says of its display.
struct DisplayId {
    bool blank = false;        // every byte FF, or every byte 00: no EDID written
    bool erased = false;       // every byte FF: an EEPROM never written
    bool header_ok = false;    // kEdidHeaderBytes
    std::uint16_t maker = 0;   // the manufacturer ID, e.g. 0x10AC
    std::string vendor;        // its letters, e.g. "DEL" ('?' for a letter out of range)
    unsigned product = 0;      // the product code
    std::uint32_t serial = 0;  // the serial number
    int week = 0;              // the week byte as it stands
    int year = 0;              // kFirstYear + the year byte
    std::uint8_t sum = 0;      // of all 128 bytes: 0 when the checksum is right
    // The serial descriptor's and the name descriptor's texts (a header
    // right), their trailing blanks dropped and every byte that is not
    // printable ASCII shown as '?'; empty without one.
    std::string serial_text;
    std::string name;

    // The block names a display: a right header and a manufacturer ID
    // that is neither 0000 nor FFFF.
    bool names_display() const { return header_ok && maker != 0 && maker != 0xFFFF; }
};

DisplayId display_id(const Edid& edid);

// The display in a few words for the technician: the vendor, the product
// code in hex, and the name descriptor in quotes where there is one, e.g.
// "DEL A0F3 \"DELL U2412M\"".
std::string display_words(const DisplayId& id);

// The two blocks name the same model: the same manufacturer ID and product
// code.
bool same_model(const Edid& a, const Edid& b);

}  // namespace ddc

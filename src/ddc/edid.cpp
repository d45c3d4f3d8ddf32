/*
 * Takes a 128-byte EDID block apart without changing it. Descriptor lookups find a tagged text's
 * position first, and both the raw text and the serial field are built on that position. The
 * display summary combines those texts with the fixed fields, and the short wording is made from
 * the summary alone, so it needs no block.
 */
#include "ddc/edid.h"

#include <fmt/format.h>

#include <algorithm>

namespace ddc {

namespace {

// Bytes `field` of `e` as a number, the first byte lowest.
std::uint32_t little_endian(const Edid& e, const EdidField& field) {
    std::uint32_t value = 0;
    // Runs from the last byte down so that the first ends up lowest: F3 A0 gives 0xA0F3.
    for (int i = field.last; i >= field.first; --i) value = value << 8 | e[i];
    return value;
}

// A descriptor's text for the technician: trailing blanks dropped, bytes that
// are not printable ASCII shown as '?'.
std::string printable(const std::optional<std::string>& text) {
    if (!text) return "";
    std::string shown = *text;
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) c = '?';
    }
    return shown;
}

}  // namespace

int descriptor_text_at(const Edid& e, std::uint8_t tag) {
    for (int d = 0; d < kDescriptors; ++d) {
        const int at = kDescriptorsAt + d * kDescriptorBytes;
        // A detailed timing has a non-zero pixel clock in its first two bytes, so its fourth byte
        // is not mistaken for a tag.
        if (e[at] == 0 && e[at + 1] == 0 && e[at + 2] == 0 && e[at + 3] == tag)
            return at + kDescriptorTextAt;
    }
    return -1;
}

std::optional<std::string> descriptor_text(const Edid& e, std::uint8_t tag) {
    const int at = descriptor_text_at(e, tag);
    if (at < 0) return std::nullopt;
    std::string text;
    // A text that fills all 13 bytes has no 0x0A, so the length bound ends it.
    for (int i = at; i < at + kDescriptorTextBytes && e[i] != 0x0A; ++i)
        text += static_cast<char>(e[i]);
    return text;
}

std::optional<EdidField> serial_text_field(const Edid& e) {
    const int at = descriptor_text_at(e, kSerialTag);
    if (at < 0) return std::nullopt;
    return EdidField{"serial text", at, at + kDescriptorTextBytes - 1, true};
}

std::uint8_t edid_checksum(const Edid& e) {
    unsigned sum = 0;
    for (int n = 0; n < kEdidChecksum.first; ++n) sum += e[n];
    // The outer remainder turns 256 into 0 when the sum is already a multiple: 496 gives 16, 512
    // gives 0.
    return static_cast<std::uint8_t>((256 - sum % 256) % 256);
}

DisplayId display_id(const Edid& e) {
    DisplayId id;
    id.erased = std::all_of(e.begin(), e.end(), [](std::uint8_t b) { return b == 0xFF; });
    id.blank = id.erased || std::all_of(e.begin(), e.end(), [](std::uint8_t b) { return b == 0; });
    id.header_ok = std::equal(std::begin(kEdidHeaderBytes), std::end(kEdidHeaderBytes), e.begin());
    id.maker =
        static_cast<std::uint16_t>(e[kEdidManufacturer.first] << 8 | e[kEdidManufacturer.last]);
    // Three letters of five bits each, 1 = 'A'.
    for (int shift : {10, 5, 0}) {
        // 0x10AC splits into 4, 5 and 12, which gives "DEL".
        unsigned letter = (id.maker >> shift) & 0x1F;
        id.vendor += letter >= 1 && letter <= 26 ? static_cast<char>('A' + letter - 1) : '?';
    }
    id.product = little_endian(e, kEdidProduct);
    id.serial = little_endian(e, kEdidSerialNumber);
    id.week = e[kEdidWeek.first];
    id.year = kFirstYear + e[kEdidYear.first];
    for (std::uint8_t b : e) id.sum = static_cast<std::uint8_t>(id.sum + b);
    // Without the right header the descriptor texts stay empty, while the numeric fields are still
    // filled in.
    if (id.header_ok) {
        id.name = printable(descriptor_text(e, kNameTag));
        id.serial_text = printable(descriptor_text(e, kSerialTag));
    }
    return id;
}

std::string display_words(const DisplayId& id) {
    std::string words = id.vendor + " " + fmt::format("{:04X}", id.product & 0xFFFF);
    if (!id.name.empty()) words += " \"" + id.name + "\"";
    return words;
}

bool same_model(const Edid& a, const Edid& b) {
    // Manufacturer and product code are adjacent, so one comparison of bytes 8 to 11 covers both.
    return std::equal(a.begin() + kEdidManufacturer.first, a.begin() + kEdidProduct.last + 1,
                      b.begin() + kEdidManufacturer.first);
}

}  // namespace ddc

/*
 * Reads a display's identity out of its raw EDID block and puts it into words. display_id decodes
 * the fixed fields whatever the block holds, but looks for the text descriptors only when the
 * header is right. display_words works from that result, while same_model compares raw bytes and
 * needs no decoding.
 */
#include "platform/display_id.h"

#include <algorithm>
#include <cstdio>

namespace pc {

namespace {

constexpr std::size_t kDescriptors[] = {54, 72, 90, 108};
constexpr std::uint8_t kNameTag = 0xFC;
constexpr std::uint8_t kSerialTag = 0xFF;

// The text of a display descriptor with `tag` (00 00 00 tag 00, then 13
// bytes ended by a line feed and padded with blanks), or empty. Bytes that
// are not printable ASCII become '?'.
std::string descriptor_text(const std::uint8_t* edid, std::uint8_t tag) {
    for (std::size_t at : kDescriptors) {
        const std::uint8_t* d = edid + at;
        // A detailed timing can occupy the same slot; it starts with its pixel clock, which is not
        // zero, so this test passes over it.
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != tag) continue;
        std::string text;
        for (int i = 5; i < 18 && d[i] != 0x0A; ++i)
            text += d[i] >= 0x20 && d[i] < 0x7F ? static_cast<char>(d[i]) : '?';
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    return "";
}

}  // namespace

DisplayId display_id(const std::uint8_t* e) {
    DisplayId id;
    const std::uint8_t* end = e + kEdidBlockBytes;
    id.blank = std::all_of(e, end, [](std::uint8_t b) { return b == 0xFF; }) ||
               std::all_of(e, end, [](std::uint8_t b) { return b == 0x00; });
    static constexpr std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    id.header_ok = std::equal(std::begin(kHeader), std::end(kHeader), e);
    id.maker = static_cast<std::uint16_t>(e[8] << 8 | e[9]);
    // Three letters of five bits each, 1 = 'A'.
    for (int shift : {10, 5, 0}) {
        // Bytes 10 AC make 0x10AC, whose five-bit groups are 4, 5 and 12: "DEL".
        unsigned letter = (id.maker >> shift) & 0x1F;
        id.vendor += letter >= 1 && letter <= 26 ? static_cast<char>('A' + letter - 1) : '?';
    }
    id.product = e[10] | (static_cast<unsigned>(e[11]) << 8);
    // Widened before the shift, so that a top byte of 0x80 or more does not run into the sign bit
    // of an int.
    id.serial = e[12] | (static_cast<std::uint32_t>(e[13]) << 8) |
                (static_cast<std::uint32_t>(e[14]) << 16) |
                (static_cast<std::uint32_t>(e[15]) << 24);
    if (id.header_ok) {
        id.name = descriptor_text(e, kNameTag);
        id.serial_text = descriptor_text(e, kSerialTag);
    }
    return id;
}

std::string display_words(const DisplayId& id) {
    char code[8];
    // The mask keeps the code to four digits, which fit the buffer.
    std::snprintf(code, sizeof code, "%04X", id.product & 0xFFFF);
    std::string words = id.vendor + " " + code;
    if (!id.name.empty()) words += " \"" + id.name + "\"";
    return words;
}

bool same_model(const std::uint8_t* a, const std::uint8_t* b) {
    return std::equal(a + 8, a + 12, b + 8);
}

}  // namespace pc

/*
 * Walks text one sequence at a time, the lead byte fixing the length and the second byte's range,
 * and turns the first fault into a refusal naming the text's source.
 */
#include "platform/utf8.h"

#include <fmt/format.h>

#include <cstdlib>

namespace pc {

std::optional<std::size_t> utf8_fault(std::string_view text) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char lead = byte(at);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        if (lead < 0x80) {
            ++at;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // no overlong form
            if (lead == 0xED) high = 0x9F;  // no surrogate
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // no overlong form
            if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            // Here fall stray continuation bytes (0x80 to 0xBF), 0xC0 and 0xC1, which could only
            // start overlong forms, and 0xF5 upwards, which would pass U+10FFFF.
            return at;
        }
        for (std::size_t i = 1; i < length; ++i) {
            // The fault is the lead's offset, not the missing byte's: for "caf" and then a lone
            // 0xE9 it is 3, which utf8_refusal reports as byte 4.
            if (at + i >= text.size()) return at;
            const unsigned char next = byte(at + i);
            if (i == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return at;
        }
        at += length;
    }
    return std::nullopt;
}

std::string utf8_refusal(std::string_view name, std::string_view text) {
    const std::optional<std::size_t> at = utf8_fault(text);
    if (!at) return {};
    return fmt::format("{} is not UTF-8 text (byte {} is 0x{:02X})", name, *at + 1,
                       static_cast<unsigned char>(text[*at]));
}

std::string variable_refusal(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable must leave here, as a string_view cannot be made from a null pointer.
    if (value == nullptr) return {};
    return utf8_refusal(std::string("the environment variable ") + name, value);
}

}  // namespace pc

// A text as a JSON string: quotes and backslashes escaped, control
// characters as \u00XX; other bytes pass through as they are.
#pragma once

#include <fmt/format.h>

#include <string>

namespace runrecord {

inline std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\u{:04x}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace runrecord

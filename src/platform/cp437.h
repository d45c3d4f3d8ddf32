// Code page 437, the PC's character set, and Unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pc {

// The glyph the PC shows for a character code (0x00 and 0xFF show as blanks).
char32_t cp437_to_unicode(std::uint8_t code);
// The same glyph as UTF-8.
std::string cp437_utf8(std::uint8_t code);
// The code whose glyph is `ch`, if code page 437 has one.
std::optional<std::uint8_t> unicode_to_cp437(char32_t ch);
// Appends `ch` to `out` as UTF-8.
void append_utf8(std::string& out, char32_t ch);

}  // namespace pc

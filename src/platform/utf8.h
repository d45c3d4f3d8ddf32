// The one check of text that comes from outside (the command line, the
// environment, a recipe, the station's scans): text the program records or
// shows is UTF-8, and what is not is refused where it enters, with its
// name, before it reaches a record, a JSON line or the line's server.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

// Where `text` stops being UTF-8: the offset of the first byte that
// begins no well-formed sequence (a byte that cannot lead one, a sequence
// cut short or broken by a byte that does not continue it, an overlong
// form, a surrogate, a code point above U+10FFFF), or nothing when it is
// UTF-8 throughout. A NUL is a character like any other here.
std::optional<std::size_t> utf8_fault(std::string_view text);

// "NAME is not UTF-8 text (byte 4 is 0xE9)", counting bytes from 1, or
// empty when `text` is UTF-8.
std::string utf8_refusal(std::string_view name, std::string_view text);

// The same for the environment variable `name`: "the environment variable
// NAME is not UTF-8 text (...)", or empty when it is, or is not set.
std::string variable_refusal(const char* name);

}  // namespace pc

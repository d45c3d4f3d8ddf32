// A command's words as a technician writes them on the command line
// (--colorimeter spotread:OPTIONS, --pattern-command CMD), split as a shell
// splits words and nothing more: no variables, no globs, no redirections;
// the words go to the program as they are, never through a shell.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace instrument {

// Blanks (spaces, tabs) separate words; 'single quotes' keep everything up to
// the next single quote; "double quotes" keep everything but \" and \\, which
// are a quote and a backslash; a backslash outside quotes keeps the next
// character. '' or "" is an empty word. An error text for a quote left open
// or a backslash at the end.
std::variant<std::vector<std::string>, std::string> split_words(std::string_view text);

}  // namespace instrument

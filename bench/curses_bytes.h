// What curses writes for a screen change: ncurses on xterm-256color at
// 80x25, its output to a file whose growth is counted. Apart from the
// benchmarks' other code, whose console functions curses' macros would
// take.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace bench {

class CursesBytes {
public:
    CursesBytes();
    ~CursesBytes();
    CursesBytes(const CursesBytes&) = delete;
    CursesBytes& operator=(const CursesBytes&) = delete;
    bool ok() const { return screen_ != nullptr; }

    // The bytes curses writes to bring the terminal to `cells` (PC text
    // cells: code page 437 character, attribute).
    std::size_t draw(const std::array<std::uint8_t, 4000>& cells);

private:
    std::FILE* out_ = nullptr;
    std::FILE* in_ = nullptr;
    void* screen_ = nullptr;
};

}  // namespace bench

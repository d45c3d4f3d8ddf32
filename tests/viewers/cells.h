// Whole screens as video memory holds them, for the widget and viewer tests:
// a pattern of distinct cells, comparison with the cells that differ, and an
// expected screen painted independently of the program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes screen_of(unsigned segment = pc::kColourSegment) {
    const std::uint8_t* v = pc::video_memory(segment);
    return Bytes(v, v + 4000);
}

// Every cell different, so a cell put back in the wrong place shows.
inline void paint_pattern(unsigned segment = pc::kColourSegment) {
    std::uint8_t* v = pc::video_memory(segment);
    for (int i = 0; i < 2000; ++i) {
        v[2 * i] = static_cast<std::uint8_t>('!' + i % 90);
        v[2 * i + 1] = static_cast<std::uint8_t>(i * 7 % 256);
    }
}

// The first `bytes` bytes of two screens are the same; else the cells that
// differ.
inline ::testing::AssertionResult same(const Bytes& expected, const Bytes& actual,
                                       std::size_t bytes = 4000) {
    std::ostringstream diff;
    int wrong = 0;
    for (std::size_t i = 0; i < bytes; i += 2)
        if (expected[i] != actual[i] || expected[i + 1] != actual[i + 1]) {
            if (++wrong <= 8)
                diff << "  (" << i / 2 % 80 + 1 << ", " << i / 160 + 1 << "): expected 0x"
                     << std::hex << int{expected[i]} << "/0x" << int{expected[i + 1]} << ", got 0x"
                     << int{actual[i]} << "/0x" << int{actual[i + 1]} << std::dec << "\n";
        }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " cell(s) differ:\n" << diff.str();
}

// An expected screen: text and attributes put on a copy of a screen.
struct Expected {
    Bytes cells;

    void put(int column, int row, const std::string& text, std::uint8_t attr) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int at = (row - 1) * 160 + (column - 1 + static_cast<int>(i)) * 2;
            cells[at] = static_cast<std::uint8_t>(text[i]);
            cells[at + 1] = attr;
        }
    }
    void fill(int left, int top, int right, int bottom, std::uint8_t attr) {
        for (int r = top; r <= bottom; ++r) put(left, r, std::string(right - left + 1, ' '), attr);
    }
    void set_attr(int column, int row, std::uint8_t attr) {
        cells[(row - 1) * 160 + (column - 1) * 2 + 1] = attr;
    }
    // A ruled grid of single-line box characters: boundaries at sx and after
    // each column width, at sy and after each band height.
    void grid(int sx, int sy, const std::vector<int>& widths, const std::vector<int>& heights,
              std::uint8_t attr) {
        std::vector<int> cols{sx}, rows{sy};
        for (int w : widths) cols.push_back(cols.back() + w + 1);
        for (int h : heights) rows.push_back(rows.back() + h + 1);
        auto rule = [&](int row, char left, char inner, char right) {
            for (int c = cols.front(); c <= cols.back(); ++c) put(c, row, "\xC4", attr);
            for (std::size_t i = 1; i + 1 < cols.size(); ++i) put(cols[i], row, {inner}, attr);
            put(cols.front(), row, {left}, attr);
            put(cols.back(), row, {right}, attr);
        };
        for (std::size_t k = 0; k + 1 < rows.size(); ++k)
            for (int r = rows[k] + 1; r < rows[k + 1]; ++r)
                for (int c : cols) put(c, r, "\xB3", attr);
        rule(rows.front(), '\xDA', '\xC2', '\xBF');
        for (std::size_t k = 1; k + 1 < rows.size(); ++k) rule(rows[k], '\xC3', '\xC5', '\xB4');
        rule(rows.back(), '\xC0', '\xC1', '\xD9');
    }
};

}  // namespace test

// What the widget and viewer tests add to the screen kit: a screen of
// distinct cells to start from, ruled grids and blue areas on an expected
// screen, and the video memory of either segment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "support/screen_kit.h"

namespace test {

// Every cell of `segment` different, so a cell put back in the wrong place
// shows.
inline void paint_pattern(unsigned segment = pc::kColourSegment) {
    std::uint8_t* v = pc::video_memory(segment);
    for (int i = 0; i < 2000; ++i) {
        v[2 * i] = static_cast<std::uint8_t>('!' + i % 90);
        v[2 * i + 1] = static_cast<std::uint8_t>(i * 7 % 256);
    }
}

// The video memory of `segment`, shown or not.
inline Cells segment_cells(unsigned segment) {
    Cells cells;
    const std::uint8_t* v = pc::video_memory(segment);
    std::copy(v, v + cells.size(), cells.begin());
    return cells;
}

// An expected screen that starts as `before`.
inline Painter painted_over(const Cells& before) {
    Painter p;
    p.cells = before;
    return p;
}

inline void fill(Painter& p, int left, int top, int right, int bottom, std::uint8_t attr) {
    for (int r = top; r <= bottom; ++r) p.put(left, r, std::string(right - left + 1, ' '), attr);
}

inline void set_attr(Painter& p, int column, int row, std::uint8_t attr) {
    p.cells[(row - 1) * 160 + (column - 1) * 2 + 1] = attr;
}

// A ruled grid of single-line box characters: column boundaries at sx and
// after each width, row boundaries at sy and after each band height.
inline void paint_grid(Painter& p, int sx, int sy, const std::vector<int>& widths,
                       const std::vector<int>& heights, std::uint8_t attr) {
    std::vector<int> cols{sx}, rows{sy};
    for (int w : widths) cols.push_back(cols.back() + w + 1);
    for (int h : heights) rows.push_back(rows.back() + h + 1);
    auto rule = [&](int row, char left, char inner, char right) {
        for (int c = cols.front(); c <= cols.back(); ++c) p.put(c, row, "\xC4", attr);
        for (std::size_t i = 1; i + 1 < cols.size(); ++i) p.put(cols[i], row, {inner}, attr);
        p.put(cols.front(), row, {left}, attr);
        p.put(cols.back(), row, {right}, attr);
    };
    for (std::size_t k = 0; k + 1 < rows.size(); ++k)
        for (int r = rows[k] + 1; r < rows[k + 1]; ++r)
            for (int c : cols) p.put(c, r, "\xB3", attr);
    rule(rows.front(), '\xDA', '\xC2', '\xBF');
    for (std::size_t k = 1; k + 1 < rows.size(); ++k) rule(rows[k], '\xC3', '\xC5', '\xB4');
    rule(rows.back(), '\xC0', '\xC1', '\xD9');
}

}  // namespace test

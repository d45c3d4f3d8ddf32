// The pieces both pages are made of: text made safe for HTML, the page's
// frame with its style sheet, numbers and percentages as the log's figures
// print them, and the charts as inline SVG. Nothing here loads anything: a
// page is one file, with no script and no address outside it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace report {

// The colours of the charts, which a reader of the screenshots knows them by.
inline constexpr const char* kPassColour = "#1b7f3b";    // first pass, a control in range
inline constexpr const char* kFailColour = "#c0392b";    // failed units, differing bytes
inline constexpr const char* kBenchColour = "#7f8c8d";   // bench faults
inline constexpr const char* kUnitsColour = "#1f5fa8";   // units per day, the histograms
inline constexpr const char* kStampColour = "#e6a700";   // the unit's own EDID bytes
inline constexpr const char* kTargetColour = "#7d3c98";  // the line's yield target

// Text as HTML text or an attribute's value: & < > " ' escaped, control
// characters other than tab and line end shown as U+FFFD, bytes that are
// not UTF-8 as U+FFFD.
std::string escape(std::string_view text);

// The whole page: the title (escaped here), the body as given; a page that
// is made again every `refresh` seconds asks the browser to load it again
// as often.
std::string page(std::string_view title, std::string_view body, int refresh = 0);

// "12.5 %" of part in whole, "-" of none: as `iicadj log stats` prints it.
std::string percent(int part, int whole);

// A bar of a chart.
struct Bar {
    std::string label;  // under or beside it
    double value = 0;
    std::string colour;
    std::string note;  // the figure written on it
};

// Upright bars over labels, scaled to the highest (or `top` when larger).
std::string column_chart(const std::vector<Bar>& bars, double top = 0);

// Bars lying down, one a line, label at the left, most first as given.
std::string bar_list(const std::vector<Bar>& bars);

}  // namespace report

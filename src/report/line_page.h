// The line's page: units per day, first-pass yield per station and day, a
// Pareto of the failing steps and, for each model, a histogram of each
// control's final values and of each measurement's results; the figures
// those of `iicadj log stats` (and `--measurements`) over the same filter.
#pragma once

#include <string>
#include <vector>

#include "log/store.h"

namespace report {

struct LineInput {
    std::string source;  // the log it was read from, as the page names it
    std::string scope;   // the filter in words, e.g. "since 2026-12-20, station S1"
    std::string made;    // when the page was made, UTC text
    runlog::Stats stats;
    std::vector<runlog::ControlFinal> finals;  // by model, mode, control, value
    // By model and measurement, with their bins (measurement_pages.h).
    std::vector<runlog::MeasurementStats> measurements;
};

// Reads what the page needs over `filter` from the log.
LineInput read_line(runlog::Reader& log, const runlog::RunFilter& filter);

std::string line_page(const LineInput& input);

// Bins of a histogram of values with counts, each [low, high], at most
// `most` of them, of equal width, covering every value.
struct Bin {
    int low = 0, high = 0, count = 0;
};
std::vector<Bin> histogram(const std::vector<std::pair<int, int>>& value_counts, int most = 24);

}  // namespace report
